#pragma once

#include "accounteventkinds.h"
#include "kivevent.h"
#include "windowrequests.h"

#include <QtCore/QObject>

class AccountGroupChat;
class AccountRoster;
class AccountState;
class AvatarFactory;
class KivAccount;
class KivIcon;
class RosterActions;
class StrangerRequests;
class TabbableWidget;
class UserListItem;
class QUrl;

namespace XMPP {
class Message;
class Status;
} // namespace XMPP

// The account's side of its windows: which chat, message window, information window or
// history the user's actions want, asked of the program with the signals below, and the
// reading of queued events in a message window. The program's window registry finds,
// makes and places the windows; the chat windows are found there.
class AccountWindowActions : public QObject {
    Q_OBJECT

public:
    // The owner names the account to the program's registry; never called.
    AccountWindowActions(AccountState &state, KivAccount *owner, AccountRoster &roster, RosterActions &rosterActions,
        StrangerRequests &strangers, AccountGroupChat &groupChat, QObject *parent = nullptr);

    // The entries made for room occupants show their avatars through it.
    void setAvatarFactory(AvatarFactory *factory) { avatars = factory; }

    // The account's chat windows in the program's registry.
    QList<QWidget *> chatWindows(const XMPP::Jid &jid, bool compareResource) const;
    QWidget *chatWindow(const XMPP::Jid &jid, bool compareResource) const;
    // The chat window that should take a message from jid.
    QWidget *chatWindowAnyResource(const XMPP::Jid &jid, bool allowAnyResource) const;
    QStringList chatResources(const XMPP::Jid &jid) const;
    QStringList chatWindowJids(const XMPP::Jid &jid) const;

    // The chat window that takes messages from jid, switched to jid, else a new one.
    TabbableWidget *chatWindowFor(const XMPP::Jid &jid);
    // The chat with exactly jid, shown as the activation asks, with its queued chats.
    TabbableWidget *openChat(const XMPP::Jid &jid, AccountEventKinds::ActivationType activation);
    // The chat the user asked for, in the window the program finds for the contact's
    // resource; text, when not empty, replaces what the editor holds.
    TabbableWidget *openChatByUser(const XMPP::Jid &jid, const QString &text = QString());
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
    // a contact), else asks for one on the cached card, fetched when none is cached.
    void showContactInfo(const XMPP::Jid &jid, bool showStatusInfo);

    // The message window reading jid's events, made when none is open; not shown.
    QWidget *createEventDialog(const XMPP::Jid &jid);
    void refreshReadNext(const XMPP::Jid &jid);
    void processReadNext(const XMPP::Jid &jid);
    void processReadNext(const UserListItem &item);
    // The answer to an authorization request of jid, and with everyQueued to every one
    // queued, the strangers' included.
    void answerAuthorization(const XMPP::Jid &jid, bool grant, bool everyQueued);
    // The status dialog for a presence to jid alone, prefilled with the remembered
    // status of the account's type.
    void openDirectedStatusWindow(const XMPP::Jid &jid);
    void showStoredEvent(const KivEvent::Ptr &event);

    // Each returns the window the program opened, null when message windows are off.
    QWidget *newMessage(const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread);
    QWidget *replyMessage(const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread);
    QWidget *openMessageWindow(const QString &to, const MessageDraft &draft);
    // The contact's reading window may close once a message to it went out.
    void noteReplySent(const XMPP::Message &message);

signals:
    void chatWindowWanted(const XMPP::Jid &jid);
    void chatWanted(const XMPP::Jid &jid, AccountEventKinds::ActivationType reason);
    void contactChatWanted(const ContactChatRequest &request);
    void roomWindowWanted(const XMPP::Jid &room, bool show);
    void windowWanted(QWidget *window);
    void messageWindowWanted(const QString &to, const MessageDraft &draft);
    void eventWindowWanted(const XMPP::Jid &jid);
    void storedEventWanted(const KivEvent::Ptr &event);
    void nextEventRead(const XMPP::Jid &jid, const KivEvent::Ptr &event);
    void readNextChanged(const XMPP::Jid &jid, const KivIcon *icon, int count);
    void replySentTo(const XMPP::Jid &jid);
    void addContactWanted(const AddContactDialogRequest &request);
    void contactInfoWanted(const ContactInfoRequest &request);
    void directedStatusDialogWanted(const XMPP::Jid &jid, const XMPP::Status &status, bool withPriority);
    void queueChanged();
    // The chats queued from jid are to go into the window now open for them.
    void queuedChatsWanted(const XMPP::Jid &jid);

private:
    // The self entry for the session's own full JID, else the user-list entry.
    UserListItem *entryOf(const XMPP::Jid &jid) const;
    // The occupant's entry with its recorded status, made when it has none yet.
    UserListItem *occupantEntry(const XMPP::Jid &jid, bool *made);
    // Queued chats shown in a chat window that has been closed since must show in the
    // next one.
    void unmarkShownChats(const XMPP::Jid &jid);
    TabbableWidget *chatTab(const XMPP::Jid &jid) const;

    AccountState &state;
    KivAccount *const owner;
    AccountRoster &roster;
    RosterActions &rosterActions;
    StrangerRequests &strangers;
    AccountGroupChat &groupChat;
    AvatarFactory *avatars = nullptr;
};
