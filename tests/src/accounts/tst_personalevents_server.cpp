/*
 * Starts a server through a shared fixture and checks personal eventing from both ends: our
 * account publishes through its PEPManager, and a scripted peer publishes, retracts or sends raw
 * stanzas. The contact-side tests get an account and a peer from subscribedPeer(), then go through
 * arrives(), which runs one peer command and samples the contact's record when the manager
 * signals. shownValue() turns that record into one string per node for comparing. The fixture
 * serves the whole class, while the contact-side tests ask it for fresh users so that one row's
 * items do not carry over into the next.
 */
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "pepmanager.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serverinfomanager.h"
#include "serversession.h"
#include "testwait.h"
#include "userlistitem.h"

#include "activity.h"
#include "geolocation.h"
#include "mood.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

// The contact's side: publishes and retracts on its own nodes, and sends raw stanzas.
const char peerScript[] = R"(
xmpp.register_plugin("xep_0030")
xmpp.register_plugin("xep_0060")

@peer.command("publish")
async def publish(args):
    await xmpp["xep_0060"].publish(xmpp.boundjid.bare, args["node"], id=args["id"],
                                   payload=ET.fromstring(args["xml"]))
    return {}

@peer.command("retract")
async def retract(args):
    await xmpp["xep_0060"].retract(xmpp.boundjid.bare, args["node"], args["id"], notify=True)
    return {}

@peer.command("send")
def send(args):
    xmpp.send_raw(args["xml"])
    return {}
)";

// What a record shows of one node.
QString shownValue(const UserListItem &item, const QString &node)
{
    if (node.endsWith(QLatin1String("/tune")))
        return item.tune();
    // The null check has to come first: the ": " separator alone would make a cleared mood look
    // non-empty.
    if (node.endsWith(QLatin1String("/mood")))
        return item.mood().isNull() ? QString() : item.mood().typeValue() + QStringLiteral(": ") + item.mood().text();
    if (node.endsWith(QLatin1String("/activity"))) {
        const Activity &a = item.activity();
        // General type, slash, specific type, then the text, as in "relaxing/partying:
        // <i>loud</i>". As with the mood, a null activity must skip the separators to compare
        // equal to an empty string.
        return a.isNull() ? QString()
                          : a.typeValue() + QLatin1Char('/') + a.specificTypeValue() + QStringLiteral(": ") + a.text();
    }
    // There is no null check here; a cleared location is expected to print as nothing but white
    // space, which trimmed() removes.
    if (node.endsWith(QLatin1String("/geoloc")))
        return item.geoLocation().toString().trimmed();
    // A node that matches no branch looks the same as a cleared item, so a data row for a new node
    // needs its own branch above.
    return QString();
}

// The peer is owned and goes away with the Contact, so a test has to keep the Contact in scope for
// as long as it needs the peer. The account is a plain pointer that is not deleted here. A null
// account means that the set-up failed.
struct Contact {
    KivAccount *account = nullptr;
    std::unique_ptr<KivoraTest::ScriptedPeer> peer;
    XMPP::Jid peerJid;
};

} // namespace

