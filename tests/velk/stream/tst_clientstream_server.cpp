#include "loginsession.h"
#include "testproxies.h"

#include <bytestream.h>
#include <testregistry.h>
#include <testwait.h>

#include <QtNetwork/QAbstractSocket>

using namespace XMPP;

class TestClientStreamServer : public QObject {
    Q_OBJECT
private:
    QCA::Initializer m_init;
    KivoraTest::ProsodyServer *server = nullptr;

    Jid jidOf(const QString &user, const QString &resource = QStringLiteral("kivora")) const
    {
        return Jid(user, server->domain(), resource);
    }

private slots:
    void initTestCase()
    {
        server = new KivoraTest::ProsodyServer;
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        delete server;
        server = nullptr;
    }

    void startTlsScramBindAuthenticates_data()
    {
        QTest::addColumn<bool>("directTls");
        QTest::newRow("starttls") << false;
        QTest::newRow("direct tls") << true;
    }

    void startTlsScramBindAuthenticates()
    {
        QFETCH(bool, directTls);
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password,
            directTls ? LoginSession::Security::DirectTls : LoginSession::Security::StartTls);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QCOMPARE(alice.handshakes, 1);
        QVERIFY(alice.certificateMatched);
        QCOMPARE(alice.stream->jid().bare(), QStringLiteral("alice@") + server->domain());
        QVERIFY(!alice.stream->jid().resource().isEmpty());
        QVERIFY(alice.warnings.isEmpty());
        // The SASL exchange reached the console only with its payload blanked.
        bool sawAuth = false;
        for (const QString &line : alice.outgoingXml) {
            if (line.contains(QLatin1String("<auth "))) {
                sawAuth = true;
                QVERIFY(line.contains(QLatin1String("[redacted]")));
            }
            QVERIFY(!line.contains(QLatin1String("<response")) || line.contains(QLatin1String("[redacted]")));
        }
        QVERIFY(sawAuth);
    }

    void logsInThroughProxy_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("http connect") << int(TestProxy::HttpConnect);
        QTest::newRow("socks5") << int(TestProxy::Socks5);
    }

    void logsInThroughProxy()
    {
        QFETCH(int, kind);
        TestProxy proxy { TestProxy::Kind(kind) };
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        AdvancedConnector::Proxy p;
        if (kind == TestProxy::HttpConnect)
            p.setHttpConnect(QStringLiteral("127.0.0.1"), proxy.port());
        else
            p.setSocks(QStringLiteral("127.0.0.1"), proxy.port());
        alice.connector.setProxy(p);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QCOMPARE(proxy.targets, QStringList { server->host() + QLatin1Char(':') + QString::number(server->c2sPort()) });
        QVERIFY(alice.certificateMatched);
    }

    void noDecisionNoLogin()
    {
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        QObject::disconnect(alice.handler, &QCATLSHandler::tlsHandshaken, nullptr, nullptr);
        int handshakes = 0;
        QObject::connect(alice.handler, &QCATLSHandler::tlsHandshaken, [&handshakes]() { ++handshakes; });
        alice.stream->connectToServer(jidOf(QStringLiteral("alice")), true);
        QVERIFY(QTest::qWaitFor([&handshakes]() { return handshakes > 0; }, 10000));
        KivoraTest::expectNothingFor(250);
        QVERIFY(!alice.authenticated);
        QVERIFY(alice.errors.isEmpty());
    }

    void wrongPasswordIsNotAuthorized()
    {
        LoginSession alice(*server, QStringLiteral("not the password"));
        QVERIFY(!alice.login(jidOf(QStringLiteral("alice"))));
        QCOMPARE(alice.errors, QList<int> { ClientStream::AuthError });
        QCOMPARE(alice.stream->errorCondition(), int(ClientStream::AuthNotAuthorized));
    }

    void declinedCredentialsAbortAuthentication()
    {
        LoginSession alice(*server, QString());
        QObject::disconnect(alice.stream, &ClientStream::needAuthParams, nullptr, nullptr);
        QObject::connect(alice.stream, &ClientStream::needAuthParams, alice.stream, [&alice]() {
            alice.stream->abortAuthentication();
            alice.stream->continueAfterParams();
        });
        QVERIFY(!alice.login(jidOf(QStringLiteral("alice"))));
        QCOMPARE(alice.errors, QList<int> { ClientStream::AuthError });
        QCOMPARE(alice.stream->errorCondition(), int(ClientStream::AuthGeneric));
    }

    void stanzasFlowBothWays()
    {
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        LoginSession bob(*server, server->account(QStringLiteral("bob")).password);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        alice.sendPresence();
        bob.sendPresence();
        alice.sendChat(bob.stream->jid(), QStringLiteral("hello bob"));
        bob.sendChat(alice.stream->jid(), QStringLiteral("hello alice"));
        QVERIFY(QTest::qWaitFor([&]() { return bob.bodies().contains(QStringLiteral("hello bob")); }, 5000));
        QVERIFY(QTest::qWaitFor([&]() { return alice.bodies().contains(QStringLiteral("hello alice")); }, 5000));
    }

    void keepAliveWhitespaceGoesOutAtInterval()
    {
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        alice.stream->setKeepAliveInterval(100);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        int written = 0;
        int records = 0;
        ByteStream *bs = alice.connector.stream();
        QVERIFY(bs);
        QObject::connect(bs, &QIODevice::bytesWritten, [&](qint64 n) {
            written += int(n);
            ++records;
        });
        // Every keep-alive is one newline inside a TLS record: several records go out.
        QVERIFY2(QTest::qWaitFor([&records]() { return records >= 3; }, 5000), "no keep-alive bytes were written");
        QVERIFY(written > 0);
        alice.stream->setKeepAliveInterval(0);
        written = 0;
        KivoraTest::expectNothingFor(250);
        QCOMPARE(written, 0);
    }

    void serverAcknowledgesRequestedStanzas()
    {
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        alice.stream->setStreamManagementEnabled(true);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(QTest::qWaitFor([&]() { return alice.stream->streamManagementActive(); }, 5000));
        int acked = 0;
        QObject::connect(alice.stream, &ClientStream::stanzasAcked, [&acked](int n) { acked += n; });
        for (int i = 0; i < 8; ++i)
            alice.sendChat(alice.stream->jid(), QStringLiteral("self %1").arg(i));
        // The request leaves ahead of the eighth stanza, so the answer covers seven;
        // only an answered request of ours acknowledges anything.
        QVERIFY(QTest::qWaitFor([&acked]() { return acked >= 7; }, 5000));
        QCOMPARE(acked, 7);
    }

    void resumesAfterDroppedConnection()
    {
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        LoginSession bob(*server, server->account(QStringLiteral("bob")).password);
        alice.stream->setStreamManagementEnabled(true);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        bob.sendPresence();
        QVERIFY(QTest::qWaitFor([&]() { return alice.stream->streamManagementActive(); }, 5000));
        const Jid bobJid = bob.stream->jid();

        const int count = 12;
        for (int i = 0; i < count; ++i)
            alice.sendChat(bobJid, QStringLiteral("m%1").arg(i));
        // Cut the socket under the client before the server's acknowledgements return.
        ByteStream *bs = alice.connector.stream();
        QVERIFY(bs && bs->abstractSocket());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("device not open")));
        bs->abstractSocket()->abort();

        // The account reconnects; the stream resumes instead of binding anew.
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(QTest::qWaitFor([&]() { return bob.bodies().size() >= count; }, 10000));
        // Nothing comes twice.
        KivoraTest::expectNothingFor(250);
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected += QStringLiteral("m%1").arg(i);
        QStringList got = bob.bodies();
        QCOMPARE(got, expected);
        bool resumed = false;
        for (const QString &line : alice.outgoingXml)
            resumed = resumed || line.contains(QLatin1String("<resume "));
        QVERIFY(resumed);
    }
};

KIVORA_TEST(TestClientStreamServer)
#include "tst_clientstream_server.moc"
