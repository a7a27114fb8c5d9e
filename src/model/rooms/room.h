#pragma once

#include "jid.h"
#include "message.h"
#include "roomtimeline.h"
#include "status.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

// One room of one account as the session knows it: who is in it with which role and
// affiliation, whether we are in, under which nick, its subject, the unread messages and
// highlights, and the senders of the messages shown. Windows show it; the account feeds it.
class Room : public QObject {
    Q_OBJECT

public:
    enum JoinState { Joining, Joined, Left, Error };
    Q_ENUM(JoinState)

    struct Occupant {
        QString nick;
        XMPP::Status status;
    };

    Room(const XMPP::Jid &jid, const QString &nick, QObject *parent = nullptr);

    // The room's bare JID.
    XMPP::Jid jid() const { return roomJid; }
    QString ownNick() const { return nick; }
    void setOwnNick(const QString &nick);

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

    // An occupant's presence, named by its nick: an available one lists or updates the
    // occupant, any other takes it off (and, for a nick change, lists it under the new nick).
    void applyOccupantPresence(const QString &nick, const XMPP::Status &status);
    // A presence of the room itself.
    void applyRoomPresence(const XMPP::Status &status) { emit roomPresenceArrived(status); }
    const Occupant *occupant(const QString &nick) const;
    QStringList occupantNicks() const;
    // Our own occupant, when it is listed.
    const Occupant *self() const { return occupant(nick); }
    // Whether an occupant's real JID, where the room tells it, is that bare JID.
    bool hasRealJid(const XMPP::Jid &jid) const;

    // The last presence of everyone seen in the room since it was last left, those gone
    // included: a private chat with an occupant stays one after the occupant left.
    bool hasSeen(const QString &nick) const { return seen.contains(nick); }
    XMPP::Status seenPresence(const QString &nick) const { return seen.value(nick); }
    QStringList seenNicks() const { return seen.keys(); }
    void forgetSeen() { seen.clear(); }

    // The sender of a message from that nick, by the real JID where the room tells it.
    RoomTimeline::Sender senderOf(const QString &nick) const;
    RoomTimeline &timeline() { return shown; }

    QString subject() const { return currentSubject; }
    void setSubject(const QString &subject);

    // Whether a message from the nick names us or one of the words; ours never does.
    bool highlights(const QString &nick, const QString &body, const QStringList &words) const;
    // A message shown while the user looks elsewhere, a highlighted one (naming us) or not.
    void addUnread(bool highlighted);
    void markRead();
    int unreadCount() const { return unreadMessages; }
    int unreadHighlights() const { return unreadHighlightCount; }
    // Whether the last message the room gave named us or a highlight word.
    bool lastMessageHighlighted() const { return lastHighlighted; }
    void setLastMessageHighlighted(bool highlighted);
    // A message with a body from anyone but us, the room itself included, as it came to
    // be shown, with whether the user had the room in sight; lastMessageHighlighted()
    // tells whether it named us.
    void receiveMessage(const XMPP::Message &message, bool inSight) { emit messageReceived(message, inSight); }
    // When the newest message shown was sent; invalid while none is.
    QDateTime lastMessageTime() const { return newestMessage; }
    void noteMessageTime(const QDateTime &time);

signals:
    void joinStateChanged(Room::JoinState state);
    void joinFailed(int code, const QString &text);
    void ownNickChanged(const QString &nick);
    // An occupant's presence as it comes, refusals included, while the occupant still
    // stands as it was: a view tells what changed.
    void presenceArrived(const QString &nick, const XMPP::Status &status);
    void roomPresenceArrived(const XMPP::Status &status);
    void occupantAdded(const QString &nick);
    // The occupant's new presence, with what it was before.
    void occupantChanged(const QString &nick, const XMPP::Status &previous);
    void occupantRemoved(const QString &nick, const XMPP::Status &last);
    void occupantRenamed(const QString &oldNick, const QString &newNick);
    // Every occupant at once: a join of a room left before starts from none.
    void occupantsCleared();
    void subjectChanged(const QString &subject);
    void highlighted();
    void messageReceived(const XMPP::Message &message, bool inSight);
    void unreadChanged(int messages, int highlights);
    // The user saw what the room had left unread.
    void messagesRead();

private:
    void setState(JoinState next);
    void clearOccupants();

    XMPP::Jid roomJid;
    QString nick;
    JoinState state = Joining;
    int lastErrorCode = 0;
    QString lastErrorText;
    QHash<QString, Occupant> occupants;
    QHash<QString, XMPP::Status> seen;
    RoomTimeline shown;
    QString currentSubject;
    int unreadMessages = 0;
    int unreadHighlightCount = 0;
    bool lastHighlighted = false;
    QDateTime newestMessage;
};
