/*
 * Runs the client session of an account that is logged in on a private server, and looks at it
 * from outside through a scripted peer with an account of its own. A case logs a fresh user in
 * first, starts a peer where it needs one, lets it ask or send something, and checks what the peer
 * was told or what landed in the account's event queue. The server is started once and shared by
 * the cases, while each of them gets a new contact list.
 */
#include "testregistry.h"

#include "avcall.h"
#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"

#include <QtCore/QJsonArray>
#include <QtNetwork/QHostAddress>
#include <QtTest/QTest>

#include <memory>

namespace {

// Asks an address for its service-discovery information; the answer is its features.
const char *const discoScript = R"(
xmpp.register_plugin("xep_0030")

@peer.command("features")
async def features(args):
    info = await xmpp["xep_0030"].get_info(jid=args["jid"], cached=False, timeout=10)
    return [f for f in info["disco_info"]["features"]]
)";

} // namespace

// What an account's client session announces and how it reads what arrives, with the
// account online on a private prosody and a slixmpp peer on the other side.
class ClientSessionServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;

    // Returns null when the peer can't start, because QVERIFY has no place in a function that
    // returns a value. Callers must check the result before the first call on it.
    std::unique_ptr<KivoraTest::ScriptedPeer> startPeer(const QString &script = QString())
    {
        const KivoraTest::ProsodyServer::Account account
            = fixture.server()->account(fixture.freshUser(QStringLiteral("sp")));
        auto peer = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        if (!peer->start(account.jid() + QStringLiteral("/peer"), account.password, script))
            return nullptr;
        return peer;
    }

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void discoAnswerListsStreamInitiationTransfers()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("disco")));
        QVERIFY(alice);
        QVERIFY(alice->client()->fileTransferManager());
        auto peer = startPeer(QString::fromLatin1(discoScript));
        QVERIFY(peer);
        // The full JID is asked, since a query to the bare one is answered by the server and would
        // not list the features of this client.
        const auto answer = peer->call(QStringLiteral("features"), { { "jid", alice->client()->jid().full() } }, 15000);
        QVERIFY(answer);
        QStringList features;
        for (const QJsonValue &feature : answer->toArray())
            features.append(feature.toString());
        for (const char *wanted :
            { "http://jabber.org/protocol/si", "http://jabber.org/protocol/si/profile/file-transfer",
                "http://jabber.org/protocol/bytestreams", "http://jabber.org/protocol/ibb" })
            QVERIFY2(features.contains(QLatin1String(wanted)), wanted);
        // And what is told is what the capabilities hash was made of.
        QVERIFY(features.contains(QStringLiteral("http://jabber.org/protocol/caps")));
    }

    // With the session's manual offset a delay stamp is shifted by that many hours and
    // kept as local wall-clock time, instead of converted from UTC.
    void delayStampFollowsTheManualTimeZoneOffset()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("zone")));
        QVERIFY(alice);
        // The offset has to be in place before the stamped message arrives. With 3 hours, the
        // 10:00 of the stamp becomes the 13:00 checked below.
        alice->client()->setTimeZoneOffset(true, 3);
        auto peer = startPeer();
        QVERIFY(peer);
        const XMPP::Jid from(peer->jid());
        QVERIFY(peer->call(QStringLiteral("send_raw"),
            { { "xml",
                QStringLiteral("<message xmlns='jabber:client' to='%1' type='normal'><body>Kivora stamp</body>"
                               "<delay xmlns='urn:xmpp:delay' stamp='2020-05-01T10:00:00Z'/></message>")
                    .arg(alice->client()->jid().full()) } }));
        // The call only makes the peer send; the message still has to travel through the server,
        // so the queue is polled until it turns up.
        QVERIFY(KivoraTest::waitUntil([&] { return alice->eventQueue()->count(from, false) > 0; }, 10000));
        auto *event = qobject_cast<MessageEvent *>(alice->eventQueue()->peek(from, false).data());
        QVERIFY(event);
        const QDateTime stamp = event->message().timeStamp();
        // QDateTime compares moments, not how they are expressed, so the time spec, the date and
        // the clock time are checked one by one.
        QCOMPARE(stamp.timeSpec(), Qt::LocalTime);
        QCOMPARE(stamp.date(), QDate(2020, 5, 1));
        QCOMPARE(stamp.time(), QTime(13, 0));
        QVERIFY(event->message().spooled());
    }

    void callsLearnTheAddressOfTheServerConnection()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("addr")));
        QVERIFY(alice);
        // The server runs on this machine, so the account's own end of the connection must be a
        // loopback address too.
        const QHostAddress self = alice->avCallManager()->selfAddress();
        QVERIFY2(self.isLoopback(), qPrintable(self.toString()));
    }
};

KIVORA_TEST(ClientSessionServerTest)
#include "tst_clientsession_server.moc"
