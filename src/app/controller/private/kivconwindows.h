#pragma once

#include "accountwindows.h"
#include "kivaccount.h"
#include "mucjoinhost.h"

class KivCon;

// The accounts' windows as the running program builds them: the chat window with the
// controller's tab manager and action registry, the message window, the history browser,
// the add-contact dialog, the status dialogs and the mood, activity and location dialogs,
// each wired to its account. Also takes incoming chats into
// open chat windows.
class KivConWindows : public AccountWindows, public MUCJoinHost {
public:
    explicit KivConWindows(KivCon *controller);

    TabbableWidget *createChatWindow(KivAccount *account, const XMPP::Jid &jid) override;
    GroupChatWindow *createGroupChatWindow(KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *createEventWindow(KivAccount *account, const XMPP::Jid &jid, bool unique) override;
    QWidget *createMessageWindow(KivAccount *account, const QString &to, const MessageDraft &draft) override;
    void showEvent(QWidget *eventWindow, const KivEvent::Ptr &event) override;
    void showReadNext(QWidget *eventWindow, const KivIcon *icon, int count) override;
    void replySent(QWidget *eventWindow) override;
    bool answersAll(QObject *eventWindow) const override;
    QWidget *createHistoryWindow(KivAccount *account, const XMPP::Jid &jid) override;
    WhiteboardFront *createWhiteboard(KivAccount *account, SxeManager *sxeManager) override;
    QWidget *createFileTransferWindow(KivAccount *account, const XMPP::Jid &peer, const QStringList &paths) override;
    QWidget *createIncomingFileTransferWindow(KivAccount *account, XMPP::Jingle::Session *jingleSession) override;
    QWidget *createCallWindow(KivAccount *account, const XMPP::Jid &peer) override;
    QWidget *createForwardWindow(
        KivAccount *account, const QString &id, const XMPP::Jid &from, const QString &body) override;
    QWidget *createIncomingCallWindow(KivAccount *account, AvCall *call) override;
    QWidget *openLegacyFileRequest(KivAccount *account, const XMPP::Jid &peer, const QString &path) override;
    QWidget *openStrangerOffersWindow(KivAccount *account) override;
    TabbableWidget *chatWindowFor(const KivAccount *account, const XMPP::Jid &jid) override;
    bool isActiveTab(QWidget *window) override;
    void showWindow(QWidget *window) override;
    bool isWindowShown(const QWidget *window) const override;
    void deleteWindow(QWidget *window) override;
    void setChatText(TabbableWidget *chatWindow, const QString &text) override;

    QWidget *createAddContactWindow(KivAccount *account, const AddContactDialogRequest &request) override;
    ContactInfoWindow *createInfoWindow(
        KivAccount *account, int type, const XMPP::Jid &jid, const XMPP::VCard4 &card) override;
    QMenu *createContactMenu(KivContact *contact, ContactListModel *model) override;
    QWidget *createStatusWindow(KivAccount *account, const XMPP::Status &status, bool withPriority) override;
    QWidget *createDirectedStatusWindow(
        KivAccount *account, const XMPP::Jid &jid, const XMPP::Status &status, bool withPriority) override;
    QWidget *createMoodWindow(KivAccount *account) override;
    QWidget *createActivityWindow(KivAccount *account) override;
    QWidget *createGeoLocationWindow(KivAccount *account) override;
    GroupChatJoinWindow *createJoinWindow(KivAccount *account) override;
    BookmarkEditorWindow *createBookmarkEditorWindow(KivAccount *account) override;
    QWidget *createRegistrationWindow(KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *registrationWindow(const KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *createSearchWindow(KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *searchWindow(const KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *createXmlConsole(KivAccount *account) override;
    QWidget *xmlConsole(const KivAccount *account) override;
    void enableXmlConsoleLogging(QWidget *console) override;
    QWidget *createDiscoWindow(KivAccount *account, const XMPP::Jid &jid, const QString &node) override;
    QWidget *createCommandWindow(KivAccount *account, const XMPP::Jid &jid) override;
    bool executeCommand(KivAccount *account, const XMPP::Jid &jid, const QString &node) override;
    // What the join dialogs need of the program.
    KivContactList *contactList() const override;
    PopupManager *popupManager() const override;
    void trackDialog(QWidget *dialog) override;
    void untrackDialog(QWidget *dialog) override;
    QStringList recentRooms() const override;
    void rememberRecentRoom(const QString &jid) override;
    void forgetRecentRoom(const QString &jid) override;
    QList<QWidget *> chatWindows(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) override;
    QWidget *eventWindow(const KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *historyWindow(const KivAccount *account, const XMPP::Jid &jid) override;
    QObject *windowObject(QWidget *window) override;
    bool followsContactResource(const QWidget *chatWindow) override;
    bool showSystemLine(QWidget *chatWindow, const QString &html) override;

private:
    void trackWindow(QWidget *window);

    KivCon *controller_;
};
