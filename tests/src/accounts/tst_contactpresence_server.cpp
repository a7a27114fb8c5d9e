/*
 * Drives accounts that are logged in to a Prosody server run by the fixture and checks what
 * incoming presence does to their contact entries and popups. The presence comes from a second
 * account, a scripted peer or a scripted gateway component. It arrives asynchronously, so the
 * cases poll for a state with a timeout before they compare details. The server is started once
 * for all cases, while the contact list is renewed for each.
 */
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "prosodyserver.h"
#include "scriptedcomponent.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "userlistitem.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

// The server's configuration and the gateway's login both use this pair, so the two places have to
// agree.
const QString presenceGatewayName = QStringLiteral("gw");
const QString presenceGatewaySecret = QStringLiteral("gw-secret");

// A gateway that tells the user about its own presence and its users'.
const char *const presenceGatewayScript = R"(
@peer.command("presence")
def presence(args):
    xmpp.send_presence(pfrom=args["from"], pto=args["to"], ptype=args.get("type") or None)
    return {}
)";

// Gives nullptr for a null item as well as for an unknown resource name, so it can be polled while
// the contact or its resource has yet to appear.
const ContactResource *resourceOf(const UserListItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    for (const ContactResource &resource : item->userResourceList()) {
        if (resource.name() == name)
            return &resource;
    }
    return nullptr;
}

} // namespace

// What the presence of contacts does to their entries in an account online on a private
// prosody: errors, the client software a resource runs, and a gateway's burst of users.
class ContactPresenceServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;

