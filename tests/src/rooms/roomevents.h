/*
 * Turns the signals of a Room into short text lines, so that a test can compare a whole run of
 * them with a list of strings. The constructor connects a lambda to each signal it follows; each
 * lambda builds its line from the signal's arguments and passes it to add(), and take() hands the
 * lines out and empties the list. Only what is emitted after construction is recorded, so a test
 * brings the room into its starting state first and creates the recorder afterwards. The wording
 * and spacing of the lines are what the tests compare, so a change here changes their expected
 * lists too.
 */
#pragma once

#include "room.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

// What a room tells, as one readable line per signal in the order it came.
class RoomEvents : public QObject {
    Q_OBJECT

public:
    // The connections have this object as context, so they end with whichever of the two goes
    // first, the recorder or the room.
    explicit RoomEvents(Room *room)
        : room(room)
    {
        connect(room, &Room::joinStateChanged, this,
            [this](Room::JoinState state) { add(QStringLiteral("state ") + stateName(state)); });
        connect(room, &Room::ownNickChanged, this, [this](const QString &nick) { add("own nick " + nick); });
        connect(room, &Room::ownPresenceArrived, this, [this] { add(QStringLiteral("own presence")); });
        connect(room, &Room::nickRefused, this, [this] { add(QStringLiteral("nick refused")); });
        connect(room, &Room::presenceError, this, [this](int code) { add("error " + QString::number(code)); });
        connect(room, &Room::created, this, [this] { add(QStringLiteral("created")); });
        connect(room, &Room::occupantJoined, this, [this](const QString &nick) { add("joined " + nick); });
        connect(room, &Room::occupantRoleChanged, this,
            [this](const QString &nick, const XMPP::MUCItem &item, Room::RoleChanges changes) {
                // Role is tested before affiliation, so a change of both always reads
                // "role,affiliation" in that order, as in "roles bob role,affiliation (trusted)".
                QStringList what;
                if (changes.testFlag(Room::RoleChanged))
                    what << QStringLiteral("role");
                if (changes.testFlag(Room::AffiliationChanged))
                    what << QStringLiteral("affiliation");
                add("roles " + nick + ' ' + what.join(',') + reasonText(item.reason()));
            });
        connect(room, &Room::occupantStatusChanged, this,
            [this](const QString &nick, const XMPP::Status &status) { add("status " + nick + ' ' + status.show()); });
        // The parts follow in a fixed order: removals, new nick, actor, reason, status text, real
        // address. A kick thus reads "left bob kicked by Alice (noisy)", and a part with nothing
        // to say leaves no gap.
        connect(room, &Room::occupantLeft, this, [this](const QString &nick, const Room::Departure &departure) {
            // The room tells who went while the occupant still stands.
            QString line = "left " + nick + (this->room->occupant(nick) ? QString() : QStringLiteral(" unlisted"));
            // The order of the names comes from removalNames(), not from the stanza: codes 321 and
            // 301 still read "banned affiliation".
            for (const auto &[reason, name] : removalNames()) {
                if (departure.removals.testFlag(reason))
                    line += ' ' + name;
            }
            if (departure.nickChanged)
                line += " -> " + departure.newNick;
            if (!departure.actor.name().isEmpty())
                line += " by " + departure.actor.name();
            line += reasonText(departure.reason);
            if (!departure.status.isEmpty())
                line += " saying " + departure.status;
            if (!departure.realJid.isEmpty())
                line += " as " + departure.realJid.full();
            add(line);
        });
        connect(room, &Room::roomDestroyed, this, [this](const XMPP::Jid &venue, const QString &reason) {
            add("destroyed" + (venue.isEmpty() ? QString() : " for " + venue.full()) + reasonText(reason));
        });
        connect(room, &Room::forcedOut, this, [this] { add(QStringLiteral("forced out")); });
        connect(room, &Room::capsAnnounced, this, [this](const XMPP::Jid &jid) { add("caps " + jid.full()); });
        connect(room, &Room::occupantAdded, this, [this](const QString &nick) { add("added " + nick); });
        connect(room, &Room::occupantChanged, this, [this](const QString &nick) { add("changed " + nick); });
        connect(room, &Room::occupantRemoved, this, [this](const QString &nick) { add("removed " + nick); });
        connect(room, &Room::occupantRenamed, this,
            [this](const QString &from, const QString &to) { add("renamed " + from + ' ' + to); });
        connect(room, &Room::occupantsCleared, this, [this] { add(QStringLiteral("cleared")); });

        connect(room, &Room::configurationChanged, this, [this] { add(QStringLiteral("configuration changed")); });
        connect(room, &Room::subjectChanged, this, [this](const QString &subject) { add("subject " + subject); });
        // The room's words are tested for null, not for empty: an empty but non-null text still
        // adds " saying ".
        connect(room, &Room::subjectSet, this,
            [this](const QString &subject, const QString &nick, const QString &roomWords) {
                add("subject set " + subject + " by " + (nick.isEmpty() ? "the room" : nick)
                    + (roomWords.isNull() ? QString() : " saying " + roomWords));
            });
        connect(room, &Room::reactionsReceived, this, [this](const QString &nick, const XMPP::Reactions &reactions) {
            add("reactions " + nick + " to " + reactions.targetId);
        });
        connect(room, &Room::messageRetracted, this, [this](const QString &id) { add("retracted " + id); });
        connect(room, &Room::noticeReceived, this, [this](const QString &text) { add("notice " + text); });
        // The sender is shown by the resource of its address, which in a room is the nick.
        connect(room, &Room::messageAdded, this, [this](const RoomMessage &message) {
            QString line = "message " + message.message.from().resource() + " as " + message.id;
            if (!message.replaces.isEmpty())
                line += " replacing " + message.replaces;
            if (message.alert)
                line += QStringLiteral(" alert");
            if (message.own)
                line += QStringLiteral(" own");
            add(line);
        });
        // Any sound other than OwnMessageSound reads as "sound message".
        connect(room, &Room::soundRequested, this, [this](Room::Sound sound) {
            add(sound == Room::OwnMessageSound ? QStringLiteral("sound own") : QStringLiteral("sound message"));
        });
        connect(room, &Room::highlighted, this, [this] { add(QStringLiteral("highlighted")); });
        // A message from the room itself comes from its bare address, which has no resource, so it
        // reads "received from the room".
        connect(room, &Room::messageReceived, this, [this](const XMPP::Message &message, bool inSight) {
            add("received from " + (message.from().resource().isEmpty() ? "the room" : message.from().resource())
                + (inSight ? " in sight" : ""));
        });
        connect(room, &Room::unreadChanged, this, [this](int messages, int highlights) {
            add(QStringLiteral("unread %1 %2").arg(messages).arg(highlights));
        });
        connect(room, &Room::messagesRead, this, [this] { add(QStringLiteral("read")); });
    }

