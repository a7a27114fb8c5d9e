#include "fakedns.h"
#include "loginsession.h"

#include <prosodyfixture.h>
#include <testregistry.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

using namespace XMPP;

namespace {

const QHostAddress loopback(QHostAddress::LocalHost);

// Relays every connection made to one port of 127.0.0.1 to another.
class PortForwarder : public QObject {
    Q_OBJECT
public:
    PortForwarder(quint16 listenPort, quint16 targetPort)
        : m_targetPort(targetPort)
    {
        m_server.listen(loopback, listenPort);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                relay(client);
        });
    }

    bool isListening() const { return m_server.isListening(); }
    int connections = 0;

private:
    void relay(QTcpSocket *client)
    {
        ++connections;
        auto *up = new QTcpSocket(client);
        connect(client, &QIODevice::readyRead, up, [client, up]() { up->write(client->readAll()); });
        connect(up, &QIODevice::readyRead, client, [client, up]() { client->write(up->readAll()); });
        connect(up, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, up, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        up->connectToHost(loopback, m_targetPort);
    }

    quint16 m_targetPort;
    QTcpServer m_server;
};

// A scripted XEP-0025 polling gateway on 127.0.0.1: one TCP connection to the XMPP
// server per session, each POST's data relayed to it, and whatever the server sent
// returned in the answer. A poll is held briefly for the server's reply, so a login
// does not wait for poll intervals.
class PollingGateway : public QObject {
    Q_OBJECT
public:
    explicit PollingGateway(quint16 xmppPort)
        : m_xmppPort(xmppPort)
    {
        m_server.listen(loopback, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                accept(s);
        });
    }

    ~PollingGateway() override { qDeleteAll(m_sessions); }

    quint16 port() const { return m_server.serverPort(); }

    // Cuts every session's connection to the XMPP server, as if the server went away.
    void dropServerConnections()
    {
        for (Session *session : std::as_const(m_sessions)) {
            session->upstream->disconnect(this);
            session->upstream->abort();
            session->upstreamClosed = true;
            if (session->waiting)
                session->answerTimer.start(0);
        }
    }

    QStringList requestLines;
    int sessionsOpened = 0;
    // Requests whose key did not hash to the key before it.
    int keyFaults = 0;

private:
    static const int holdMs = 250;
    static const int quietMs = 20;

    struct Session {
        QByteArray id;
        QTcpSocket *upstream = nullptr;
        QByteArray downstream;
        QByteArray lastKey;
        bool upstreamClosed = false;
        QPointer<QTcpSocket> waiting;
        QTimer answerTimer;

        ~Session()
        {
            upstream->disconnect();
            delete upstream;
        }
    };

    void accept(QTcpSocket *s)
    {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        auto buffer = QSharedPointer<QByteArray>::create();
        connect(s, &QIODevice::readyRead, this, [this, s, buffer]() {
            *buffer += s->readAll();
            const int end = int(buffer->indexOf("\r\n\r\n"));
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            int length = -1;
            for (const QByteArray &line : head.split('\n')) {
                const QByteArray trimmed = line.trimmed();
                if (trimmed.toLower().startsWith("content-length:"))
                    length = trimmed.mid(15).trimmed().toInt();
            }
            if (length < 0) {
                s->write("HTTP/1.1 411 Length Required\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
                return;
            }
            if (buffer->size() < end + 4 + length)
                return;
            s->disconnect(this);
            requestLines += QString::fromLatin1(head.left(head.indexOf("\r\n")));
            handle(s, buffer->mid(end + 4, length));
        });
    }

    void handle(QTcpSocket *s, const QByteArray &body)
    {
        const int comma = int(body.indexOf(','));
        const QList<QByteArray> fields = body.left(comma).split(';');
        const QByteArray id = fields.value(0);
        const QByteArray key = fields.value(1);
        const QByteArray newKey = fields.value(2);
        if (comma < 0 || key.isEmpty()) {
            reply(s, "-2:0", QByteArray());
            return;
        }

        Session *session = nullptr;
        if (id == "0") {
            session = open();
        } else {
            session = m_sessions.value(id);
            if (!session) {
                reply(s, "-2:0", QByteArray());
                return;
            }
            if (QCryptographicHash::hash(key, QCryptographicHash::Sha1).toBase64() != session->lastKey) {
                ++keyFaults;
                reply(s, "-3:0", QByteArray());
                return;
            }
        }
        session->lastKey = newKey.isEmpty() ? key : newKey;

        if (session->waiting)
            answer(session);
        const QByteArray data = body.mid(comma + 1);
        if (!data.isEmpty() && !session->upstreamClosed)
            session->upstream->write(data);
        session->waiting = s;
        const bool haveSomething = !session->downstream.isEmpty() || session->upstreamClosed;
        session->answerTimer.start(id == "0" ? 0 : haveSomething ? quietMs : holdMs);
    }

    Session *open()
    {
        auto *session = new Session;
        const int n = ++sessionsOpened;
        session->id = QByteArray::number(n) + ":" + QByteArray::number(7000 + n);
        session->answerTimer.setSingleShot(true);
        connect(&session->answerTimer, &QTimer::timeout, this, [this, session]() { answer(session); });
        session->upstream = new QTcpSocket;
        connect(session->upstream, &QIODevice::readyRead, this, [session]() {
            session->downstream += session->upstream->readAll();
            if (session->waiting)
                session->answerTimer.start(quietMs);
        });
        connect(session->upstream, &QTcpSocket::disconnected, this, [session]() {
            session->upstreamClosed = true;
            if (session->waiting)
                session->answerTimer.start(0);
        });
        session->upstream->connectToHost(loopback, m_xmppPort);
        m_sessions.insert(session->id, session);
        return session;
    }

    void answer(Session *session)
    {
        session->answerTimer.stop();
        QTcpSocket *s = session->waiting;
        session->waiting = nullptr;
        if (!s)
            return;
        const QByteArray body = session->downstream;
        session->downstream.clear();
        // Once the server has gone and everything it said was delivered, the session is over.
        reply(s, session->upstreamClosed && body.isEmpty() ? QByteArray("0:0") : session->id, body);
    }

    static void reply(QTcpSocket *s, const QByteArray &id, const QByteArray &body)
    {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: ID=" + id
            + "; expires=-1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
            + body);
        s->disconnectFromHost();
    }

    quint16 m_xmppPort;
    QTcpServer m_server;
    QHash<QByteArray, Session *> m_sessions;
};

