#pragma once

#include "jid.h"
#include "message.h"
#include "roomlogsettings.h"
#include "rooms.h"
#include "roomsession.h"
#include "soundkind.h"
#include "status.h"
#include "windowrequests.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

class AccountRoster;
class AccountState;
class AvatarFactory;
class ConferenceBookmark;
class ContactPresence;
class GroupChatWindow;
class KivAccount;
class Room;

// The account's share of group chat: joining with the history limits of the options,
// the rooms it is in, which it hands their presences and which it gives a session each,
// what the rooms announce of occupants' clients and pictures, and leaving.
class AccountGroupChat : public QObject, public RoomSession::Host {
    Q_OBJECT

public:
    // The owner names the account to the program's registry of windows; never called.
    AccountGroupChat(AccountState &state, KivAccount *owner, AccountRoster &roster, ContactPresence &presence,
        QObject *parent = nullptr);

    // False when the session already holds the room.
    bool join(const QString &host, const QString &room, const QString &nick, const QString &password, bool noHistory);
    void leave(const QString &host, const QString &room);
    void addEntry(const QString &roomJid);
    // Bare room JIDs the account is in or is joining; compared exactly.
    const QStringList &joinedRooms() const { return roomJids; }
    // The rooms as objects, one per room joined, which the room windows show.
    Rooms *roomModels() { return &registry; }
    // Where the rooms' occupants' and their own pictures go; none before it is set.
    void setAvatarFactory(AvatarFactory *factory) { avatars = factory; }

    // What the rooms' sessions ask of the account.
    bool joinRoom(const XMPP::Jid &room, const QString &nick, const QString &password) override;
    void leaveRoom(const XMPP::Jid &room) override;
    XMPP::Status accountPresence() const override;
    XMPP::Status occupantStatus(const XMPP::Jid &jid) const;
    bool isOccupant(const XMPP::Jid &jid) const { return registry.isOccupant(jid); }
    // Forgets every occupant record at once, as a fast logout does; no entry is touched.
    void clearOccupants();
    // The session went, and with it every room it was in.
    void sessionClosed();
    // The real JID behind an occupant (empty when the room hides it); others as given.
    XMPP::Jid realJid(const XMPP::Jid &jid) const;

    // The join dialog preset from the bookmark, shown unless an automatic join keeps it
    // hidden; with connectImmediately it joins at once.
    void openJoinDialog(const ConferenceBookmark &bookmark, bool connectImmediately, bool custom);
    // The join dialog for a room the user named, with only its password preset.
    void openJoinDialog(const XMPP::Jid &room, const QString &password);
    // Joins a bookmarked room the account joins by itself, without a dialog; its window
    // is made once it is in, shown unless automatic joins keep it hidden. false when the
    // session already holds the room.
    bool joinAutomatically(const ConferenceBookmark &bookmark);
    void invite(const XMPP::Jid &contact, const QString &room);
    // The window of the room of jid; the room windows take over from the account there.
    GroupChatWindow *roomWindow(const XMPP::Jid &jid) const;

    void joined(const XMPP::Jid &jid);
    void left(const XMPP::Jid &jid);
    void presence(const XMPP::Jid &jid, const XMPP::Status &status);
    void error(const XMPP::Jid &jid, int code, const QString &text);

signals:
    // The room's entry replaced the contact of the same JID, or went with the room.
    void removeContact(const XMPP::Jid &jid);
    void roomWindowWanted(const XMPP::Jid &room, bool show);
    void joinWindowWanted(const JoinWindowRequest &request);
    // An invitation to a room, to go out and into the history.
    void invitationReady(const XMPP::Message &message);
    // A sound a room asks for, of the account's sound kinds.
    void soundWanted(SoundKind kind);
    // A join of joinAutomatically() came to its end: in the room, or refused with the
    // room's reason.
    void automaticJoinEnded(const XMPP::Jid &room, bool joined, const QString &error);

private:
    // What a new room announces goes to the account's services; the room gets its session.
    void followRoom(Room *room);

    // Our own presence in the room, as the first resource of the room's entry.
    void showOwnPresence(const XMPP::Jid &jid, const XMPP::Status &status);
    void showUnread(const Room *room, int messages, int highlights);

    AccountState &state;
    KivAccount *const owner;
    AccountRoster &roster;
    ContactPresence &contactPresence;
    QStringList roomJids;
    // Bare JIDs of the rooms joinAutomatically() is joining.
    QSet<QString> automaticJoins;
    RoomLogSettings logSettings;
    Rooms registry { &logSettings };
    AvatarFactory *avatars = nullptr;
};
