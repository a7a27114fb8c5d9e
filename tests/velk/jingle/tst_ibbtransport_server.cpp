/*
 * Runs two logged-in clients against a real Prosody server and checks a Jingle session whose bytes
 * travel in-band through that server. The tests build an IbbAccount for alice and one for bob, let
 * each learn the other's caps, and then construct a ServerSession, which makes the offer and has
 * bob accept it. Caps come first because that constructor already initiates. After that a test
 * writes, closes or cuts one side and judges the outcome by the connection's signals, its final
 * state and the stanzas collected in written.
 */
#include "../client/clientaccount.h"
#include "connectingapplication.h"
#include "ibbmanager.h"
#include "jingleibb.h"
#include "jinglepeerrecords.h"
#include "jinglesession.h"
#include "prosodyfixture.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

// A logged-in velk client whose Jingle offers the test application over the in-band
// transport only, with the stanzas it wrote.
struct IbbAccount {
    // The application and the transport are registered before the login, so what the client
    // announces on coming online already covers them. The stanza log is attached before the login
    // too.
    IbbAccount(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user))
    {
        jingle = new Manager(&account.client);
        jingle->registerApplication(new ConnectingApplicationManager(jingle));
        ibb = new IBB::Manager(jingle);
        jingle->registerTransport(ibb);
        keepWrittenStanzas(account.client, jingle, written);
        ok = account.loginWithResource(QStringLiteral("kivora"));
    }

    void learnCapsOf(const IbbAccount &other)
    {
        learnCaps(account.client, other.account.client, other.account.fullJid());
    }

    // The in-band open requests this client sent through the server.
    QList<QDomElement> sentOpens() const
    {
        // A stanza without an open child yields a null element with an empty namespace, so it
        // drops out here without a separate null check.
        QList<QDomElement> opens;
        for (const QDomElement &e : written) {
            const QDomElement open = e.firstChildElement(QStringLiteral("open"));
            if (e.tagName() == QLatin1String("iq")
                && open.namespaceURI() == QLatin1String("http://jabber.org/protocol/ibb"))
                opens.append(open);
        }
        return opens;
    }

    // Returns the jingle elements without the iq around them, in the order written. value(0) on
    // the result is thus the first one sent with that action, or a null element if there was none.
    QList<QDomElement> sentJingle(const QString &action) const
    {
        QList<QDomElement> found;
        for (const QDomElement &e : written) {
            const QDomElement j = e.firstChildElement(QStringLiteral("jingle"));
            if (!j.isNull() && j.attribute(QStringLiteral("action")) == action)
                found.append(j);
        }
        return found;
    }

    ClientAccount account;
    Manager *jingle = nullptr;
    IBB::Manager *ibb = nullptr;
    QList<QDomElement> written;
    // Stays false unless the login in the constructor succeeds, so tests check it before they use
    // the account.
    bool ok = false;
};

// Alice offers one test content to bob, who accepts.
struct ServerSession {
    // Only starts the exchange: bob's answer arrives later through the event loop, so a caller has
    // to wait for connected() or for a signal. The handler is connected before initiate() so that
    // the offer cannot be missed, and it captures this, so the object must stay where it was
    // built.
    ServerSession(IbbAccount &alice, IbbAccount &bob)
    {
        QObject::connect(bob.jingle, &Manager::incomingSession, bob.jingle, [this](Session *s) {
            incoming = s;
            // An offer without contents leaves bApp null, and connected() then runs into its
            // timeout. The cast relies on the test application being the only one an IbbAccount
            // registers.
            if (!s->contentList().isEmpty())
                bApp = static_cast<TestApplication *>(s->contentList().first());
            s->accept();
        });
        session = alice.jingle->newSession(bob.account.fullJid());
        aApp = static_cast<TestApplication *>(session->newContent(testApplicationNS));
        session->addContent(aApp);
        session->initiate();
    }

