#pragma once

#include "chatdraft.h"
#include "chatsessionsettings.h"
#include "conversationhost.h"
#include "optionstree.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// The account as a conversation sees it, with what the test sets: it builds chat messages
// as the account does (under the ids m1, m2, ...), keeps what is sent and the messages
// given to encrypt, and answers the encryption with the run id the test gives.
class StandInHost : public ConversationHost {
public:
    struct Sent {
        XMPP::Message message;
        bool log;
    };

    XMPP::Jid ownJid() const override { return own; }
    QString historyId() const override { return QStringLiteral("id-alice"); }
    bool isJoinedRoom(const XMPP::Jid &jid) override { return rooms.contains(jid.bare()); }
    bool isRoomOccupant(const XMPP::Jid &jid) override { return !jid.resource().isEmpty() && isJoinedRoom(jid); }
    int queuedMessageCount(const XMPP::Jid &, bool) override { return queued; }
    bool peerAvailable(const XMPP::Jid &) override { return peerOnline; }
    bool isAvailable() const override { return online; }
    XMPP::Message chatMessage(const XMPP::Jid &to, const ChatDraft &draft, bool peerWantsEvents) override
    {
        return draft.message(to, QStringLiteral("m%1").arg(++ids), settings, peerWantsEvents);
    }
    bool sendMessage(const XMPP::Message &message, bool log) override
    {
        sent.append({ message, log });
        return true;
    }
    int encryptMessage(const XMPP::Message &message) override
    {
        toEncrypt.append(message);
        return encryption;
    }

    // The messages sent with log off: the chat states and events.
    QList<XMPP::Message> notices() const
    {
        QList<XMPP::Message> found;
        for (const Sent &entry : sent) {
            if (!entry.log)
                found.append(entry.message);
        }
        return found;
    }

    OptionsTree options;
    ChatSessionSettings settings { &options };
    XMPP::Jid own { QStringLiteral("alice@example.org/desk") };
    QSet<QString> rooms;
    int queued = 0;
    bool peerOnline = true;
    bool online = true;
    int encryption = -1;
    int ids = 0;
    QList<Sent> sent;
    QList<XMPP::Message> toEncrypt;
};

// The stanza of a message as the client writes it, read back as XML.
inline QDomElement stanzaOf(const XMPP::Message &message, QDomDocument &doc)
{
    QDomDocument out;
    const QString text = message.toStanza(out, QStringLiteral("jabber:client")).toString();
    doc.setContent(QStringLiteral("<stream xmlns='jabber:client'>") + text + QStringLiteral("</stream>"), true);
    return doc.documentElement().firstChildElement();
}

inline QDomElement childOf(const QDomElement &stanza, const QString &ns, const QString &name)
{
    return stanza.elementsByTagNameNS(ns, name).item(0).toElement();
}

// A stanza as it comes from the server, read as the client reads it.
inline XMPP::Message messageOf(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    XMPP::Message m;
    m.fromStanza(XMPP::Stanza(doc.documentElement(), QStringLiteral("jabber:client")));
    return m;
}
