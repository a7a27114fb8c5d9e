#pragma once

#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "client.h"
#include "discoitem.h"
#include "features.h"
#include "jid.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// What a velk client writes, kept as elements while the context object lives.
inline void keepWrittenStanzas(XMPP::Client &client, QObject *context, QList<QDomElement> &written)
{
    QObject::connect(&client, &XMPP::Client::xmlOutgoing, context, [&written](const QString &text) {
        QDomDocument doc;
        if (doc.setContent(text, true))
            written.append(doc.documentElement());
    });
}

// Makes the client know that the other announces the item, as its presence would have told.
inline void learnAnnouncedItem(XMPP::Client &client, const XMPP::Jid &otherJid, const XMPP::DiscoItem &item)
{
    const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
    XMPP::CapsRegistry::instance()->addEntry(spec, item);
    client.capsManager()->updateCaps(otherJid, spec);
}

// Makes the client know what the other announces.
inline void learnCaps(XMPP::Client &client, const XMPP::Client &other, const XMPP::Jid &otherJid)
{
    learnAnnouncedItem(client, otherJid, other.makeDiscoResult(QStringLiteral("https://kivora.example.org")));
}

// Makes the client know what the other announces, with sha-256 as its only hash function,
// less what is left out, plus what is added.
inline void learnCapsWithSha256Only(XMPP::Client &client, const XMPP::Client &other, const XMPP::Jid &otherJid,
    const QStringList &without = {}, const QStringList &with = {})
{
    XMPP::DiscoItem item = other.makeDiscoResult(QStringLiteral("https://kivora.example.org"));
    QStringList features = with;
    for (const QString &f : item.features().list()) {
        if (without.contains(f))
            continue;
        if (!f.startsWith(QLatin1String("urn:xmpp:hash-function-text-names:")) || f.endsWith(QLatin1String(":sha-256")))
            features.append(f);
    }
    item.setFeatures(XMPP::Features(features));
    learnAnnouncedItem(client, otherJid, item);
}

// The Jingle elements of the written stanzas, of one action or of all.
inline QList<QDomElement> jingleElementsOf(const QList<QDomElement> &written, const QString &action = QString())
{
    QList<QDomElement> found;
    for (const QDomElement &e : written) {
        const QDomElement j = e.firstChildElement(QStringLiteral("jingle"));
        if (j.namespaceURI() == QLatin1String("urn:xmpp:jingle:1")
            && (action.isEmpty() || j.attribute(QStringLiteral("action")) == action))
            found.append(j);
    }
    return found;
}