    // Waits up to 10 seconds for both ends to be open. The pointers are tested first because bApp
    // is set only when the offer arrives and a connection may not exist yet.
    bool connected() const
    {
        return KivoraTest::waitUntil(
            [this]() {
                return aApp && bApp && aApp->connection && bApp->connection && aApp->connection->isOpen()
                    && bApp->connection->isOpen();
            },
            10000);
    }

    // These pointers turn null by themselves when the objects are deleted, which lets a test see
    // that a session is gone.
    QPointer<Session> session;
    QPointer<Session> incoming;
    QPointer<TestApplication> aApp;
    QPointer<TestApplication> bApp;
};

// Gathers the bytes over several reads, since they arrive in blocks. After 20 seconds it returns
// what it has, so the result can be shorter than expected, and it can be longer if more came in;
// comparing the whole array catches both.
QByteArray readUntil(const Connection::Ptr &c, qsizetype expected)
{
    QByteArray got;
    (void)KivoraTest::waitUntil(
        [&]() {
            got += c->readAll();
            return got.size() >= expected;
        },
        20000);
    return got;
}

} // namespace

class IbbTransportServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    // One server is shared by the tests of this class, while the accounts are made anew in each of
    // them.
    ProsodyFixture server;

private slots:
    // start() hands back an error text, and an empty one means the server is running.
    void initTestCase() { QCOMPARE(server.start(), QString()); }

    void bytesCrossTheServerBothWays()
    {
        IbbAccount alice(*server, QStringLiteral("alice"));
        IbbAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        ServerSession s(alice, bob);
        QVERIFY(s.connected());

        // With blocks of at most 65535 bytes this takes at least five: four carry 262140 bytes and
        // 37860 remain. The shifted term changes the pattern from one run of 256 bytes to the next
        // (index 0 gives 0, index 256 gives 1), so lost or swapped blocks show up in the
        // comparison.
        QByteArray there(300000, Qt::Uninitialized);
        for (qsizetype i = 0; i < there.size(); ++i)
            there[i] = char((i * 131) ^ (i >> 8));
        const QByteArray back(5000, 'k');
        // write() has to accept the whole buffer in one call, although it is larger than a block.
        QCOMPARE(s.aApp->connection->write(there), qint64(there.size()));
        QCOMPARE(s.bApp->connection->write(back), qint64(back.size()));
        QCOMPARE(readUntil(s.bApp->connection, there.size()), there);
        QCOMPARE(readUntil(s.aApp->connection, back.size()), back);

        // Only the initiator opens, once, with what was negotiated.
        const QDomElement offer = alice.sentJingle(QStringLiteral("session-initiate"))
                                      .value(0)
                                      .firstChildElement(QStringLiteral("content"))
                                      .firstChildElement(QStringLiteral("transport"));
        QCOMPARE(offer.namespaceURI(), IBB::transportNS);
        const QString sid = offer.attribute(QStringLiteral("sid"));
        // The 32 lowercase hex digits stand for 16 bytes. The open request below must carry this
        // same sid, since it ties the stream to the negotiated transport.
        QVERIFY2(QRegularExpression(QStringLiteral("^ibb_[0-9a-f]{32}$")).match(sid).hasMatch(), qPrintable(sid));
        QCOMPARE(offer.attribute(QStringLiteral("block-size")), QStringLiteral("65535"));
        const QList<QDomElement> opens = alice.sentOpens();
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens.first().attribute(QStringLiteral("sid")), sid);
        QCOMPARE(opens.first().attribute(QStringLiteral("block-size")), QStringLiteral("65535"));
        QCOMPARE(opens.first().attribute(QStringLiteral("stanza")), QStringLiteral("iq"));
        QVERIFY(bob.sentOpens().isEmpty());

        QSignalSpy bEnded(s.incoming.data(), &Session::terminated);
        s.session->terminate(Reason::Success);
        QVERIFY(bEnded.wait(10000));
    }

    void refusedOpenFailsTheContent()
    {
        IbbAccount alice(*server, QStringLiteral("alice"));
        IbbAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        // Bob's Jingle never sees the stream, and his client refuses it soon.
        bob.account.client.ibbManager()->setIncomingClaimer(nullptr, {});
        bob.account.client.ibbManager()->setIncomingHoldTime(10);
        ServerSession s(alice, bob);
        // There is no wait for connected() here, as the refused stream never opens. The spy is set
        // up at once, before the event loop can deliver the end of the session.
        QSignalSpy aEnded(s.session.data(), &Session::terminated);
        QVERIFY(aEnded.wait(10000));
        QCOMPARE(alice.sentOpens().size(), 1);
        // The refusal is reported to bob as a content-remove with the reason failed-transport. It
        // was the only content, so the session ends with it.
        const QDomElement removal = alice.sentJingle(QStringLiteral("content-remove")).value(0);
        QVERIFY(!removal.firstChildElement(QStringLiteral("reason"))
                     .firstChildElement(QStringLiteral("failed-transport"))
                     .isNull());
        // Bob's session may go a little later than alice's, so its deletion is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(!s.incoming, 10000);
    }

    void earlyCloseEndsThePeersConnection()
    {
        IbbAccount alice(*server, QStringLiteral("alice"));
        IbbAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        ServerSession s(alice, bob);
        QVERIFY(s.connected());

        // Holds a shared pointer of its own, so the connection can still be examined after the
        // session or the application has let go of it.
        const Connection::Ptr receiving = s.bApp->connection;
        QSignalSpy closed(receiving.data(), &ByteStream::connectionClosed);
        QSignalSpy disconnected(receiving.data(), &Connection::disconnected);
        s.aApp->connection->write(QByteArray(10000, 'x'));
        // The close follows the write directly, so the size check below shows that bytes already
        // written still arrive before the end of the stream.
        s.aApp->connection->close();
        QByteArray got;
        QVERIFY(KivoraTest::waitUntil(
            [&]() {
                // Reading comes before the check, so data that arrived together with the close is
                // still picked up in the last round.
                got += receiving->readAll();
                return closed.count() > 0;
            },
            10000));
        QCOMPARE(got.size(), 10000);
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!receiving->isOpen());
        QCOMPARE(qSharedPointerCast<IBB::Connection>(receiving)->state(), State::Finished);
    }

    void undeliveredBlockEndsTheSendersConnection()
    {
        IbbAccount alice(*server, QStringLiteral("alice"));
        IbbAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        ServerSession s(alice, bob);
        QVERIFY(s.connected());

        // Bob goes away: once the server has ended his session (no hibernation for a
        // stream closed properly), it refuses what is sent to him.
        QSignalSpy bobClosed(bob.account.stream, &XMPP::Stream::delayedCloseFinished);
        // Either signal ends the wait, whether the close completes normally or the connection
        // drops first. Both spies must exist before close() is called.
        QSignalSpy bobDropped(bob.account.stream, &XMPP::Stream::connectionClosed);
        bob.account.stream->close();
        QVERIFY(KivoraTest::waitUntil([&] { return !bobClosed.isEmpty() || !bobDropped.isEmpty(); }, 10000));
        // Alice writes only after bob's stream has ended; a block sent earlier could still reach
        // him and be acknowledged.
        bob.account.client.close();
        const Connection::Ptr sending = s.aApp->connection;
        QSignalSpy error(sending.data(), &ByteStream::error);
        QSignalSpy closed(sending.data(), &ByteStream::connectionClosed);
        sending->write(QByteArray(20000, 'y'));
        QVERIFY(closed.wait(10000));
        // Counted after connectionClosed, so the failure must have been reported by then, and only
        // once.
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamFailure));
        QVERIFY(!sending->isOpen());
        QCOMPARE(qSharedPointerCast<IBB::Connection>(sending)->state(), State::Finished);
    }
};

KIVORA_TEST(IbbTransportServerTest)
#include "tst_ibbtransport_server.moc"
