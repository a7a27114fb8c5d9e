/*
 * Runs a MiniClient through a recording relay against two local Prosody servers, one without TLS
 * and one with it. Each row checks whether the user was asked, whether the session came up and
 * whether an auth element crossed in readable form. The servers are started once and shared by the
 * rows, while relay, prompt and client are made anew for each. Because the relay sees the bytes on
 * the wire, a log-in inside TLS leaves no "<auth" in its record.
 */
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
// after the account, whose definition it needs
#include "dialogfixture.h"
#include "jid.h"
#include "miniclient.h"
#include "prosodyserver.h"
#include "serversession.h"
#include "testwait.h"

#include <QtCrypto>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Relays one client to the server and keeps what the client sent.
class RecordingRelay : public QObject {
public:
    // Takes any free loopback port, so port() is meaningful only after this returned true. The
    // lambda copies the target, since it runs later, from the event loop, when the caller's
    // references may be gone.
    bool listen(const QString &targetHost, quint16 targetPort)
    {
        connect(&listener, &QTcpServer::newConnection, this, [this, targetHost, targetPort] {
            while (QTcpSocket *client = listener.nextPendingConnection()) {
                // As a child of the client socket, the upstream socket is deleted with it; the one
                // deleteLater below therefore clears the pair.
                auto *upstream = new QTcpSocket(client);
                connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
                    const QByteArray data = client->readAll();
                    sent += data;
                    upstream->write(data);
                });
                connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
                connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                // Called before control returns to the event loop, so the connection attempt is
                // under way when the client's first bytes are delivered. The socket buffers what
                // is written while it is still connecting.
                upstream->connectToHost(targetHost, targetPort);
            }
        });
        return listener.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return listener.serverPort(); }

    QByteArray sent;

private:
    QTcpServer listener;
};

} // namespace

// The mini client against a server that offers no TLS: credentials and forms reach it
// only when the user agreed, and the owner always hears how it ended.
class MiniClientServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    KivoraTest::ProsodyServer *plain = nullptr;
    KivoraTest::ProsodyServer *secure = nullptr;

    // The CA is installed only for a server that came up. False from either step makes the
    // caller's QVERIFY stop the set-up.
    bool startServer(KivoraTest::ProsodyServer *server, const QString &caName)
    {
        QString error;
        if (!server->start(&error)) {
            qWarning() << error;
            return false;
        }
        return KivoraTest::installTestCa(*server, caName);
    }

private slots:
    void initTestCase()
    {
        plain = new KivoraTest::ProsodyServer({ QStringLiteral("alice") });
        // Without its tls module the server cannot offer STARTTLS. Encryption must then be
        // optional as well, or the server would turn away clients on the plain stream. Both
        // options have to be set before the start.
        plain->setConfigOption(QStringLiteral("modules_disabled"),
            QStringLiteral("{ \"s2s\", \"s2s_auth_certs\", \"dialback\", \"tls\" }"));
        plain->setConfigOption(QStringLiteral("c2s_require_encryption"), QStringLiteral("false"));
        QVERIFY(startServer(plain, QStringLiteral("miniclient-plain-ca.pem")));
        secure = new KivoraTest::ProsodyServer({ QStringLiteral("alice") });
        QVERIFY(startServer(secure, QStringLiteral("miniclient-secure-ca.pem")));
    }

    void cleanupTestCase()
    {
        MiniClient::setPlainConnectionPrompt(MiniClient::PlainConnectionPrompt());
        // Both pointers begin as null, so this also works after a set-up that stopped early.
        delete plain;
        delete secure;
    }

    // A server with TLS never raises the question.
    void credentialsCrossInClearOnlyWhenTheUserAgrees_data()
    {
        QTest::addColumn<bool>("secureServer");
        QTest::addColumn<bool>("requireTls");
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("authInClear");
        // The user would agree here, yet must not even be asked: the caller's demand for TLS comes
        // first.
        QTest::newRow("TLS required") << false << true << true << true << 0 << false << false;
        QTest::newRow("log-in refused") << false << false << true << false << 1 << false << false;
        QTest::newRow("registration refused") << false << false << false << false << 1 << false << false;
        QTest::newRow("log-in agreed") << false << false << true << true << 1 << true << true;
        // A session without a password comes up but sends no auth element, unlike the agreed
        // log-in above.
        QTest::newRow("registration agreed") << false << false << false << true << 1 << true << false;
        // The prompt would answer no, so this session can come up only if the question is never
        // put.
        QTest::newRow("server with TLS") << true << false << true << false << 0 << true << false;
    }

    void credentialsCrossInClearOnlyWhenTheUserAgrees()
    {
        QFETCH(bool, secureServer);
        QFETCH(bool, requireTls);
        QFETCH(bool, withPassword);
        QFETCH(bool, agree);
        QFETCH(int, asked);
        QFETCH(bool, up);
        QFETCH(bool, authInClear);
        KivoraTest::ProsodyServer *server = secureServer ? secure : plain;
        RecordingRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        QStringList askedFor;
        // The lambda refers to this row's own list, so each row installs its prompt before it
        // starts a session.
        MiniClient::setPlainConnectionPrompt([&askedFor, agree](const QString &domain) {
            askedFor.append(domain);
            return agree;
        });
        BoxAnswerer boxes;
        MiniClient client(nullptr);
        QSignalSpy handshaken(&client, &MiniClient::handshaken);
        QSignalSpy failed(&client, &MiniClient::error);
        const KivoraTest::ProsodyServer::Account alice = server->account(QStringLiteral("alice"));
        // The connection goes to the relay while the JID keeps the server's real domain, the name
        // the prompt is expected to receive.
        client.startSession(XMPP::Jid(alice.user, server->domain(), QStringLiteral("mini")), false, requireTls,
            QStringLiteral("127.0.0.1"), relay.port(), QString(), withPassword ? &alice.password : nullptr);
        // Waits for either outcome; the counts below then require exactly one signal of the
        // expected kind and none of the other.
        QVERIFY(KivoraTest::waitUntil([&] { return !handshaken.isEmpty() || !failed.isEmpty(); }, 20000));

        QCOMPARE(handshaken.count(), up ? 1 : 0);
        QCOMPARE(failed.count(), up ? 0 : 1);
        // Checks number and content together: 0 gives an empty list, 1 a list holding the domain
        // once.
        QCOMPARE(askedFor, QStringList(asked, server->domain()));
        // This box belongs to the TLS-required row alone. A user who has just refused the plain
        // connection is not told the same again.
        QCOMPARE(boxes.saw(QStringLiteral("The server does not support TLS encryption.")), requireTls);
        QCOMPARE(relay.sent.contains("<auth"), authInClear);
        if (up) {
            QVERIFY(client.client()->isActive());
            QCOMPARE(client.isEncrypted(), secureServer);
        }
        client.close();
    }
};

KIVORA_TEST(MiniClientServerTest)
#include "tst_miniclient_server.moc"
