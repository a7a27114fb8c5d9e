#pragma once

#include "capsspec.h"
#include "jid.h"
#include "languagemanager.h"
#include "message.h"
#include "roomtimeline.h"
#include "status.h"

#include <QtCore/QDateTime>
#include <QtCore/QFlags>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class RoomLogSettings;
class RoomSession;
class RoomView;

// A message of the room as its log shows it.
struct RoomMessage {
    // The message as shown (a forwarded one unwrapped).
    XMPP::Message message;
    // The log's id of it, and of the sender's earlier message it corrects (empty for none).
    QString id;
    QString replaces;
    // It named us or a highlight word while highlighting is on.
    bool alert = false;
    // The room's echo of what we sent.
    bool own = false;
};
Q_DECLARE_METATYPE(RoomMessage)

// One room of one account as the session knows it: who is in it with which role and
// affiliation, whether we are in, under which nick, its subject, the unread messages and
// highlights, and the senders of the messages shown. The account hands it the room's
// presences and messages; it decides what each means (subject, highlights, sounds, status
// codes, who came, changed or went and why) and tells it in typed signals, which the
// windows show. It plays and shows nothing itself.
class Room : public QObject {
    Q_OBJECT

public:
    enum JoinState { Joining, Joined, Left, Error };
    Q_ENUM(JoinState)

    // Why the room removed an occupant, by its status codes; a presence may give several.
    enum LeaveReason {
        Banned = 0x01,
        // For a technical problem; the room's kick code beside it says nothing more.
        RemovedTechnical = 0x02,
        Kicked = 0x04,
        RemovedByAffiliation = 0x08,
        RemovedMembersOnly = 0x10,
    };
    Q_DECLARE_FLAGS(LeaveReasons, LeaveReason)
    Q_FLAG(LeaveReasons)

    // What of an occupant's standing changed.
    enum RoleChange { RoleChanged = 0x1, AffiliationChanged = 0x2 };
    Q_DECLARE_FLAGS(RoleChanges, RoleChange)
    Q_FLAG(RoleChanges)

    // The sounds a room asks the program for.
    enum Sound {
        // The room's echo of what we sent.
        OwnMessageSound,
        // Another's message that named us, or any other's when every message sounds.
        MessageSound,
    };
    Q_ENUM(Sound)

    // Who removed an occupant, as far as the room tells.
    struct Actor {
        QString nick;
        XMPP::Jid jid;
        // The nick where the room gives it, else the address (empty when neither).
        QString name() const { return !nick.isEmpty() ? nick : jid.full(); }
    };

    // How an occupant left.
    struct Departure {
        // Empty: the occupant left of its own accord, or took another nick.
        LeaveReasons removals;
        Actor actor;
        // The actor's reason.
        QString reason;
        // The occupant's parting status text.
        QString status;
        // The occupant goes on under another nick, which newNick names.
        bool nickChanged = false;
        QString newNick;
        // The occupant's real address as the room listed it; empty in a room that hides it.
        XMPP::Jid realJid;
    };

    struct Occupant {
        QString nick;
        XMPP::Status status;
    };

    // Without settings, highlighting is on, with no highlight words, and only highlighted
    // messages sound.
    Room(const XMPP::Jid &jid, const QString &nick, const RoomLogSettings *settings = nullptr,
        QObject *parent = nullptr);

    // The room's bare JID.
    XMPP::Jid jid() const { return roomJid; }
    QString ownNick() const { return nick; }
    // The nick the session is in the room under; the one before it stays.
    void setOwnNick(const QString &nick);
    // A nick asked of the room: the current one stays as the previous one, which a refusal
    // brings back.
    void requestOwnNick(const QString &nick);
    // Our nick, with no change pending.
    void resetOwnNick(const QString &nick);
    QString previousOwnNick() const { return previousNick; }

    // What the account does in the room for it; null for a room made on its own.
    RoomSession *session() const { return session_; }