// The account's personal-eventing manager on a private prosody.
class PersonalEventsServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };

    // A fresh account of ours and a fresh peer, subscribed to each other's presence.
    Contact subscribedPeer()
    {
        Contact c;
        c.account = fixture.loggedIn(fixture.freshUser(QStringLiteral("pe")));
        if (!c.account)
            return c;
        // The peer grants our request and asks back by itself; we grant its request.
        c.peer = KivoraTest::subscribedScriptedPeer(
            fixture, c.account, QStringLiteral("pp"), QStringLiteral("peer"), peerScript, &c.peerJid);
        // Clearing the account folds both failures into one sign, so callers need to check only
        // c.account before using either member.
        if (!c.peer)
            c.account = nullptr;
        return c;
    }

    // Runs the command on the peer and waits until the account's manager reports the
    // node's news; returns the record's shown value and tooltip as they were right then.
    static bool arrives(Contact &c, const QString &command, const QJsonObject &args, QString *value, QString *tip)
    {
        // The node to wait for is read from the command's own arguments, so each command must
        // carry "node", even "send", whose script side reads nothing but "xml".
        const QString node = args.value(QStringLiteral("node")).toString();
        const XMPP::Jid peerJid = c.peerJid;
        bool seen = false;
        auto look = [&](const XMPP::Jid &jid, const QString &itemNode) {
            // Signals for other nodes or senders are passed over, so an item credited to the wrong
            // contact ends in a timeout. The comparison leaves out the resource because a raw
            // stanza comes from the peer's full address, while peerJid may differ in that part.
            if (itemNode != node || !jid.compare(peerJid, false))
                return;
            // The marker text keeps a missing record from passing as a cleared one, since a
            // cleared item is expected to give an empty string.
            const UserListItem *item = c.account->find(peerJid);
            *value = item ? shownValue(*item, node) : QStringLiteral("(no record)");
            *tip = item ? item->makeTip(false, false) : QString();
            seen = true;
        };
        PEPManager *pep = c.account->pepManager();
        // Both signals are connected before the command runs, because the notification may be
        // handled while the call is still waiting for its reply.
        QMetaObject::Connection published = QObject::connect(pep, &PEPManager::itemPublished, c.account,
            [&](const XMPP::Jid &jid, const QString &itemNode, const XMPP::PubSubItem &) { look(jid, itemNode); });
        QMetaObject::Connection retracted = QObject::connect(pep, &PEPManager::itemRetracted, c.account,
            [&](const XMPP::Jid &jid, const QString &itemNode, const XMPP::PubSubRetraction &) {
                look(jid, itemNode);
            });
        // An empty reply still counts as success, as the script's commands return {}. If the call
        // gives no value, the && below skips the wait and the function fails at once.
        const bool sent = c.peer->call(command, args).has_value();
        const bool ok = sent && KivoraTest::waitUntil([&seen] { return seen; }, 10000);
        // The slots hold references to locals of this function and to the caller's strings. After
        // a timeout a late signal would write through dead references if the connections were left
        // in place.
        QObject::disconnect(published);
        QObject::disconnect(retracted);
        return ok;
    }

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    // The manager works over the account's own session: it publishes once the server
    // has told that it offers personal eventing, and no longer after the logout.
    void managerFollowsTheAccountsSession()
    {
        KivAccount *account = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(account);
        PEPManager *pep = account->pepManager();
        QVERIFY(pep);
        XMPP::ServerInfoManager *serverInfo = account->client()->serverInfoManager();
        // Being logged in is not enough: publish() below is expected to succeed only once support
        // has been discovered, which can come later than the login.
        QVERIFY(KivoraTest::waitUntil([serverInfo]() { return serverInfo->hasPEP(); }));

        const QString node = QStringLiteral("http://jabber.org/protocol/mood");
        QDomDocument *doc = account->client()->doc();
        QDomElement mood = doc->createElementNS(node, QStringLiteral("mood"));
        mood.appendChild(doc->createElement(QStringLiteral("happy")));
        QSignalSpy published(pep, &PEPManager::publish_success);
        QVERIFY(pep->publish(node, XMPP::PubSubItem(QStringLiteral("current"), mood)));
        QVERIFY(published.wait());
        QCOMPARE(published.at(0).at(0).toString(), node);
        QVERIFY(!KivoraTest::ringTexts(account, false).filter(QStringLiteral("<happy/>")).isEmpty());

        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        // QSignalSpy::wait() returns true only for a new emission, so a signal already sent during
        // logout() has to be caught by the count.
        QVERIFY(gone.count() > 0 || gone.wait(5000));
        // Same node and same item as the publish that succeeded above, so the ended session is the
        // only thing that can turn it down.
        QVERIFY(!pep->publish(node, XMPP::PubSubItem(QStringLiteral("current"), mood)));
    }

    // What a contact publishes shows in its record and tooltip as soon as the notification
    // is handled; an empty item and a retraction each clear it again. Markup in the texts
    // stays text in the tooltip.
    void contactsPublishedItemsReachTheirRecords_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("inTip");

        const QString tune = QStringLiteral("http://jabber.org/protocol/tune");
        // The artist holds a real <i> child element, whose text is kept and whose tags vanish:
        // "Kivora & Band". The title holds escaped markup, which decodes to the literal text
        // "<b>Loud</b>" and must be escaped again in the tooltip.
        QTest::newRow("tune, artist and title")
            << tune
            << QStringLiteral(
                   "<tune xmlns='%1'><artist>Kivora &amp; <i>Band</i></artist><title>&lt;b&gt;Loud&lt;/b&gt;</title>"
                   "<length>120</length></tune>")
                   .arg(tune)
            << QStringLiteral("<tune xmlns='%1'/>").arg(tune) << QStringLiteral("Kivora & Band - <b>Loud</b>")
            << QStringLiteral("Kivora &amp; Band - &lt;b&gt;Loud&lt;/b&gt;");
        // The colon before and the tag after pin down the whole tooltip value, so a stray " - " in
        // front of a lone title would fail.
        QTest::newRow("tune, title alone")
            << tune << QStringLiteral("<tune xmlns='%1'><title>Quiet</title></tune>").arg(tune)
            << QStringLiteral("<tune xmlns='%1'/>").arg(tune) << QStringLiteral("Quiet") << QStringLiteral(": Quiet<");
        // Unlike the title alone, a lone artist keeps the separator, trailing space included:
        // "Kivora - ".
        QTest::newRow("tune, artist alone")
            << tune << QStringLiteral("<tune xmlns='%1'><artist>Kivora</artist></tune>").arg(tune)
            << QStringLiteral("<tune xmlns='%1'/>").arg(tune) << QStringLiteral("Kivora - ")
            << QStringLiteral(": Kivora - <");

        const QString mood = QStringLiteral("http://jabber.org/protocol/mood");
        QTest::newRow("mood") << mood
                              << QStringLiteral(
                                     "<mood xmlns='%1'><happy/><text>&lt;b&gt;sunny&lt;/b&gt; &amp; warm</text></mood>")
                                     .arg(mood)
                              << QStringLiteral("<mood xmlns='%1'/>").arg(mood)
                              << QStringLiteral("happy: <b>sunny</b> & warm")
                              << QStringLiteral("&lt;b&gt;sunny&lt;/b&gt; &amp; warm");
        const QString activity = QStringLiteral("http://jabber.org/protocol/activity");
        QTest::newRow("activity")
            << activity
            << QStringLiteral(
                   "<activity xmlns='%1'><relaxing><partying/></relaxing><text>&lt;i&gt;loud&lt;/i&gt;</text>"
                   "</activity>")
                   .arg(activity)
            << QStringLiteral("<activity xmlns='%1'/>").arg(activity)
            << QStringLiteral("relaxing/partying: <i>loud</i>")
            << QStringLiteral("Relaxing - Partying (&lt;i&gt;loud&lt;/i&gt;)");
        const QString geoloc = QStringLiteral("http://jabber.org/protocol/geoloc");
        // The escaped link tag is never closed, so it would swallow the rest of the tooltip if it
        // were let through as markup. Both fields appear in the shown value, one per line, but
        // only the locality is looked for in the tooltip.
        QTest::newRow("location")
            << geoloc
            << QStringLiteral(
                   "<geoloc xmlns='%1'><country>Example</country><locality>&lt;a href='x'&gt;Kivora Town</locality>"
                   "</geoloc>")
                   .arg(geoloc)
            << QStringLiteral("<geoloc xmlns='%1'/>").arg(geoloc)
            << QStringLiteral("Country: Example\nLocality: <a href='x'>Kivora Town")
            << QStringLiteral("&lt;a href='x'&gt;Kivora Town");
    }

    void contactsPublishedItemsReachTheirRecords()
    {
        QFETCH(QString, node);
        QFETCH(QString, xml);
        QFETCH(QString, empty);
        QFETCH(QString, shown);
        QFETCH(QString, inTip);

        Contact c = subscribedPeer();
        QVERIFY(c.account);
        const auto args = [&node](const QString &id, const QString &payload) {
            QJsonObject a { { QStringLiteral("node"), node }, { QStringLiteral("id"), id } };
            // A retraction passes no payload, and its script command reads just the node and the
            // id.
            if (!payload.isEmpty())
                a.insert(QStringLiteral("xml"), payload);
            return a;
        };
        QString value;
        QString tip;

        QVERIFY(arrives(c, QStringLiteral("publish"), args(QStringLiteral("current"), xml), &value, &tip));
        QCOMPARE(value, shown);
        QVERIFY2(tip.contains(inTip), qPrintable(tip));

        // The same id is used again, so the empty item replaces the full one instead of standing
        // beside it.
        QVERIFY(arrives(c, QStringLiteral("publish"), args(QStringLiteral("current"), empty), &value, &tip));
        QCOMPARE(value, QString());
        QVERIFY2(!tip.contains(inTip), qPrintable(tip));

        // The value is empty by now, so it is filled again first; otherwise the retraction would
        // have nothing to clear and the checks after it would prove nothing.
        QVERIFY(arrives(c, QStringLiteral("publish"), args(QStringLiteral("current"), xml), &value, &tip));
        QCOMPARE(value, shown);
        QVERIFY(arrives(c, QStringLiteral("retract"), args(QStringLiteral("current"), QString()), &value, &tip));
        QCOMPARE(value, QString());
        QVERIFY2(!tip.contains(inTip), qPrintable(tip));
    }

    // An event that names someone else, as its publisher or inside its payload, counts
    // for its sender's records alone; the sender's resource does not matter.
    void itemsNamingAnotherJidChangeOnlyTheSender()
    {
        Contact c = subscribedPeer();
        QVERIFY(c.account);
        const XMPP::Jid other(QStringLiteral("carol@") + fixture.server()->domain());
        c.account->dj_add(other, QStringLiteral("Carol"), {}, false);
        KivAccount *account = c.account;
        // The new record may not exist as soon as dj_add() returns. Waiting for it also covers the
        // find(other) calls below, which are dereferenced without a check.
        QVERIFY(KivoraTest::waitUntil([account, other] { return account->find(other) != nullptr; }));

        const QString tune = QStringLiteral("http://jabber.org/protocol/tune");
        // Carol is named three times, as publisher, artist and uri, but the stanza has no "from":
        // the server stamps the real sender on it. The second placeholder serves as both the node
        // and the payload's namespace.
        const QString stanza = QStringLiteral(
            "<message xmlns='jabber:client' type='headline' to='%1'>"
            "<event xmlns='http://jabber.org/protocol/pubsub#event'><items node='%2'>"
            "<item id='current' publisher='%3'><tune xmlns='%2'><artist>%3</artist><title>Borrowed</title>"
            "<uri>xmpp:%3</uri></tune></item></items></event></message>")
                                   .arg(c.account->jid().bare(), tune, other.bare());
        QString value;
        QString tip;
        QVERIFY(arrives(c, QStringLiteral("send"),
            { { QStringLiteral("node"), tune }, { QStringLiteral("xml"), stanza } }, &value, &tip));
        // arrives() reads the peer's record, so this shows that the item landed with its sender,
        // with Carol's address as mere artist text.
        QCOMPARE(value, other.bare() + QStringLiteral(" - Borrowed"));
        QCOMPARE(c.account->find(other)->tune(), QString());
        QVERIFY(!c.account->find(other)->makeTip(false, false).contains(QStringLiteral("Borrowed")));
        // Our own account must stay untouched as well. The emptiness check comes first because
        // first() needs a non-empty list.
        const QList<UserListItem *> self = c.account->contactsMatching(c.account->jid());
        QVERIFY(!self.isEmpty());
        QCOMPARE(self.first()->tune(), QString());
    }
};

KIVORA_TEST(PersonalEventsServerTest)

#include "tst_personalevents_server.moc"
