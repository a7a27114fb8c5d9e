#include "loginsession.h"
#include "testproxies.h"

#include <bytestream.h>
#include <faultyrelay.h>
#include <prosodyfixture.h>
#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QSet>
#include <QtNetwork/QAbstractSocket>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace XMPP;
using KivoraTest::FaultyRelay;

namespace {

QStringList numbered(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("n%1").arg(i);
    return out;
}

// Connects again whenever the connection drops, as an account does. A new session
// may take a new resource, so that it never pushes the old one out before the server
// has read all of it.
void reconnectOnDrop(LoginSession &session, const Jid &jid, bool newResource = false)
{
    auto attempt = std::make_shared<int>(0);
    const auto again = [&session, jid, newResource, attempt]() {
        const Jid next = newResource ? jid.withResource(jid.resource() + QString::number(++*attempt)) : jid;
        QTimer::singleShot(0, session.stream, [&session, next]() { session.stream->connectToServer(next, true); });
    };
    QObject::connect(session.stream, &Stream::connectionClosed, session.stream, again);
    QObject::connect(session.stream, &Stream::error, session.stream, [again](int code) {
        if (code == ClientStream::ConnectionError)
            again();
    });
}

} // namespace

class TestClientStreamServer : public QObject {
    Q_OBJECT
private:
    QCA::Initializer m_init;
    KivoraTest::ProsodyFixture server;

