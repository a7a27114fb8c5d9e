#pragma once

#include "jid.h"
#include "kivaccount.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class AvCall;
class ChatDlg;
class ContactInfoWindow;
class EventDlg;
class GCMainDlg;
class GroupChatJoinWindow;
class GroupChatWindow;
class HistoryDlg;
class IncomingTransfer;
class OpenWindows;
class QWidget;
class XmlConsole;

// The program's windows by account and JID, as their own types: the chat windows, the
// room windows, the message windows, the history browsers and the dialogs of each account,
// and beside them the program's own dialogs. It makes the windows an account asks for
// with its signals (chatWanted(), roomWindowWanted(), messageWindowWanted(),
// historyWanted(), transferWanted(), ...), picks the resource a chat opens to, and decides
// whether a window goes into a tab and whether it comes to the front. Windows register on
// their own (KivAccount::trackDialog(), KivCon::trackDialog()) and leave when destroyed.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    // What builds the windows, each wired to its account; the registry decides when. The
    // program's controller makes them all; a maker that makes none of a kind (each makes
    // none unless overridden) leaves that request unanswered.
    class Maker {
    public:
        virtual ~Maker() = default;

        virtual ChatDlg *createChatWindow(KivAccount *account, const XMPP::Jid &jid);
        // The window of the room the session joined (jid: the room with the own nick),
        // which registers under the room's bare JID.
        virtual GroupChatWindow *createGroupChatWindow(KivAccount *account, const XMPP::Jid &jid);
        // A message window reading the contact's events; unique ones register under jid,
        // the others under an empty JID.
        virtual EventDlg *createEventWindow(KivAccount *account, const XMPP::Jid &jid, bool unique);
        // A new message window writing to the recipients of the address text, prefilled
        // with the draft and not shown; null when message windows are off.
        virtual EventDlg *createMessageWindow(KivAccount *account, const QString &to, const MessageDraft &draft);
        // A new history browser for the contact, shown.
        virtual HistoryDlg *createHistoryWindow(KivAccount *account, const XMPP::Jid &jid);
        // The transfer windows: sending the files to the peer in one Jingle session, shown,
        // and presenting a peer's offer of files, not yet shown.
        virtual QWidget *createFileTransferWindow(KivAccount *account, const XMPP::Jid &peer, const QStringList &paths);
        virtual QWidget *createIncomingFileTransferWindow(KivAccount *account, IncomingTransfer *transfer);
        // The call windows of an outgoing call to the peer and of an incoming call, which
        // it owns from then; shown.
        virtual QWidget *createCallWindow(KivAccount *account, const XMPP::Jid &peer);
        virtual QWidget *createIncomingCallWindow(KivAccount *account, AvCall *call);
        // The window that forwards the message to contacts the user picks, shown.
        virtual QWidget *createForwardWindow(
            KivAccount *account, const QString &id, const XMPP::Jid &from, const QString &body);
        // A stream-initiation request sending one file to a peer without Jingle file
        // transfer, shown.
        virtual QWidget *openLegacyFileRequest(KivAccount *account, const XMPP::Jid &peer, const QString &path);
        // The window listing the account's offers from outside the roster, opened or raised.
        virtual QWidget *openStrangerOffersWindow(KivAccount *account);
        // The account's dialogs, not yet shown.
        virtual QWidget *createAddContactWindow(KivAccount *account, const AddContactDialogRequest &request);
        virtual ContactInfoWindow *createInfoWindow(
            KivAccount *account, int type, const XMPP::Jid &jid, const XMPP::VCard4 &card);
        virtual QWidget *createStatusWindow(KivAccount *account, const XMPP::Status &status, bool withPriority);
        virtual QWidget *createDirectedStatusWindow(
            KivAccount *account, const XMPP::Jid &jid, const XMPP::Status &status, bool withPriority);
        virtual QWidget *createMoodWindow(KivAccount *account);
        virtual QWidget *createActivityWindow(KivAccount *account);
        virtual QWidget *createGeoLocationWindow(KivAccount *account);
        virtual GroupChatJoinWindow *createJoinWindow(KivAccount *account);
        virtual QWidget *createBookmarkEditorWindow(KivAccount *account);
        virtual QWidget *createRegistrationWindow(KivAccount *account, const XMPP::Jid &jid);
        virtual QWidget *createSearchWindow(KivAccount *account, const XMPP::Jid &jid);
        virtual XmlConsole *createXmlConsole(KivAccount *account);
        virtual QWidget *createDiscoWindow(KivAccount *account, const XMPP::Jid &jid, const QString &node);
        virtual QWidget *createCommandWindow(KivAccount *account, const XMPP::Jid &jid);
        // Runs the command of that node at jid through the account and shows what it answers.
        virtual void executeCommand(KivAccount *account, const XMPP::Jid &jid, const QString &node);
    };

    // Without a maker the registry only keeps and finds the windows others make.
    explicit WindowRegistry(Maker *maker = nullptr, QObject *parent = nullptr);
    ~WindowRegistry() override;

    // The maker of the windows from now on; null for none.
    void setMaker(Maker *maker);

    // The registry as the accounts reach it through their environment.
    OpenWindows *forAccounts() const;

    // Makes and shows what the account asks for from now on.
    void watchAccount(KivAccount *account);

    // A window open on the account under jid (may be empty), or its new JID; it leaves
    // on its own when destroyed.
    void track(KivAccount *account, QObject *window, const XMPP::Jid &jid);
    // Ends the window's registration with its account.
    void untrack(QObject *window);
    // The account's windows registered under jid, the oldest registration first.
    QList<QObject *> windowsFor(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const;
    // The JID the window is registered under with its account; empty for one not registered.
    XMPP::Jid jidOf(const QObject *window) const;

    // The program's own dialogs, found by type and deleted when the program shuts down;
    // a window may be registered with its account beside.
    void trackProgramWindow(QWidget *window);
    // Ends every registration of the window with the program.
    void untrackProgramWindow(QWidget *window);
    QList<QWidget *> programWindows() const;
    template<class Window> Window *programWindow() const
    {
        for (QWidget *window : programWindows()) {
            if (auto *found = qobject_cast<Window *>(window))
                return found;
        }
        return nullptr;
    }
    // Deletes the program's dialogs still registered, first to last.
    void deleteProgramWindows();

    // The account's window of class Window (a derived one included), or that implements
    // the interface Window, registered under jid.
    template<class Window>
    Window *window(const KivAccount *account, const XMPP::Jid &jid, bool compareResource = true) const
    {
        for (QObject *object : windowsFor(account, jid, compareResource)) {
            if (auto *found = qobject_cast<Window *>(object))
                return found;
        }
        return nullptr;
    }
    template<class Window>
    QList<Window *> windows(const KivAccount *account, const XMPP::Jid &jid, bool compareResource = true) const
    {
        QList<Window *> found;
        for (QObject *object : windowsFor(account, jid, compareResource)) {
            if (auto *window = qobject_cast<Window *>(object))
                found.append(window);
        }
        return found;
    }
    // The chat window that takes messages from jid: for a room occupant only the one of
    // that nick, else any of the bare JID unless allowAnyResource is false and a window
    // of exactly jid or without resource is open. Null when there is none.
    ChatDlg *chatWindow(const KivAccount *account, const XMPP::Jid &jid, bool allowAnyResource = false) const;
    // Every chat window registered for jid, oldest first.
    QList<ChatDlg *> chatWindows(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const;
    // The window of the room with that bare JID; null when none is open.
    GCMainDlg *roomWindow(const KivAccount *account, const XMPP::Jid &roomJid) const;
    // The message window reading jid's events and the history browser of exactly jid.
    EventDlg *eventWindow(const KivAccount *account, const XMPP::Jid &jid) const;
    HistoryDlg *historyWindow(const KivAccount *account, const XMPP::Jid &jid) const;
    // The account's XML console; null before it was first asked for.
    XmlConsole *xmlConsole(const KivAccount *account) const;

    // The chat window that takes messages from jid, switched to jid, else a new one; not
    // placed. Null without a maker.
    ChatDlg *chatWindowFor(KivAccount *account, const XMPP::Jid &jid);
    // Places the chat window of exactly jid (made when missing) into its tab window or
    // alone and, for a chat the user opened or a passive one, brings it to the front.
    ChatDlg *showChat(KivAccount *account, const XMPP::Jid &jid, KivAccount::ActivationType reason);
    // The chat the user asked for: a bare JID opens to the contact's best online resource
    // when a window is open for exactly that, else, while the contact is offline, to the
    // resource of any window open for it; otherwise to the JID as asked.
    ChatDlg *showContactChat(KivAccount *account, const ContactChatRequest &request);
    // The room's window (room: its JID, with the own nick when just joined), made when
    // missing; with show it is placed and brought to the front.
    GroupChatWindow *showRoom(KivAccount *account, const XMPP::Jid &room, bool show = true);
    // The message window reading jid's events, made when none is open; not shown.
    EventDlg *eventWindowFor(KivAccount *account, const XMPP::Jid &jid);
    // The history browser of jid: the open one brought to the front, else a new one shown.
    HistoryDlg *showHistory(KivAccount *account, const XMPP::Jid &jid);
    // The window of a peer's offer of files, made once, shown and brought to the front.
    QWidget *showTransfer(KivAccount *account, IncomingTransfer *transfer);
    // The window made for the offer; null when none is open.
    QWidget *transferWindow(const IncomingTransfer *transfer) const;

private:
    class AccountView;
    struct Entry {
        QPointer<QObject> window;
        QPointer<KivAccount> account;
        XMPP::Jid jid;
    };

    void forceDialogUnregister(QObject *window);
    // Brings a window made or found here up: tabbed windows in their tab window.
    static void showWindow(QWidget *window);
    // Shows the window and brings it to the front, as an answer to the account.
    void answer(KivAccount *account, QWidget *window);

    Maker none;
    Maker *maker = &none;
    std::unique_ptr<AccountView> accountView;
    // Registrations with the accounts, oldest first; a window has at most one.
    QList<Entry> entries;
    // Registrations with the program, in order; a window registered twice is listed twice.
    QList<QPointer<QWidget>> program;
    // What each account's last request brought up.
    QHash<const KivAccount *, QPointer<QWidget>> answers;
    // The window of each offer of files shown.
    QHash<const IncomingTransfer *, QPointer<QWidget>> transfers;

    friend class AccountView;
};
