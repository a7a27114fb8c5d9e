#pragma once

#include "client.h"
#include "jid.h"
#include "message.h"
#include "room.h"
#include "sessionstream.h"
#include "status.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QStringList>

// Stanzas of one room made from XML by the XMPP library itself: a session over an
// in-memory stream has joined lounge@conference.example.org as juliet, as the account's
// does, and reads what the test feeds it as the stream would.
class RoomStanzas : public QObject {
    Q_OBJECT

public:
    static XMPP::Jid roomJid() { return XMPP::Jid(QStringLiteral("lounge@conference.example.org")); }
    static XMPP::Jid occupant(const QString &nick) { return roomJid().withResource(nick); }

    RoomStanzas()
    {
        connect(&session.client, &XMPP::Client::groupChatPresence, this,
            [this](const XMPP::Jid &jid, const XMPP::Status &status) {
                presences.append({ jid.resource(), status });
            });
        connect(&session.client, &XMPP::Client::messageReceived, this,
            [this](const XMPP::Message &message) { messages.append(message); });
        session.client.groupChatJoin(roomJid().domain(), roomJid().node(), QStringLiteral("juliet"), QString(), -1, -1,
            -1, QDateTime(), XMPP::Status());
        // The room counts the session in from its first presence on.
        session.stream.receive(QStringLiteral("<presence from='%1'/>").arg(occupant(QStringLiteral("juliet")).full()));
        presences.clear();
        session.stream.written.clear();
    }

    // The presence or message of the XML as the session read it; a null status or message
    // when the session took it for nothing of the room's.
    QPair<QString, XMPP::Status> presence(const QString &xml)
    {
        presences.clear();
        session.stream.receive(xml);
        return presences.isEmpty() ? QPair<QString, XMPP::Status>() : presences.last();
    }
    XMPP::Message message(const QString &xml)
    {
        messages.clear();
        session.stream.receive(xml);
        return messages.isEmpty() ? XMPP::Message() : messages.last();
    }

    // Hands each stanza to the room, presences and messages as the account does.
    void feed(Room &room, const QString &xml)
    {
        if (xml.startsWith(QLatin1String("<presence"))) {
            const QPair<QString, XMPP::Status> read = presence(xml);
            room.applyPresence(read.first, read.second);
        } else {
            room.receive(message(xml));
        }
    }
    void feed(Room &room, const QStringList &stanzas)
    {
        for (const QString &xml : stanzas)
            feed(room, xml);
    }

    SessionFixture session;

private:
    QList<QPair<QString, XMPP::Status>> presences;
    QList<XMPP::Message> messages;
};