    Jid jidOf(const QString &user, const QString &resource = QStringLiteral("kivora")) const
    {
        return Jid(user, server->domain(), resource);
    }

private slots:
    void initTestCase()
    {
        // Thousands of messages flow here; archiving them makes the server crawl.
        server->setConfigOption(QStringLiteral("default_archive_policy"), QStringLiteral("false"));
        // A cut session keeps what arrives for it while it waits to be resumed.
        server->setConfigOption(QStringLiteral("smacks_max_queue_size"), QStringLiteral("5000"));
        QCOMPARE(server.start(), QString());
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
        // A keep-alive handed to TLS just before may still reach the socket; at the old
        // interval this time would have sent about three more.
        const int before = records;
        KivoraTest::expectNothingFor(300);
        QVERIFY2(records - before <= 1, qPrintable(QStringLiteral("%1 records after").arg(records - before)));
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
        // What the stream still has to say goes nowhere, without a write to the dead socket.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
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

    // The relay ends the connection right after handing the client a read full of
    // messages: whatever the stream counted as received must reach its owner.
    void resumptionLosesNoMessages()
    {
        LoginSession bob(*server, server->account(QStringLiteral("bob")).password);
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        const int count = 1000;
        // Roughly what one message costs on the wire, and a login on a new connection.
        const qint64 messageBytes = 130;
        const qint64 loginBytes = 6000;
        for (int run = 0; run < 20; ++run) {
            FaultyRelay relay;
            QVERIFY(relay.listen(server->host(), server->c2sPort()));
            LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
            alice.connector.setManualHost(relay.host(), relay.port());
            alice.stream->setStreamManagementEnabled(true);
            const Jid aliceJid = jidOf(QStringLiteral("alice"), QStringLiteral("run%1").arg(run));
            QVERIFY(alice.login(aliceJid));
            QVERIFY(KivoraTest::waitUntil([&]() { return alice.stream->streamManagementActive(); }));
            reconnectOnDrop(alice, aliceJid);

            // Cuts near message 300 and 700, each run at another place in the bytes (in
            // the middle of a TLS record too), by reset and by orderly close.
            const auto mode = run % 2 ? FaultyRelay::CloseConnection : FaultyRelay::ResetConnection;
            const qint64 jitter = (run * 797) % 2000;
            int cuts = 0;
            QObject::connect(&relay, &FaultyRelay::connectionsCut, &relay, [&]() {
                if (++cuts == 1)
                    relay.cutAfter(FaultyRelay::ToClient, loginBytes + 400 * messageBytes + jitter, mode);
            });
            relay.cutAfter(FaultyRelay::ToClient, 300 * messageBytes + jitter, mode);

            const Jid to = alice.stream->jid();
            for (const QString &body : numbered(count))
                bob.sendChat(to, body);
            bob.sendChat(to, QStringLiteral("end"));
            QVERIFY2(KivoraTest::waitUntil([&]() { return alice.bodies().contains(QStringLiteral("end")); }, 20000),
                qPrintable(QStringLiteral("run %1: %2 messages came").arg(run).arg(alice.received.size())));
            QCOMPARE(cuts, 2);
            QCOMPARE(alice.bodies(), numbered(count) << QStringLiteral("end"));
        }
    }

    // The sender writes without waiting while the relay cuts its connection twice.
    void writesThroughOutagesArriveOrAreReported_data()
    {
        QTest::addColumn<bool>("streamManagement");
        QTest::newRow("with stream management") << true;
        QTest::newRow("without stream management") << false;
    }

    void writesThroughOutagesArriveOrAreReported()
    {
        QFETCH(bool, streamManagement);
        FaultyRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        // Prosody parses a resumed stream on from where it stopped reading the connection
        // that stream replaces: a stanza it had read only in part, as a busy server does,
        // would swallow or break what follows. So the server reads all that a cut
        // connection carried before the session resumes.
        relay.setServerHearsCuts(streamManagement);
        LoginSession bob(*server, server->account(QStringLiteral("bob")).password);
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        alice.connector.setManualHost(relay.host(), relay.port());
        alice.stream->setStreamManagementEnabled(streamManagement);
        const Jid aliceJid = jidOf(QStringLiteral("alice"));
        QVERIFY(alice.login(aliceJid));
        if (streamManagement)
            QVERIFY(KivoraTest::waitUntil([&]() { return alice.stream->streamManagementActive(); }));
        reconnectOnDrop(alice, aliceJid, !streamManagement);
        QStringList notSent;
        QObject::connect(alice.stream, &ClientStream::stanzasNotSent, alice.stream, [&](const QList<Stanza> &stanzas) {
            for (const Stanza &s : stanzas)
                notSent += s.element().firstChildElement(QStringLiteral("body")).text();
        });

        const int count = 1000;
        const QStringList all = numbered(count);
        const Jid to = bob.stream->jid();
        int next = 0;
        QTimer sender;
        QObject::connect(&sender, &QTimer::timeout, &sender, [&]() {
            for (int i = 0; i < 5 && next < count; ++i, ++next) {
                // On a loaded machine the first reconnection can outlast 400 messages; a cut
                // before it is back would find no connection to cut.
                if (next == 700 && relay.connectionCount() < 2)
                    return;
                if (next == 300 || next == 700)
                    relay.cut();
                alice.sendChat(to, all.at(next));
            }
            if (next == count)
                sender.stop();
        });
        sender.start(1);
        QVERIFY(KivoraTest::waitUntil([&]() { return next == count; }, 20000));
        // The second reconnection may still be under way on a loaded machine.
        QVERIFY(KivoraTest::waitUntil([&]() { return relay.connectionCount() >= 3; }, 20000));
        // A cut that lands while the session is still resuming costs one more connection;
        // what counts is that every message arrives once, in order.
        if (streamManagement)
            QVERIFY(relay.connectionCount() <= 4);
        else
            QCOMPARE(relay.connectionCount(), 3);

        if (streamManagement) {
            QVERIFY2(KivoraTest::waitUntil([&]() { return bob.bodies().size() >= count; }, 20000),
                qPrintable(QStringLiteral("%1 arrived, %2 reported, %3 connections")
                               .arg(bob.bodies().size())
                               .arg(notSent.size())
                               .arg(relay.connectionCount())));
            KivoraTest::expectNothingFor(100);
            QCOMPARE(bob.bodies(), all);
            QVERIFY(notSent.isEmpty());
        } else {
            // Every message arrived once, in order, or its sender was told. Told are all
            // that the server had not shown it read when the connection went, so some
            // of those may have arrived too.
            const auto covered = [&]() {
                QSet<QString> together(notSent.cbegin(), notSent.cend());
                const QStringList arrived = bob.bodies();
                together.unite(QSet<QString>(arrived.cbegin(), arrived.cend()));
                return together.size() >= count;
            };
            QVERIFY2(KivoraTest::waitUntil(covered, 20000),
                qPrintable(QStringLiteral("%1 arrived, %2 reported").arg(bob.bodies().size()).arg(notSent.size())));
            KivoraTest::expectNothingFor(100);
            QVERIFY(!notSent.isEmpty());
            const QStringList arrived = bob.bodies();
            QCOMPARE(QSet<QString>(arrived.cbegin(), arrived.cend()).size(), arrived.size());
            int last = -1;
            for (const QString &body : arrived) {
                const int at = int(all.indexOf(body));
                QVERIFY2(at > last, qPrintable(body));
                last = at;
            }
            for (const QString &body : std::as_const(notSent))
                QVERIFY2(all.contains(body), qPrintable(body));
        }
    }

    // The server ends a resumable session's stream with an error: what it never handled
    // is reported at once, and the next login starts a new session.
    void streamErrorEndsTheManagedSession()
    {
        LoginSession bob(*server, server->account(QStringLiteral("bob")).password);
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        alice.stream->setStreamManagementEnabled(true);
        // Asks for an acknowledgement as soon as the server falls quiet.
        alice.stream->setPingInterval(60000, 50);
        const Jid aliceJid = jidOf(QStringLiteral("alice"));
        QVERIFY(alice.login(aliceJid));
        QVERIFY(KivoraTest::waitUntil([&]() { return alice.stream->streamManagementActive(); }));
        int acked = 0;
        QObject::connect(alice.stream, &ClientStream::stanzasAcked, alice.stream, [&acked](int n) { acked += n; });
        QStringList notSent;
        QObject::connect(alice.stream, &ClientStream::stanzasNotSent, alice.stream, [&](const QList<Stanza> &stanzas) {
            for (const Stanza &s : stanzas)
                notSent += s.element().firstChildElement(QStringLiteral("body")).text();
        });
        const Jid to = bob.stream->jid();
        alice.sendChat(to, QStringLiteral("first"));
        QVERIFY(KivoraTest::waitUntil([&]() { return acked == 1; }));

        // No XML: the server ends the stream there and reads nothing after it.
        alice.stream->writeDirect(QStringLiteral("<<"));
        alice.sendChat(to, QStringLiteral("second"));
        alice.sendChat(to, QStringLiteral("third"));
        QVERIFY(KivoraTest::waitUntil([&]() { return !alice.errors.isEmpty(); }));
        QCOMPARE(alice.errors, QList<int> { ClientStream::StreamConditionError });
        QCOMPARE(alice.stream->errorCondition(), int(ClientStream::StreamInvalidXml));
        QVERIFY(KivoraTest::waitUntil([&]() { return notSent.size() >= 2; }));
        QCOMPARE(notSent, (QStringList { QStringLiteral("second"), QStringLiteral("third") }));

        alice.errors.clear();
        QVERIFY(alice.login(aliceJid));
        QVERIFY(!alice.sent(QStringLiteral("<resume ")));
        alice.sendChat(to, QStringLiteral("fourth"));
        QVERIFY(KivoraTest::waitUntil([&]() { return bob.bodies().size() >= 2; }));
        KivoraTest::expectNothingFor(100);
        QCOMPARE(bob.bodies(), (QStringList { QStringLiteral("first"), QStringLiteral("fourth") }));
        QCOMPARE(notSent, (QStringList { QStringLiteral("second"), QStringLiteral("third") }));
    }

    void loginAfterLogoutStartsAFreshSession()
    {
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        alice.stream->setStreamManagementEnabled(true);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(KivoraTest::waitUntil([&]() { return alice.stream->streamManagementActive(); }));
        QSignalSpy closed(alice.stream, &Stream::delayedCloseFinished);
        alice.stream->close();
        QVERIFY(closed.wait(5000));
        // The session ended with the logout: there is nothing to resume.
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        QVERIFY(alice.errors.isEmpty());
        QVERIFY(!alice.sent(QStringLiteral("<resume ")));
    }

    void silentServerIsNoticed_data()
    {
        QTest::addColumn<bool>("streamManagement");
        QTest::newRow("with stream management") << true;
        QTest::newRow("without stream management") << false;
    }

    void silentServerIsNoticed()
    {
        QFETCH(bool, streamManagement);
        FaultyRelay relay;
        QVERIFY(relay.listen(server->host(), server->c2sPort()));
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        alice.connector.setManualHost(relay.host(), relay.port());
        alice.stream->setStreamManagementEnabled(streamManagement);
        alice.stream->setPingInterval(100);
        alice.stream->setPingTimeout(200);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        if (streamManagement)
            QVERIFY(KivoraTest::waitUntil([&]() { return alice.stream->streamManagementActive(); }));

        relay.freeze();
        if (streamManagement) {
            // The session moves to a new connection by itself.
            QVERIFY(KivoraTest::waitUntil([&]() { return alice.warnings.contains(ClientStream::WarningResuming); }));
            QVERIFY(KivoraTest::waitUntil([&]() { return alice.stream->isActive(); }, 10000));
            QCOMPARE(relay.connectionCount(), 2);
            QVERIFY(alice.errors.isEmpty());
            QVERIFY(alice.sent(QStringLiteral("<r ")));
            QVERIFY(alice.sent(QStringLiteral("<resume ")));
        } else {
            QVERIFY(KivoraTest::waitUntil([&]() { return !alice.errors.isEmpty(); }));
            QCOMPARE(alice.errors, QList<int> { ClientStream::StreamConditionError });
            QCOMPARE(alice.stream->errorCondition(), int(ClientStream::StreamConnectionTimeout));
            QVERIFY(alice.sent(QStringLiteral("urn:xmpp:ping")));
            QVERIFY(!alice.stream->isActive());
        }
    }

    void quietLiveServerIsNotDropped_data()
    {
        QTest::addColumn<bool>("streamManagement");
        QTest::newRow("with stream management") << true;
        QTest::newRow("without stream management") << false;
    }

    void quietLiveServerIsNotDropped()
    {
        QFETCH(bool, streamManagement);
        LoginSession alice(*server, server->account(QStringLiteral("alice")).password);
        alice.stream->setStreamManagementEnabled(streamManagement);
        alice.stream->setPingInterval(50);
        alice.stream->setPingTimeout(100);
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));
        const QString question = streamManagement ? QStringLiteral("<r ") : QStringLiteral("urn:xmpp:ping");
        QVERIFY(KivoraTest::waitUntil([&]() { return alice.outgoingXml.filter(question).size() >= 3; }));
        QVERIFY(alice.stream->isActive());
        QVERIFY(alice.errors.isEmpty());
        QVERIFY(alice.warnings.isEmpty());
        QVERIFY(!alice.closed);
        // The server's answers to the stream's own pings are not the owner's stanzas.
        QVERIFY(alice.received.isEmpty());
    }
};

KIVORA_TEST(TestClientStreamServer)
#include "tst_clientstream_server.moc"
