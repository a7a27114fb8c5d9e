#pragma once

#include "jid.h"

#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QString>

namespace XMPP {
class Message;
}

// The messages a room's log shows, by the id the log gives them, with who sent each: a
// retraction or a correction touches only its sender's message. The id of a message is
// its sender's choice, which another occupant can reuse: such a message gets an id of its
// own in the log. The room's stanza ids are the room's.
class RoomTimeline {
public:
    // Who sent a message: the real address where the room tells it, else the nick.
    struct Sender {
        QString nick;
        QString realJid;
        bool sameAs(const Sender &other) const
        {
            return realJid.isEmpty() ? nick == other.nick : realJid == other.realJid;
        }
    };

    explicit RoomTimeline(const XMPP::Jid &room);

    // The log's id of a new message, kept with its sender.
    QString record(const XMPP::Message &message, const Sender &sender);
    // The log's id of the sender's message of that id; empty when the sender sent none.
    QString shownMessageOf(const QString &id, const Sender &sender) const;
    // The log's id of the message the room gave that stanza id; the id itself when none.
    QString shownByStanzaId(const QString &stanzaId) const { return byStanzaId.value(stanzaId, stanzaId); }
    bool isShown(const QString &id) const { return senders.contains(id); }
    // The sender's own id of a message the log shows under that id.
    QString senderIdOf(const QString &shownId) const { return reusedIdOf.value(shownId, shownId); }
    void clear();

private:
    XMPP::Jid room;
    QHash<QString, Sender> senders;
    QMultiHash<QString, QString> bySenderId;
    QHash<QString, QString> byStanzaId;
    // The sender's id of a message shown under another one.
    QHash<QString, QString> reusedIdOf;
    int reusedIds = 0;
};