private slots:
    void initTestCase()
    {
        // The component is registered before the server starts. start() returns its error as text,
        // so the comparison prints the reason when it fails.
        fixture.server()->addExternalComponent(presenceGatewayName, presenceGatewaySecret);
        QCOMPARE(fixture.start(), QString());
    }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void presenceErrorShowsTheContactOfflineWithItsText()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("err")));
        QVERIFY(alice);
        XMPP::Jid palJid;
        // Fills in palJid. The contact is checked to be available before the error is sent, so the
        // offline state seen later is a change made by the error.
        auto pal = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("errpal"), QStringLiteral("peer"), QString(), &palJid);
        QVERIFY(pal);
        QVERIFY(alice->find(palJid)->isAvailable());
        // Addressed to the full JID, so the server delivers it to this very session. The stanza
        // carries both a condition and a text; the case looks for the text.
        QVERIFY(pal->call(QStringLiteral("send_raw"),
            { { "xml",
                QStringLiteral("<presence xmlns='jabber:client' type='error' to='%1'><error type='cancel'>"
                               "<remote-server-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                               "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>Kivora cannot reach it</text>"
                               "</error></presence>")
                    .arg(alice->client()->jid().full()) } }));
        // Looks the contact up anew on each poll and waits for the error text, which then allows
        // the availability to be checked without another wait.
        QVERIFY(KivoraTest::waitUntil([&] { return !alice->find(palJid)->presenceError().isEmpty(); }, 10000));
        const UserListItem *item = alice->find(palJid);
        QVERIFY2(
            item->presenceError().contains(QLatin1String("Kivora cannot reach it")), qPrintable(item->presenceError()));
        QVERIFY(!item->isAvailable());
        // The contact coming back clears it.
        QVERIFY(
            pal->call(QStringLiteral("send_raw"), { { "xml", QStringLiteral("<presence xmlns='jabber:client'/>") } }));
        // Waiting for the contact to be available is enough: the same presence must have emptied
        // the error text by then.
        QVERIFY(KivoraTest::waitUntil([&] { return alice->find(palJid)->isAvailable(); }, 10000));
        QVERIFY(alice->find(palJid)->presenceError().isEmpty());
    }

    // The first pair learns the program's capabilities from the disco answer after the
    // presence; the second finds them known at the presence.
    void resourcesNameTheClientTheyRun()
    {
        // Each round makes a new pair of accounts and expects the same results; only the way the
        // capabilities become known differs.
        for (int round = 0; round < 2; ++round) {
            // Named copies: a lambda may not capture a structured binding before C++20.
            const auto pair = fixture.freshPair(QStringLiteral("sw"), QStringLiteral("sb"));
            KivAccount *const alice = pair.first;
            KivAccount *const bob = pair.second;
            QVERIFY(alice && bob);
            QVERIFY(KivoraTest::subscribePresence(alice, bob));
            const QString bobResource = bob->client()->resource();
            QVERIFY(KivoraTest::waitUntil(
                [&] {
                    const ContactResource *r = resourceOf(alice->find(XMPP::Jid(bob->jid().bare())), bobResource);
                    // A listed resource is not enough, as its client name may be filled in later
                    // than the presence itself. The wait therefore ends only when the name
                    // matches.
                    return r && r->clientName() == bob->client()->clientName();
                },
                10000));
            // Fetched again after the wait, whose success also means that the result is not null.
            const ContactResource *r = resourceOf(alice->find(XMPP::Jid(bob->jid().bare())), bobResource);
            QCOMPARE(r->clientName(), bob->client()->clientName());
            QCOMPARE(r->clientVersion(), bob->client()->clientVersion());
            // The operating system depends on the machine running the test, so this and the
            // composed version text are only required to be there.
            QVERIFY(!r->clientOS().isEmpty());
            QVERIFY(!r->versionString().isEmpty());

            // The own session's resource runs this program.
            const ContactResource *own
                = resourceOf(alice->firstContactMatching(alice->jid()), alice->client()->resource());
            QVERIFY(own);
            QCOMPARE(own->clientName(), alice->client()->clientName());
            QCOMPARE(own->clientVersion(), alice->client()->clientVersion());
        }
    }

    // The order of the steps matters: one user comes online alone, then the gateway, then two more
    // users, and last the first user leaves. The popup count is checked or reset between the
    // stages, so each count belongs to its own stage.
    void gatewayUsersArrivingTogetherRaiseNoPopups()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("gw")));
        QVERIFY(alice);
        KivoraTest::ScriptedComponent gateway(*fixture.server());
        QVERIFY(gateway.start(presenceGatewayName, presenceGatewaySecret, QString::fromLatin1(presenceGatewayScript)));
        const QString domain = gateway.jid();
        const QStringList users
            = { QStringLiteral("u1@") + domain, QStringLiteral("u2@") + domain, QStringLiteral("u3@") + domain };
        // Gateways and their users are in the roster.
        const QStringList entries = QStringList(users) << domain;
        for (const QString &entry : entries)
            alice->dj_add(XMPP::Jid(entry), QString(), {}, false);
        // Holds the presence back until all four entries, three users and the gateway's domain,
        // are listed as roster contacts.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                for (const QString &entry : entries) {
                    const UserListItem *item = alice->find(XMPP::Jid(entry));
                    if (!item || !item->inList())
                        return false;
                }
                return true;
            },
            10000));
        // Popups for contacts coming online have to be allowed explicitly here. The spy is created
        // afterwards, so it records just what the steps below cause.
        alice->enableNotifyOnline();
        QSignalSpy popups(alice, &KivAccount::popupRequested);
        const QString me = alice->client()->jid().full();
        // Sends from the resource "gw" of the given address to this session. Without a type the
        // script passes None, which makes it an available presence. The result tells whether the
        // call was answered.
        const auto presence = [&](const QString &from, const QString &type = QString()) {
            const QString full = from + QStringLiteral("/gw");
            return gateway.call(QStringLiteral("presence"), { { "from", full }, { "to", me }, { "type", type } })
                .has_value();
        };
        const auto online = [&](const QString &user) {
            return KivoraTest::waitUntil([&] { return alice->find(XMPP::Jid(user))->isAvailable(); }, 10000);
        };

        // Alone, a user coming online is announced.
        QVERIFY(presence(users.at(0)));
        QVERIFY(online(users.at(0)));
        QCOMPARE(popups.count(), 1);
        // takeFirst() also empties the spy, so the next count of 1 is the gateway's popup alone.
        QCOMPARE(popups.takeFirst().at(0).toInt(), 1);

        // The gateway comes up, announced itself, and reports its users: held back.
        QVERIFY(presence(domain));
        QVERIFY(online(domain));
        QCOMPARE(popups.count(), 1);
        QCOMPARE(popups.first().at(1).value<XMPP::Jid>().bare(), domain);
        // From here on the expected number is 0, for the two arrivals as well as for the departure
        // below.
        popups.clear();
        QVERIFY(presence(users.at(1)));
        QVERIFY(presence(users.at(2)));
        QVERIFY(online(users.at(1)));
        QVERIFY(online(users.at(2)));
        QVERIFY(presence(users.at(0), QStringLiteral("unavailable")));
        // An early count of 0 would prove nothing. Each of the three changes has been seen in the
        // contact list before the popups are counted.
        QVERIFY(KivoraTest::waitUntil([&] { return !alice->find(XMPP::Jid(users.at(0)))->isAvailable(); }, 10000));
        QCOMPARE(popups.count(), 0);
    }
};

KIVORA_TEST(ContactPresenceServerTest)
#include "tst_contactpresence_server.moc"
