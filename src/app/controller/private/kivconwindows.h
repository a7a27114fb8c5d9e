/*
 * Declares the class that has two roles: it makes windows for the window registry and acts as host
 * for the room join dialogs. Both interfaces are served from one stored controller pointer, and
 * the object keeps no record of the windows it has made. A new kind of window therefore needs its
 * override here and its wiring and tracking in the implementation.
 */
#pragma once

#include "kivaccount.h"
#include "mucjoinhost.h"
#include "windowregistry.h"
#include "windowrequests.h"

// A forward declaration is enough, as only a pointer is held here.
class KivCon;

// The accounts' windows as the running program builds them for its window registry, each
// wired to its account: the chat window with the controller's tab manager and action
// registry, the room window, the message windows, the history browser, the transfer and
// call windows and the account's dialogs. What to open and when is the registry's.
class KivConWindows : public WindowRegistry::Maker, public MUCJoinHost {
public:
    // The controller must not be null and is not owned.
    explicit KivConWindows(KivCon *controller);

    ChatDlg *createChatWindow(KivAccount *account, const XMPP::Jid &jid) override;
    GroupChatWindow *createGroupChatWindow(KivAccount *account, const XMPP::Jid &jid) override;
    EventDlg *createEventWindow(KivAccount *account, const XMPP::Jid &jid, bool unique) override;
    // Can return null, when the controller opens no message window for the recipient.
    EventDlg *createMessageWindow(KivAccount *account, const QString &to, const MessageDraft &draft) override;
    HistoryDlg *createHistoryWindow(KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *createFileTransferWindow(KivAccount *account, const XMPP::Jid &peer, const QStringList &paths) override;
    // Returns null for a null transfer, and otherwise a window that the caller still has to show.
    QWidget *createIncomingFileTransferWindow(KivAccount *account, IncomingTransfer *transfer) override;
    QWidget *createCallWindow(KivAccount *account, const XMPP::Jid &peer) override;
    // Returns null for a null call; a real one is shown and raised at once.
    QWidget *createIncomingCallWindow(KivAccount *account, AvCall *call) override;
    // May return null, so callers must check the result.
    QWidget *createForwardWindow(
        KivAccount *account, const QString &id, const XMPP::Jid &from, const QString &body) override;
    QWidget *openLegacyFileRequest(KivAccount *account, const XMPP::Jid &peer, const QString &path) override;
    QWidget *openStrangerOffersWindow(KivAccount *account) override;
    QWidget *createAddContactWindow(KivAccount *account, const AddContactDialogRequest &request) override;
    ContactInfoWindow *createInfoWindow(
        KivAccount *account, int type, const XMPP::Jid &jid, const XMPP::VCard4 &card) override;
    QWidget *createStatusWindow(KivAccount *account, const XMPP::Status &status, bool withPriority) override;
    QWidget *createDirectedStatusWindow(
        KivAccount *account, const XMPP::Jid &jid, const XMPP::Status &status, bool withPriority) override;
    QWidget *createMoodWindow(KivAccount *account) override;
    QWidget *createActivityWindow(KivAccount *account) override;
    QWidget *createGeoLocationWindow(KivAccount *account) override;
    GroupChatJoinWindow *createJoinWindow(KivAccount *account) override;
    QWidget *createBookmarkEditorWindow(KivAccount *account) override;
    QWidget *createRegistrationWindow(KivAccount *account, const XMPP::Jid &jid) override;
    QWidget *createSearchWindow(KivAccount *account, const XMPP::Jid &jid) override;
    XmlConsole *createXmlConsole(KivAccount *account) override;
    QWidget *createDiscoWindow(KivAccount *account, const XMPP::Jid &jid, const QString &node) override;
    QWidget *createCommandWindow(KivAccount *account, const XMPP::Jid &jid) override;
    // Returns nothing, because the command runs without a window being handed back.
    void executeCommand(KivAccount *account, const XMPP::Jid &jid, const QString &node) override;

    // What the join dialogs need of the program.
    KivContactList *contactList() const override;
    PopupManager *popupManager() const override;
    // Forwards to the controller, so dialogs registered by a join dialog share the list used by
    // the factories above.
    void trackDialog(QWidget *dialog) override;
    void untrackDialog(QWidget *dialog) override;
    QStringList recentRooms() const override;
    void rememberRecentRoom(const QString &jid) override;
    void forgetRecentRoom(const QString &jid) override;

private:
    // The only state of the class; it has to stay valid for as long as windows are requested.
    KivCon *controller_;
};