QList<QByteArray> srvQueries()
{
    QList<QByteArray> names;
    const auto queries = FakeDns::queries();
    for (const auto &query : queries)
        if (query.second == 33 && !names.contains(query.first))
            names += query.first;
    return names;
}

} // namespace

class TestConnectorServer : public QObject {
    Q_OBJECT
private:
    QCA::Initializer m_init;
    // Default configuration: TLS required.
    KivoraTest::ProsodyFixture server;
    // Accepts logins without TLS, for the polling gateway.
    KivoraTest::ProsodyFixture plainServer;

    static Jid jidOf(const KivoraTest::ProsodyServer &s, const QString &user)
    {
        return Jid(user, s.domain(), QStringLiteral("kivora"));
    }

    static QString passwordOf(const KivoraTest::ProsodyServer &s, const QString &user)
    {
        return s.account(user).password;
    }

    QByteArray srvName(const QByteArray &service) const
    {
        return "_" + service + "._tcp." + server->domain().toLatin1() + ".";
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(server.start(), QString());
        plainServer->setConfigOption(QStringLiteral("c2s_require_encryption"), QStringLiteral("false"));
        QCOMPARE(plainServer.start(), QString());
    }

    void init() { FakeDns::reset(); }

    void findsServerThroughSrvRecord_data()
    {
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<bool>("directTls");
        QTest::newRow("xmpp-client, starttls") << QByteArray("xmpp-client") << false;
        QTest::newRow("xmpps-client, direct tls") << QByteArray("xmpps-client") << true;
    }

    void findsServerThroughSrvRecord()
    {
        QFETCH(QByteArray, service);
        QFETCH(bool, directTls);
        const quint16 port = directTls ? server->directTlsPort() : server->c2sPort();
        FakeDns::addSrv(srvName(service), "xmpp.srv.test", port, 0, 0);
        FakeDns::addAddress("xmpp.srv.test", loopback);

        LoginSession alice(*server, passwordOf(*server, QStringLiteral("alice")));
        alice.connector.setManualHost(QString(), 0);
        QVERIFY(alice.login(jidOf(*server, QStringLiteral("alice"))));

        QCOMPARE(srvQueries(), (QList<QByteArray> { srvName("xmpps-client"), srvName("xmpp-client") }));
        QCOMPARE(alice.connector.host(), QStringLiteral("xmpp.srv.test"));
        QCOMPARE(alice.connector.peerPort(), port);
        QCOMPARE(alice.connector.useSSL(), directTls);
        QCOMPARE(alice.sent(QStringLiteral("<starttls")), !directTls);
        // The certificate names the domain, not the SRV target.
        QCOMPARE(alice.handshakes, 1);
        QVERIFY(alice.certificateMatched);
        QCOMPARE(alice.stream->jid().domain(), server->domain());
    }

    void fallsBackToDomainWithoutSrvRecord_data()
    {
        QTest::addColumn<bool>("legacySsl");
        QTest::newRow("starttls on 5222") << false;
        QTest::newRow("legacy ssl on 5223") << true;
    }

