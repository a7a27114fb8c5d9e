#include "testregistry.h"

#include "capsmanager.h"
#include "capsregistry.h"
#include "client.h"
#include "kivaccount.h"
#include "prosodyserver.h"
#include "room.h"
#include "rooms.h"
#include "scriptedcomponent.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "xmppfeatures.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <memory>

namespace {

const QString roomsName = QStringLiteral("bulkrooms");
const QString roomsSecret = QStringLiteral("bulkrooms-secret");
// About 10 MB: 100,000 features and a form of 100,000 fields.
const int bulkFeatures = 100000;
const int bulkFields = 100000;

QString bulkScript()
{
    return qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/src/accounts/bigcaps.py");
}

struct Announcement {
    QString key;
    QString ver;
    int bytes = 0;
};

bool asksFor(const QJsonObject &asked, const QString &key, const KivAccount *by)
{
    return asked.value(QLatin1String("node")).toString() == key
        && asked.value(QLatin1String("from")).toString() == by->client()->jid().full();
}

Announcement makeCaps(KivoraTest::ScriptedProcess &peer, int features, int fields)
{
    const std::optional<QJsonValue> made
        = peer.call(QStringLiteral("caps"), { { "features", features }, { "fields", fields } }, 60000);
    if (!made)
        return {};
    const QJsonObject o = made->toObject();
    return { o.value(QLatin1String("node")).toString() + QLatin1Char('#') + o.value(QLatin1String("ver")).toString(),
        o.value(QLatin1String("ver")).toString(), o.value(QLatin1String("bytes")).toInt() };
}

// The peer's report of the account's query for key; other queries (the room's own
// information, say, or the server's own for its personal-event notices) are passed over.
std::optional<QJsonObject> queryFor(KivoraTest::ScriptedProcess &peer, const QString &key, const KivAccount *by)
{
    std::optional<QJsonObject> asked;
    while ((asked = peer.waitForEvent(QStringLiteral("asked"), 10000)) && !asksFor(*asked, key, by)) { }
    return asked;
}

} // namespace

// A peer's capabilities answer of 10 MB, hashed right, against an account on a private
// prosody: a contact's and a room occupant's are read past within the stream's bound for
// them and not kept, the resource keeps the caps it announced before, and a stranger's
// announcement makes the account ask nothing. The figures of turns and memory are
// bench_capsbounds's.
class CapsBoundsServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;

    // The answer is read past (the query ends, the key is refused), and the cache holds
    // nothing of it.
    void expectReadPast(KivAccount *alice, const Announcement &big, int entriesBefore)
    {
        XMPP::CapsManager *caps = alice->client()->capsManager();
        QVERIFY(KivoraTest::waitUntil([&] { return caps->isRefused(big.key); }, 120000));
        const XMPP::CapsRegistry *registry = XMPP::CapsRegistry::instance();
        QVERIFY(!registry->hasEntry(big.key));
        QCOMPARE(registry->entryCount(), entriesBefore);
        QVERIFY(registry->totalBytes() <= XMPP::CapsRegistry::DefaultMaxBytes);
    }