    // Each call returns only what came since the last one, so one recorder can serve several steps
    // of a test.
    QStringList take()
    {
        const QStringList taken = lines;
        lines.clear();
        return taken;
    }

private:
    static QString stateName(Room::JoinState state)
    {
        // There is no default case, so a compiler can warn when a new state is not handled; Error
        // leaves through the last return.
        switch (state) {
        case Room::Joining:
            return QStringLiteral("Joining");
        case Room::Joined:
            return QStringLiteral("Joined");
        case Room::Left:
            return QStringLiteral("Left");
        case Room::Error:
            break;
        }
        return QStringLiteral("Error");
    }
    // A null and an empty reason both add nothing; otherwise the leading space is part of the
    // result, so callers append it directly.
    static QString reasonText(const QString &reason) { return reason.isEmpty() ? QString() : " (" + reason + ')'; }
    // A list of pairs rather than a hash, because its order decides the order of the words in a
    // "left" line.
    static QList<QPair<Room::LeaveReason, QString>> removalNames()
    {
        return { { Room::Banned, QStringLiteral("banned") }, { Room::RemovedTechnical, QStringLiteral("technical") },
            { Room::Kicked, QStringLiteral("kicked") }, { Room::RemovedByAffiliation, QStringLiteral("affiliation") },
            { Room::RemovedMembersOnly, QStringLiteral("members-only") } };
    }
    void add(const QString &line) { lines.append(line); }

    // Not owned. It is read only in the occupantLeft handler, while the room is emitting.
    Room *room;
    QStringList lines;
};