    // The window that shows the room, which tells whether the user has it in sight.
    void setView(RoomView *view) { view_ = view; }
    void clearView(RoomView *view);
    bool inSight() const;

    JoinState joinState() const { return state; }
    // Whether the session is in the room or on its way in.
    bool isPresent() const { return state == Joining || state == Joined; }
    // A join on its way: the occupants of an earlier stay are forgotten once it succeeds.
    void setJoining();
    void setJoined();
    // Left the room, by the user's choice or the room's; the last occupants stay listed.
    void setLeft();
    void setJoinError(int code, const QString &text);
    int errorCode() const { return lastErrorCode; }
    QString errorText() const { return lastErrorText; }

    // A presence from the room: of an occupant, named by its nick, or of the room itself
    // (an empty nick). An available one lists or updates the occupant, any other takes it
    // off (and, for a nick change, lists it under the new nick); what it means is told
    // first, while the occupant still stands as it was.
    void applyPresence(const QString &nick, const XMPP::Status &status);
    const Occupant *occupant(const QString &nick) const;
    QStringList occupantNicks() const;
    // Our own occupant, when it is listed.
    const Occupant *self() const { return occupant(nick); }
    // Whether an occupant's real JID, where the room tells it, is that bare JID.
    bool hasRealJid(const XMPP::Jid &jid) const;
    // Whether the room shows its occupants' real JIDs, as its status codes last said.
    bool showsRealJids() const { return nonAnonymous; }
    // Whether the room announced its picture in its own presence, which then counts over
    // the one its information names.
    bool announcesAvatar() const { return avatarInPresence; }

    // The last presence of everyone seen in the room since it was last left, those gone
    // included: a private chat with an occupant stays one after the occupant left.
    bool hasSeen(const QString &nick) const { return seen.contains(nick); }
    XMPP::Status seenPresence(const QString &nick) const { return seen.value(nick); }
    QStringList seenNicks() const { return seen.keys(); }
    void forgetSeen() { seen.clear(); }

    // A message from the room: a subject, a reaction, a retraction, a line of the room's
    // own or an occupant's message, as it came.
    void receive(const XMPP::Message &message);
    // The message as the log shows it, kept in the timeline under the log's id.
    RoomMessage recordMessage(const XMPP::Message &message, bool alert);
    // The sender of a message from that nick, by the real JID where the room tells it.
    RoomTimeline::Sender senderOf(const QString &nick) const;
    RoomTimeline &timeline() { return shown; }

    QString subject() const { return currentSubject; }
    void setSubject(const QString &subject);
    // The subject in each language the room gave it in; the default language's under the
    // empty language.
    QMap<LanguageManager::LangId, QString> subjects() const { return subjectsByLanguage; }

    // Whether a message from the nick names us or one of the words; ours never does.
    bool highlights(const QString &nick, const QString &body, const QStringList &words) const;
    void markRead();
    int unreadCount() const { return unreadMessages; }
    int unreadHighlights() const { return unreadHighlightCount; }
    // Whether the last message the room gave named us or a highlight word.
    bool lastMessageHighlighted() const { return lastHighlighted; }
    // The occupant whose message last began with our nick.
    QString lastReferrer() const { return referrer; }
    // When the newest message shown was sent; invalid while none is.
    QDateTime lastMessageTime() const { return newestMessage; }

signals:
    void joinStateChanged(Room::JoinState state);
    void joinFailed(int code, const QString &text);
    void ownNickChanged(const QString &nick);