    void fallsBackToDomainWithoutSrvRecord()
    {
        QFETCH(bool, legacySsl);
        // Without an SRV record the connector uses the standard port, so it must be ours.
        const quint16 standardPort = legacySsl ? 5223 : 5222;
        PortForwarder forwarder(standardPort, legacySsl ? server->directTlsPort() : server->c2sPort());
        if (!forwarder.isListening())
            QSKIP(qPrintable(QStringLiteral("port %1 of 127.0.0.1 is in use").arg(standardPort)));
        FakeDns::addAddress(server->domain().toLatin1(), loopback);

        LoginSession alice(*server, passwordOf(*server, QStringLiteral("alice")));
        alice.connector.setManualHost(QString(), 0);
        alice.connector.setLegacySsl(legacySsl);
        QVERIFY(alice.login(jidOf(*server, QStringLiteral("alice"))));

        const QList<QByteArray> expected = legacySsl
            ? QList<QByteArray> { srvName("xmpp-client") }
            : QList<QByteArray> { srvName("xmpps-client"), srvName("xmpp-client") };
        QCOMPARE(srvQueries(), expected);
        QCOMPARE(forwarder.connections, 1);
        QCOMPARE(alice.connector.peerPort(), standardPort);
        QCOMPARE(alice.connector.useSSL(), legacySsl);
        QCOMPARE(alice.handshakes, 1);
        QVERIFY(alice.certificateMatched);
    }

    void loginWithoutTlsNeedsServerConsent_data()
    {
        QTest::addColumn<bool>("tlsRequired");
        QTest::newRow("server requires tls") << true;
        QTest::newRow("server allows plain streams") << false;
    }

    void loginWithoutTlsNeedsServerConsent()
    {
        QFETCH(bool, tlsRequired);
        const KivoraTest::ProsodyServer &target = tlsRequired ? *server : *plainServer;
        LoginSession alice(target, passwordOf(target, QStringLiteral("alice")), LoginSession::Security::None);
        QCOMPARE(alice.login(jidOf(target, QStringLiteral("alice")), 5000), !tlsRequired);
        QVERIFY(!alice.sent(QStringLiteral("<starttls")));
        if (tlsRequired) {
            QCOMPARE(alice.errors, QList<int> { ClientStream::AuthError });
            return;
        }
        // Without TLS the password never leaves in clear: SCRAM, not PLAIN.
        QVERIFY(alice.sent(QStringLiteral("mechanism=\"SCRAM-SHA-1\"")));
    }

    void logsInThroughPollingGateway()
    {
        PollingGateway gateway(plainServer->c2sPort());
        LoginSession alice(
            *plainServer, passwordOf(*plainServer, QStringLiteral("alice")), LoginSession::Security::None);
        AdvancedConnector::Proxy proxy;
        proxy.setHttpPoll(QString(), 0, QUrl(QStringLiteral("http://127.0.0.1:%1/xmpp/poll").arg(gateway.port())));
        proxy.setPollIntervalMs(100);
        alice.connector.setProxy(proxy);
        int syncs = 0;
        QObject::connect(&alice.connector, &AdvancedConnector::httpSyncFinished, [&syncs]() { ++syncs; });

        QVERIFY(alice.login(jidOf(*plainServer, QStringLiteral("alice"))));
        QCOMPARE(gateway.sessionsOpened, 1);
        QCOMPARE(gateway.keyFaults, 0);
        QVERIFY(syncs > 1);
        for (const QString &line : std::as_const(gateway.requestLines))
            QVERIFY2(line.startsWith(QLatin1String("POST /xmpp/poll")), qPrintable(line));
        QVERIFY(!alice.connector.useSSL());
        QVERIFY(!alice.connector.havePeerAddress());
        QVERIFY(alice.sent(QStringLiteral("mechanism=\"SCRAM-SHA-1\"")));

        // Stanzas go both ways; the server's reach the client only when it polls.
        LoginSession bob(*plainServer, passwordOf(*plainServer, QStringLiteral("bob")));
        QVERIFY(bob.login(jidOf(*plainServer, QStringLiteral("bob"))));
        alice.sendPresence();
        bob.sendPresence();
        alice.sendChat(bob.stream->jid(), QStringLiteral("polled out"));
        bob.sendChat(alice.stream->jid(), QStringLiteral("polled in"));
        QVERIFY(QTest::qWaitFor([&]() { return bob.bodies().contains(QStringLiteral("polled out")); }, 5000));
        QVERIFY(QTest::qWaitFor([&]() { return alice.bodies().contains(QStringLiteral("polled in")); }, 5000));
        QCOMPARE(gateway.sessionsOpened, 1);
        QCOMPARE(gateway.keyFaults, 0);
        QVERIFY(alice.errors.isEmpty());
    }

    void gatewayEndingSessionClosesStream()
    {
        PollingGateway gateway(plainServer->c2sPort());
        LoginSession alice(
            *plainServer, passwordOf(*plainServer, QStringLiteral("alice")), LoginSession::Security::None);
        AdvancedConnector::Proxy proxy;
        proxy.setHttpPoll(QString(), 0, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(gateway.port())));
        proxy.setPollIntervalMs(100);
        alice.connector.setProxy(proxy);
        QVERIFY(alice.login(jidOf(*plainServer, QStringLiteral("alice"))));

        // The next poll is answered with the "0:0" session id.
        gateway.dropServerConnections();
        QVERIFY(QTest::qWaitFor([&alice]() { return alice.closed || !alice.errors.isEmpty(); }, 5000));
        QVERIFY(alice.closed);
        QVERIFY(alice.errors.isEmpty());
        QVERIFY(!alice.connector.stream());
    }
};

KIVORA_TEST(TestConnectorServer)
#include "tst_connector_server.moc"
