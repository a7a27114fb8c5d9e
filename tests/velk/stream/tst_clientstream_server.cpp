#include "testproxies.h"

#include <advancedconnector.h>
#include <bytestream.h>
#include <clientstream.h>
#include <prosodyserver.h>
#include <qcatlshandler.h>
#include <testregistry.h>

#include <QtCrypto>
#include <QtNetwork/QAbstractSocket>
#include <QtTest/QtTest>

using namespace XMPP;

namespace {

// One account's connection as the application builds it: connector, TLS with the
// XMPP certificate check, and the stream, answering its requests like the account does.
struct Session
{
    AdvancedConnector connector;
    QCA::TLS *tls;
    QCATLSHandler *handler;
    ClientStream *stream;
    QString password;
    QList<int> errors;
    QList<int> warnings;
    QList<Stanza> received;
    QStringList outgoingXml;
    QStringList console;
    bool authenticated = false;
    bool closed = false;
    bool certificateMatched = false;
    int handshakes = 0;

    Session(const KivoraTest::ProsodyServer &server, const QString &pass, bool directTls = false)
        : password(pass)
    {
        connector.setManualHost(server.host(), directTls ? server.directTlsPort() : server.c2sPort());
        connector.setLegacySsl(directTls);
        tls = new QCA::TLS;
        handler = new QCATLSHandler(tls);
        handler->enableXmppCertificateCheck(true);
        stream = new ClientStream(&connector, handler);
        stream->setAllowPlain(ClientStream::NoAllowPlain);
        QObject::connect(handler, &QCATLSHandler::tlsHandshaken, handler, [this]() {
            ++handshakes;
            certificateMatched = handler->certMatchesHostname();
            // The test is the owner: it accepts only a certificate naming the domain.
            if (certificateMatched)
                handler->continueAfterHandshake();
        });
        QObject::connect(stream, &ClientStream::needAuthParams, stream, [this](bool user, bool pass, bool) {
            if (user)
                stream->setUsername(stream->jid().node());
            if (pass)
                stream->setPassword(password);
            stream->continueAfterParams();
        });
        QObject::connect(stream, &ClientStream::warning, stream, [this](int w) {
            warnings += w;
            stream->continueAfterWarning();
        });
        QObject::connect(stream, &ClientStream::authenticated, stream, [this]() { authenticated = true; });
        QObject::connect(stream, &Stream::error, stream, [this](int e) { errors += e; });
        QObject::connect(stream, &Stream::connectionClosed, stream, [this]() { closed = true; });
        QObject::connect(stream, &ClientStream::outgoingXml, stream, [this](const QString &t) {
            outgoingXml += t;
            console += QStringLiteral("C: ") + t;
        });
        QObject::connect(stream, &ClientStream::incomingXml, stream,
                         [this](const QString &t) { console += QStringLiteral("S: ") + t; });
        QObject::connect(stream, &Stream::readyRead, stream, [this]() {
            while (stream->stanzaAvailable())
                received += stream->read();
        });
    }

    ~Session()
    {
        delete stream;
        delete tls;
    }

    bool login(const Jid &jid)
    {
        authenticated = false;
        stream->connectToServer(jid, true);
        const bool settled = QTest::qWaitFor([this]() { return authenticated || !errors.isEmpty(); }, 15000);
        if (!settled || !authenticated) {
            qWarning() << "login failed; errors" << errors << "condition" << stream->errorCondition()
                       << "connector" << connector.errorCode() << "handshakes" << handshakes
                       << "certificate matched" << certificateMatched;
            for (const QString &line : console)
                qWarning("%s", qPrintable(line.left(300)));
        }
        return authenticated;
    }

    void sendChat(const Jid &to, const QString &body)
    {
        Stanza s = stream->createStanza(Stanza::Message, to, QStringLiteral("chat"));
        QDomElement b = stream->doc().createElementNS(QStringLiteral("jabber:client"), QStringLiteral("body"));
        b.appendChild(stream->doc().createTextNode(body));
        s.appendChild(b);
        stream->write(s);
    }

    void sendPresence()
    {
        stream->write(stream->createStanza(Stanza::Presence, Jid()));
    }

