#pragma once

#include "accountdialogregistry.h"
#include "accounteventkinds.h"
#include "kivevent.h"

#include <QtCore/QObject>

class AccountGroupChat;
class AccountRoster;
class AccountWindows;
class AccountState;
class AvatarFactory;
class KivAccount;
class RosterActions;
class StrangerRequests;
class TabbableWidget;
class UserListItem;
class QUrl;
struct MessageDraft;

namespace XMPP {
class Message;
class Status;
} // namespace XMPP

// The account's windows: finding its chat windows and those in the registry of the
// windows open on it, and opening chats, message windows, the history and the
// add-contact dialog, with the reading of queued events in a message window.
class AccountWindowActions : public QObject {
    Q_OBJECT

public:
    // The owner is passed on to the windows it opens, which name the account; never called.
    AccountWindowActions(AccountState &state, KivAccount *owner, AccountDialogRegistry &dialogs, AccountRoster &roster,
        RosterActions &rosterActions, StrangerRequests &strangers, AccountGroupChat &groupChat,
        QObject *parent = nullptr);

    // The entries made for room occupants show their avatars through it.
    void setAvatarFactory(AvatarFactory *factory) { avatars = factory; }

    AccountDialogRegistry &registry() { return dialogs; }
    const AccountDialogRegistry &registry() const { return dialogs; }

    QList<QWidget *> chatWindows(const XMPP::Jid &jid, bool compareResource) const;
    QWidget *chatWindow(const XMPP::Jid &jid, bool compareResource) const;
    // The chat window that should take a message from jid.
    QWidget *chatWindowAnyResource(const XMPP::Jid &jid, bool allowAnyResource) const;
    QStringList chatResources(const XMPP::Jid &jid) const;
    QStringList chatWindowJids(const XMPP::Jid &jid) const;
    // The JID a window of the program is registered under; empty for one not registered.
    XMPP::Jid registeredJid(QWidget *window) const;

    // The chat window that takes messages from jid, switched to jid, else a new one.
    TabbableWidget *chatWindowFor(const XMPP::Jid &jid);
    TabbableWidget *openChat(const XMPP::Jid &jid, AccountEventKinds::ActivationType activation);
    // The chat the user asked for, in the window open for the right resource.
    TabbableWidget *openChatByUser(const XMPP::Jid &jid);
    // Also for addresses outside the roster.
    void openChatWithAnyone(const XMPP::Jid &jid);
    // A private chat and a message window with a room occupant, through a temporary
    // entry named after the nick; nothing for an address that is no occupant.
    void openOccupantChat(const XMPP::Jid &jid);
    void openOccupantMessage(const XMPP::Jid &jid);
    void openUri(const QUrl &uri);
    // What a double click does on a contact without queued events.
    void openDefaultWindow(const UserListItem &item);
    void openAddContactDialog(const XMPP::Jid &jid, const QString &nick, const QString &group);
    // Raises the open information window of the JID (the own card, a room, an occupant or
    // a contact), else opens one on the cached card, fetching it when none is cached.
    void showContactInfo(const XMPP::Jid &jid, bool showStatusInfo);

    QWidget *createEventDialog(const XMPP::Jid &jid);
    void refreshReadNext(const XMPP::Jid &jid);
    void processReadNext(const XMPP::Jid &jid);
    void processReadNext(const UserListItem &item);
    // The answer of a message window to an authorization request, for every queued one
    // when the window says so.
    void answerAuthorization(const XMPP::Jid &jid, QObject *window, bool grant);
    void showHistory(const XMPP::Jid &jid);
    // The status dialog for the account, prefilled with the status.
    void openStatusWindow(const XMPP::Status &status, bool withPriority);
    // The status dialog for a presence to jid alone, prefilled with the remembered
    // status of the account's type.
    void openDirectedStatusWindow(const XMPP::Jid &jid);
    // The windows that publish the user's mood, activity and location for this account.
    void openMoodWindow();
    void openActivityWindow();
    void openGeoLocationWindow();
    void openBookmarkEditor();
    void showStoredEvent(const KivEvent::Ptr &event);
    // A service's dialog of jid (its registration or search): the open one is shown and
    // brought to the front, else a new one is shown.
    using ServiceDialogFinder = QWidget *(AccountWindows::*)(const KivAccount *, const XMPP::Jid &);
    using ServiceDialogMaker = QWidget *(AccountWindows::*)(KivAccount *, const XMPP::Jid &);
    void openServiceDialog(const XMPP::Jid &jid, ServiceDialogFinder find, ServiceDialogMaker make);

    QWidget *newMessage(const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread);
    QWidget *replyMessage(const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread);
    QWidget *openMessageWindow(const QString &to, const MessageDraft &draft);
    // The contact's reading window may close once a message to it went out.
    void noteReplySent(const XMPP::Message &message);

signals:
    void chatWanted(const XMPP::Jid &jid, AccountEventKinds::ActivationType reason);
    void roomWindowWanted(const XMPP::Jid &room);
    void windowWanted(QWidget *window);
    void queueChanged();
    // The chats queued from jid are to go into the window now open for them.
    void queuedChatsWanted(const XMPP::Jid &jid);

private:
    // The self entry for the session's own full JID, else the user-list entry.
    UserListItem *entryOf(const XMPP::Jid &jid) const;
    // The occupant's entry with its recorded status, made when it has none yet.
    UserListItem *occupantEntry(const XMPP::Jid &jid, bool *made);
    void showNewWindow(QWidget *window);
    // Shows the window; the program brings it to the front.
    void showInFront(QWidget *window);

    AccountState &state;
    KivAccount *const owner;
    AccountDialogRegistry &dialogs;
    AccountRoster &roster;
    RosterActions &rosterActions;
    StrangerRequests &strangers;
    AccountGroupChat &groupChat;
    AvatarFactory *avatars = nullptr;
};