private slots:
    void initTestCase()
    {
        fixture.server()->addExternalComponent(roomsName, roomsSecret);
        // Prosody's own bounds would stop the answer before it reaches the account.
        fixture.server()->setConfigOption(QStringLiteral("c2s_stanza_size_limit"), QStringLiteral("32 * 1024 * 1024"));
        fixture.server()->setConfigOption(
            QStringLiteral("component_stanza_size_limit"), QStringLiteral("32 * 1024 * 1024"));
        QCOMPARE(fixture.start(), QString());
    }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void contactsLargeAnswerIsReadPastAndTheEarlierCapsStay()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("capsa")));
        QVERIFY(alice);
        XMPP::Jid palJid;
        auto pal = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("capspal"), QStringLiteral("bulk"), bulkScript(), &palJid);
        QVERIFY(pal);
        const XMPP::Jid palResource(pal->jid());
        XMPP::CapsManager *caps = alice->client()->capsManager();

        // A small answer first: that is what the contact keeps.
        const Announcement small = makeCaps(*pal, 10, 0);
        QVERIFY(!small.ver.isEmpty());
        QVERIFY(pal->call(QStringLiteral("announce"), { { "ver", small.ver } }));
        QVERIFY(queryFor(*pal, small.key, alice));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return caps->features(palResource).test(QStringLiteral("urn:kivora:feature:000009")); }, 10000));
        const int entries = XMPP::CapsRegistry::instance()->entryCount();

        const Announcement big = makeCaps(*pal, bulkFeatures, bulkFields);
        QVERIFY2(big.bytes > 9 * 1000 * 1000, qPrintable(QString::number(big.bytes)));
        QVERIFY(pal->call(QStringLiteral("announce"), { { "ver", big.ver } }));
        QVERIFY(queryFor(*pal, big.key, alice));
        expectReadPast(alice, big, entries);
        QCOMPARE(caps->capsSpecOf(palResource).version(), small.ver);
        QVERIFY(caps->features(palResource).test(QStringLiteral("urn:kivora:feature:000009")));

        // Announced again, it is not asked for again; the session is still up.
        QVERIFY(pal->call(QStringLiteral("announce"), { { "ver", big.ver } }));
        QVERIFY(pal->call(QStringLiteral("ping"), { { "to", alice->client()->jid().full() } }, 30000));
        for (const KivoraTest::ScriptedProcess::Event &event : pal->pendingEvents())
            QVERIFY2(!asksFor(event.data, big.key, alice), qPrintable(QJsonDocument(event.data).toJson()));
        QVERIFY(alice->isAvailable());
    }

    void strangersAnnouncementIsNotAskedAbout()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("capsb")));
        QVERIFY(alice);
        const KivoraTest::ProsodyServer::Account account
            = fixture.server()->account(fixture.freshUser(QStringLiteral("capsstranger")));
        KivoraTest::ScriptedPeer stranger(*fixture.server());
        QVERIFY(stranger.start(account.jid() + QStringLiteral("/bulk"), account.password, bulkScript()));
        const Announcement big = makeCaps(stranger, bulkFeatures, bulkFields);
        QVERIFY(!big.ver.isEmpty());
        const int entries = XMPP::CapsRegistry::instance()->entryCount();

        const QString to = alice->client()->jid().full();
        QVERIFY(stranger.call(QStringLiteral("announce"), { { "ver", big.ver }, { "to", to } }));
        // The ping comes after the presence: once answered, the presence was seen.
        QVERIFY(stranger.call(QStringLiteral("ping"), { { "to", to } }, 30000));
        for (const KivoraTest::ScriptedProcess::Event &event : stranger.pendingEvents())
            QVERIFY2(!asksFor(event.data, big.key, alice), qPrintable(QJsonDocument(event.data).toJson()));
        QVERIFY(!alice->client()->capsManager()->hasCapsSpec(XMPP::Jid(stranger.jid())));
        QCOMPARE(XMPP::CapsRegistry::instance()->entryCount(), entries);
    }

    void roomOccupantsLargeAnswerIsReadPast()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("capsc")));
        QVERIFY(alice);
        KivoraTest::ScriptedComponent rooms(*fixture.server());
        QVERIFY(rooms.start(roomsName, roomsSecret, bulkScript()));
        const XMPP::Jid room(QStringLiteral("hall@") + rooms.jid());
        QVERIFY(alice->groupChatJoin(room.domain(), room.node(), QStringLiteral("Ann"), QString(), true));
        QVERIFY(rooms.waitForEvent(QStringLiteral("joined"), 10000));
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const Room *model = alice->rooms()->find(room);
                return model && model->joinState() == Room::Joined;
            },
            10000));
        const Announcement big = makeCaps(rooms, bulkFeatures, bulkFields);
        QVERIFY(!big.ver.isEmpty());
        const int entries = XMPP::CapsRegistry::instance()->entryCount();

        const QString occupant = room.withResource(QStringLiteral("Bulk")).full();
        QVERIFY(rooms.call(QStringLiteral("announce"),
            { { "ver", big.ver }, { "from", occupant }, { "to", alice->client()->jid().full() },
                { "extra",
                    QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'>"
                                   "<item affiliation='none' role='participant'/></x>") } }));
        const std::optional<QJsonObject> asked = queryFor(rooms, big.key, alice);
        QVERIFY(asked);
        QCOMPARE(asked->value(QLatin1String("to")).toString(), occupant);
        expectReadPast(alice, big, entries);
        QVERIFY(alice->isAvailable());
    }
};

KIVORA_TEST(CapsBoundsServerTest)
#include "tst_capsbounds_server.moc"