    QStringList bodies() const
    {
        QStringList out;
        for (const Stanza &s : received)
            if (s.kind() == Stanza::Message)
                out += s.element().firstChildElement(QStringLiteral("body")).text();
        return out;
    }
};

} // namespace

class TestClientStreamServer : public QObject
{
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
        Session alice(*server, server->account(QStringLiteral("alice")).password, directTls);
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
        TestProxy proxy{TestProxy::Kind(kind)};
        Session alice(*server, server->account(QStringLiteral("alice")).password);
        AdvancedConnector::Proxy p;
        if (kind == TestProxy::HttpConnect)
            p.setHttpConnect(QStringLiteral("127.0.0.1"), proxy.port());
        else
            p.setSocks(QStringLiteral("127.0.0.1"), proxy.port());
        alice.connector.setProxy(p);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QCOMPARE(proxy.targets, QStringList{server->host() + QLatin1Char(':') + QString::number(server->c2sPort())});
        QVERIFY(alice.certificateMatched);
    }

    void noDecisionNoLogin()
    {
        Session alice(*server, server->account(QStringLiteral("alice")).password);
        QObject::disconnect(alice.handler, &QCATLSHandler::tlsHandshaken, nullptr, nullptr);
        int handshakes = 0;
        QObject::connect(alice.handler, &QCATLSHandler::tlsHandshaken, [&handshakes]() { ++handshakes; });
        alice.stream->connectToServer(jidOf(QStringLiteral("alice")), true);
        QVERIFY(QTest::qWaitFor([&handshakes]() { return handshakes > 0; }, 10000));
        QTest::qWait(300);
        QVERIFY(!alice.authenticated);
        QVERIFY(alice.errors.isEmpty());
    }

    void wrongPasswordIsNotAuthorized()
    {
        Session alice(*server, QStringLiteral("not the password"));
        QVERIFY(!alice.login(jidOf(QStringLiteral("alice"))));
        QCOMPARE(alice.errors, QList<int>{ClientStream::AuthError});
        QCOMPARE(alice.stream->errorCondition(), int(ClientStream::AuthNotAuthorized));
    }

    void declinedCredentialsAbortAuthentication()
    {
        Session alice(*server, QString());
        QObject::disconnect(alice.stream, &ClientStream::needAuthParams, nullptr, nullptr);
        QObject::connect(alice.stream, &ClientStream::needAuthParams, alice.stream, [&alice]() {
            alice.stream->abortAuthentication();
            alice.stream->continueAfterParams();
        });
        QVERIFY(!alice.login(jidOf(QStringLiteral("alice"))));
        QCOMPARE(alice.errors, QList<int>{ClientStream::AuthError});
        QCOMPARE(alice.stream->errorCondition(), int(ClientStream::AuthGeneric));
    }

    void stanzasFlowBothWays()
    {
        Session alice(*server, server->account(QStringLiteral("alice")).password);
        Session bob(*server, server->account(QStringLiteral("bob")).password);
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
        Session alice(*server, server->account(QStringLiteral("alice")).password);
        alice.stream->setKeepAliveInterval(100);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        int written = 0;
        ByteStream *bs = alice.connector.stream();
        QVERIFY(bs);
        QObject::connect(bs, &QIODevice::bytesWritten, [&written](qint64 n) { written += int(n); });
        QTest::qWait(550);
        // Every keep-alive is one newline inside a TLS record: several records went out.
        QVERIFY2(written > 0, "no keep-alive bytes were written");
        alice.stream->setKeepAliveInterval(0);
        written = 0;
        QTest::qWait(300);
        QCOMPARE(written, 0);
    }

    void serverAcknowledgesRequestedStanzas()
    {
        Session alice(*server, server->account(QStringLiteral("alice")).password);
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
        Session alice(*server, server->account(QStringLiteral("alice")).password);
        Session bob(*server, server->account(QStringLiteral("bob")).password);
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
        QTest::qWait(200);

        // The account reconnects; the stream resumes instead of binding anew.
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(QTest::qWaitFor([&]() { return bob.bodies().size() >= count; }, 10000));
        QTest::qWait(500);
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
