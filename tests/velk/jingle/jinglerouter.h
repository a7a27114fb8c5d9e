#pragma once

#include "client.h"
#include "jinglemanager.h"
#include "jinglepeerrecords.h"
#include "loopbacktransport.h"
#include "stream.h"
#include "testapplication.h"

#include <QtCore/QList>
#include <QtCore/QQueue>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace KivoraTest {

inline const QString loopbackNS = QStringLiteral("urn:kivora:test:jingle-loopback:0");
// A second transport, ranked below the first.
inline const QString loopback2NS = QStringLiteral("urn:kivora:test:jingle-loopback:2");

// An in-memory stream whose written stanzas a router carries to another client.
class RouterStream : public XMPP::Stream {
    Q_OBJECT
public:
    QDomDocument &doc() const override { return m_doc; }
    QString baseNS() const override { return QStringLiteral("jabber:client"); }
    bool stanzaAvailable() const override { return !incoming.isEmpty(); }
    XMPP::Stanza read() override { return incoming.isEmpty() ? XMPP::Stanza() : incoming.dequeue(); }
    void write(const XMPP::Stanza &stanza) override
    {
        const QDomElement copy = stanza.element().cloneNode(true).toElement();
        sent.append(copy);
        emit wrote(copy);
    }

    void deliver(const QDomElement &e)
    {
        incoming.enqueue(createStanza(m_doc.importNode(e, true).toElement()));
        emit readyRead();
    }

    // Every stanza this side wrote, in order.
    QList<QDomElement> sent;

signals:
    void wrote(const QDomElement &e);

private:
    mutable QDomDocument m_doc;
    QQueue<XMPP::Stanza> incoming;
};

// A started session with a Jingle manager, the test application and one loopback transport.
struct RoutedClient {
    explicit RoutedClient(
        const QString &user, const QString &resource = QStringLiteral("kivora"), bool secondTransport = false)
    {
        client.setStream(&stream);
        client.start(QStringLiteral("example.org"), user, QStringLiteral("pw"), resource);
        jingle = new XMPP::Jingle::Manager(&client);
        apps = new TestApplicationManager(jingle);
        jingle->registerApplication(apps);
        transport = new LoopbackTransportManager(loopbackNS, XMPP::Jingle::TransportFeatures(0x082A), jingle);
        jingle->registerTransport(transport);
        if (secondTransport)
            jingle->registerTransport(
                new LoopbackTransportManager(loopback2NS, XMPP::Jingle::TransportFeatures(0x0828), jingle));
    }

    // Makes this side know what the other advertises, as its presence would have told.
    void learnCapsOf(const RoutedClient &other) { learnCaps(client, other.client, other.client.jid()); }

    // The jingle requests this side sent, by action, in order.
    QStringList sentActions() const
    {
        QStringList actions;
        for (const QDomElement &e : stream.sent) {
            const QDomElement jingle = e.firstChildElement(QStringLiteral("jingle"));
            if (e.attribute(QStringLiteral("type")) == QLatin1String("set") && !jingle.isNull())
                actions.append(jingle.attribute(QStringLiteral("action")));
        }
        return actions;
    }

    QList<QDomElement> sentJingle(const QString &action) const
    {
        QList<QDomElement> found;
        for (const QDomElement &e : stream.sent) {
            const QDomElement jingle = e.firstChildElement(QStringLiteral("jingle"));
            if (!jingle.isNull() && jingle.attribute(QStringLiteral("action")) == action)
                found.append(jingle);
        }
        return found;
    }

    RouterStream stream;
    XMPP::Client client;
    XMPP::Jingle::Manager *jingle = nullptr;
    TestApplicationManager *apps = nullptr;
    LoopbackTransportManager *transport = nullptr;
};

// Carries stanzas between the clients by full JID on the next event-loop turn, stamping
// "from"; it counts the requests in flight of each side to catch a second one sent early.
class JingleRouter : public QObject {
    Q_OBJECT
public:
    void add(RoutedClient *c)
    {
        clients.append(c);
        connect(&c->stream, &RouterStream::wrote, this, [this, c](const QDomElement &e) { route(c, e); });
    }

    // The greatest number of jingle requests one side had unanswered at once.
    int maxInFlight = 0;
    // Stanzas in these ids are not delivered (a peer that has vanished).
    bool dropAll = false;

private:
    void route(RoutedClient *from, QDomElement e)
    {
        e.setAttribute(QStringLiteral("from"), from->client.jid().full());
        const QString to = e.attribute(QStringLiteral("to"));
        const QString key = from->client.jid().full();
        const bool request = e.attribute(QStringLiteral("type")) == QLatin1String("set")
            && !e.firstChildElement(QStringLiteral("jingle")).isNull();
        if (request) {
            inFlight[key].insert(e.attribute(QStringLiteral("id")));
            maxInFlight = qMax(maxInFlight, int(inFlight[key].size()));
        }
        for (RoutedClient *target : std::as_const(clients)) {
            if (target->client.jid().full() != to)
                continue;
            const QString type = e.attribute(QStringLiteral("type"));
            if (type == QLatin1String("result") || type == QLatin1String("error"))
                inFlight[to].remove(e.attribute(QStringLiteral("id")));
            if (dropAll)
                return;
            QTimer::singleShot(0, this, [target, e]() { target->stream.deliver(e); });
            return;
        }
    }

    QList<RoutedClient *> clients;
    QHash<QString, QSet<QString>> inFlight;
};

} // namespace KivoraTest