    // Our own presence from the room, refusals aside.
    void ownPresenceArrived(const XMPP::Status &status);
    // The room refused the nick we asked for; the previous one is ours again.
    void nickRefused();
    // The room refused a presence for another reason.
    void presenceError(int code);
    // We made the room by joining it.
    void created();
    // Someone came, changed role, affiliation or status, or went; the occupant still
    // stands as it was during the emission.
    void occupantJoined(const QString &nick, const XMPP::Status &status);
    void occupantRoleChanged(const QString &nick, const XMPP::MUCItem &item, Room::RoleChanges changes);
    // The status text, the show or the priority changed.
    void occupantStatusChanged(const QString &nick, const XMPP::Status &status, const XMPP::Status &previous);
    void occupantLeft(const QString &nick, const Room::Departure &departure);
    // The room is gone, with the room its owner named to go on in (empty for none).
    void roomDestroyed(const XMPP::Jid &venue, const QString &reason);
    // The room put us out: destroyed, or we were kicked, banned or removed.
    void forcedOut();
    // What the presence tells of the occupant's client (under its real JID where the room
    // shows it) and of its picture, or of the room's picture for the bare room JID.
    void capsAnnounced(const XMPP::Jid &jid, const XMPP::CapsSpec &caps);
    void avatarAnnounced(const XMPP::Jid &jid, const XMPP::Status &status);

    // The list as it now stands.
    void occupantAdded(const QString &nick);
    // The occupant's new presence, with what it was before.
    void occupantChanged(const QString &nick, const XMPP::Status &previous);
    void occupantRemoved(const QString &nick, const XMPP::Status &last);
    void occupantRenamed(const QString &oldNick, const QString &newNick);
    // Every occupant at once: a join of a room left before starts from none.
    void occupantsCleared();

    // The room's configuration changed, and with it maybe its name and description.
    void configurationChanged();
    void subjectChanged(const QString &subject);
    // A new subject as the room gave it: set by an occupant's nick, or by the room itself
    // (an empty nick) with the words it said before the subject (null when it said none).
    void subjectSet(const QString &subject, const QString &nick, const QString &roomWords, const QDateTime &time);
    void reactionsReceived(const QString &nick, const XMPP::Reactions &reactions);
    // The message the log shows under that id is taken back.
    void messageRetracted(const QString &shownId);
    // A line of the room itself.
    void noticeReceived(const QString &text, const QDateTime &time);
    // An occupant's message, ours included, to be shown.
    void messageAdded(const RoomMessage &message);
    void soundRequested(Room::Sound sound);
    void highlighted();
    // A message with a body from anyone but us, the room itself included, with whether the
    // user had the room in sight; lastMessageHighlighted() tells whether it named us.
    void messageReceived(const XMPP::Message &message, bool inSight);
    void unreadChanged(int messages, int highlights);
    // The user saw what the room had left unread.
    void messagesRead();

private:
    friend class RoomSession;

    void setState(JoinState next);
    void clearOccupants();
    void updateOccupants(const QString &nick, const XMPP::Status &status);
    void setLastMessageHighlighted(bool highlighted);
    void addUnread(bool highlighted);
    void noteMessageTime(const QDateTime &time);
    // A message that brings no new subject.
    void receiveLine(const XMPP::Message &message);
    bool usesHighlighting() const;

    XMPP::Jid roomJid;
    QString nick;
    QString previousNick;
    const RoomLogSettings *settings;
    RoomSession *session_ = nullptr;
    RoomView *view_ = nullptr;
    JoinState state = Joining;
    int lastErrorCode = 0;
    QString lastErrorText;
    QHash<QString, Occupant> occupants;
    QHash<QString, XMPP::Status> seen;
    RoomTimeline shown;
    QString currentSubject;
    QMap<LanguageManager::LangId, QString> subjectsByLanguage;
    bool nonAnonymous = false;
    bool avatarInPresence = false;
    QString referrer;
    int unreadMessages = 0;
    int unreadHighlightCount = 0;
    bool lastHighlighted = false;
    QDateTime newestMessage;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Room::LeaveReasons)
Q_DECLARE_OPERATORS_FOR_FLAGS(Room::RoleChanges)
Q_DECLARE_METATYPE(Room::Actor)
Q_DECLARE_METATYPE(Room::Departure)
Q_DECLARE_METATYPE(XMPP::Reactions)
