/*
 * Exercises the OMEMO engine without a network: a Host plays the program, records the stanzas the
 * engine writes and the notices it shows, and supplies the accounts, room nicks and real JIDs. The
 * tests read the written stanzas back, check them, and hand hand-made or relayed replies to the
 * engine's process, encrypt and decrypt methods. The first test class uses one engine and mostly
 * hand-written XML; the second joins several engines, each with its own host and store directory,
 * by carrying stanzas between them. Reading the written stanzas also clears them, so the point
 * where a test does so decides which step its later counts belong to.
 */
#include "testregistry.h"

#include "crypto.h"
#include "omemo.h"
#include "omemowire.h"

#include "omemotesthost.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace kivomemo;

namespace {

// The engine's view of the program: accounts, a stanza writer that keeps what it is
// given, and the room and chat windows' answers.
class Host : public OmemoTestHost {
public:
    // One entry per notice that was shown, as the JID, a space and the HTML, so that a single
    // string comparison covers both the address and the text.
    QStringList systemLines;
    // The context is stored but logout() does not look at it, so logout() is only to be called
    // while the objects that registered are still alive.
    QList<QPair<QObject *, std::function<void(int)>>> logoutWatchers;
    // False plays a chat window that is not open. The notice is then refused, and the tests expect
    // decryptMessage to mark the message text instead.
    bool windowOpen = true;

    // The result tells the engine whether the user got to see the notice. A refused notice is not
    // recorded, so systemLines holds only what was really shown.
    bool showSystemHtml(int, const QString &jid, const QString &html) override
    {
        if (!windowOpen)
            return false;
        systemLines.append(jid + QLatin1Char(' ') + html);
        return true;
    }
    void watchLogout(QObject *context, std::function<void(int)> callback) override
    {
        logoutWatchers.append({ context, std::move(callback) });
    }

    void logout(int account)
    {
        // as_const keeps the range-for from detaching the list. Every watcher is told, and it is
        // left to the callback to tell from the number whether the account concerns it.
        for (const auto &watcher : std::as_const(logoutWatchers))
            watcher.second(account);
    }

    // The written stanzas as elements, and forgetting them.
    QList<QDomElement> take()
    {
        // The elements are used after the local document is gone, which works because QDom nodes
        // are reference counted. Namespace processing is on, as the tests look at namespaceURI().
        QList<QDomElement> elements;
        for (const QString &xml : std::as_const(written)) {
            QDomDocument doc;
            // Broken XML only warns, and a null element is still appended. The size of the result
            // therefore equals the number of stanzas written, and the test stumbles over the
            // missing attributes instead of a wrong count.
            if (!doc.setContent(xml, true))
                qWarning() << "written stanza is not XML:" << xml;
            elements.append(doc.documentElement());
        }
        // Each call returns just what was written since the previous one. Tests also call it for
        // this effect alone, to drop stanzas from their preparation.
        written.clear();
        return elements;
    }
};

// Gives a null element without a warning if the text is not well-formed, so a typing error in a
// test's XML shows up only through the engine's answer to an empty stanza.
QDomElement stanza(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

// The devices go in as raw XML, not escaped. All three values are passed to one arg() call, so a
// percent sign in one of them is not taken for a placeholder. The 'to' is fixed to alice's first
// client, also when the stanza is handed to another device's engine.
QString notification(const QString &from, const QString &node, const QString &devices)
{
    return QStringLiteral("<message from='%1' type='headline' to='alice@example.org/Kivora'><event "
                          "xmlns='http://jabber.org/protocol/pubsub#event'><items node='%2'><item id='current'><list "
                          "xmlns='eu.siacs.conversations.axolotl'>%3</list></item></items></event></message>")
        .arg(from, node, devices);
}

// Steps from the iq through pubsub, publish and item to the payload, a device list or a bundle.
// firstChildElement() on a null element gives null again, so a stanza of another shape ends in a
// null element and not in a crash.
QDomElement published(const QDomElement &iq)
{
    return iq.firstChildElement(QStringLiteral("pubsub"))
        .firstChildElement(QStringLiteral("publish"))
        .firstChildElement(QStringLiteral("item"))
        .firstChildElement();
}

// Empty for a stanza that publishes nothing, so comparing it with a node name also checks that the
// stanza is a publication at all.
QString publishedNode(const QDomElement &iq)
{
    return iq.firstChildElement(QStringLiteral("pubsub"))
        .firstChildElement(QStringLiteral("publish"))
        .attribute(QStringLiteral("node"));
}

} // namespace

// The engine's policy and its device lists, with the program's side played by Host.
class OmemoEngineTest : public QObject {
    Q_OBJECT

    const QString alice = QStringLiteral("alice@example.org");
    const QString bob = QStringLiteral("bob@example.org");
    // One directory serves the whole class, since QtTest runs all test functions on the same
    // object. The tests are kept apart by the subdirectories that init() and the legacy test name.
    QTemporaryDir dir;
    Host host;
    // Declared after the host because it holds pointers to it: members are destroyed in reverse
    // order, so the engine would go first even without cleanup().
    std::unique_ptr<OMEMO> engine;

private slots:
    void init()
    {
        // Assigning a fresh Host empties the records and account tables but keeps the object's
        // address, which is what the engine is given below.
        host = Host();
        host.accounts.insert(0, { alice + QStringLiteral("/Kivora"), QStringLiteral("{abc}") });
        // The store path is made of the function name and the data row, so no test finds devices
        // or choices of an earlier one. A test without rows has a null tag that adds nothing,
        // which is why the next but one test can name its directory by the function name alone.
        engine = std::make_unique<OMEMO>(dir.path() + QStringLiteral("/omemo-")
                + QString::fromLatin1(QTest::currentTestFunction()) + QString::fromLatin1(QTest::currentDataTag()),
            std::make_shared<Crypto>(), &host, &host, &host, &host);
    }
    // Needed before the next init(): make_unique builds the new engine before the assignment
    // deletes the old one, so the old engine would otherwise still be alive while its host is
    // replaced under it.
    void cleanup() { engine.reset(); }

    void policyDecidesPerContact_data()
    {
        // Three inputs and the expected answer. The strongest is "always", then the user's own
        // choice, then the default. In the last row always is true, the default false and the
        // choice 0, and the contact still counts as enabled.
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("byDefault");
        QTest::addColumn<int>("choice"); // -1 none, 0 off, 1 on
        QTest::addColumn<bool>("enabled");
        QTest::newRow("off, no choice") << false << false << -1 << false;
        QTest::newRow("off, switched on") << false << false << 1 << true;
        QTest::newRow("default, no choice") << false << true << -1 << true;
        QTest::newRow("default, switched off") << false << true << 0 << false;
        QTest::newRow("always, switched off") << true << true << 0 << true;
        QTest::newRow("always over the enabled list") << true << false << 0 << true;
    }
    void policyDecidesPerContact()
    {
        QFETCH(bool, always);
        QFETCH(bool, byDefault);
        QFETCH(int, choice);
        QFETCH(bool, enabled);
        engine->setEnabledByDefault(byDefault);
        // With -1 no choice is stored at all, which differs from storing "off": with the default
        // on, -1 gives enabled and 0 gives disabled.
        if (choice >= 0)
            engine->setEnabledForUser(0, bob, choice == 1);
        engine->setAlwaysEnabled(always);
        QCOMPARE(engine->isEnabledForUser(0, bob), enabled);
        // A contact nobody decided on may be enabled only through one of the two general settings.
        // This matters in the row "off, switched on", where the choice made for bob must not
        // spread to carol.
        QVERIFY(!engine->isEnabledForUser(0, QStringLiteral("carol@example.org")) || always || byDefault);
    }

    void noStoreForAccountsThatDoNotExist()
    {
        // Account 3 is unknown to the host. Account 4, added next, exists, but nothing is left of
        // its key once the braces are taken off, so there is no name for its store file.
        QVERIFY(!engine->getSignal(3));
        host.accounts.insert(4, { QStringLiteral("x@example.org"), QStringLiteral("{}") });
        QVERIFY(!engine->getSignal(4));
        // Zero means that there is no device. The calls for the unknown account have to end
        // quietly: no store is created, nothing is enabled and no stanza is written.
        QCOMPARE(engine->getDeviceId(3), 0u);
        QVERIFY(!engine->isEnabledForUser(3, bob));
        engine->publishOwnBundle(3);
        QVERIFY(host.written.isEmpty());
        // Opens the one valid store, so the directory listing below must show exactly its file.
        // The key "{abc}" becomes "omemo-abc.sqlite", and a file for account 3 or 4 would make the
        // list longer.
        QVERIFY(engine->getSignal(0));
        QDir data(dir.path() + QStringLiteral("/omemo-noStoreForAccountsThatDoNotExist"));
        // The open store's write-ahead log lies beside it.
        QCOMPARE(data.entryList({ QStringLiteral("*.sqlite") }, QDir::Files),
            QStringList { QStringLiteral("omemo-abc.sqlite") });
    }

    void legacyStoreGoesToTheOnlyAccount_data()
    {
        // A store without an account key in its file name can be assigned only if there is one
        // account. With two it could belong to either, so neither gets it and the file stays where
        // it is.
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("one account") << 1 << true;
        QTest::newRow("two accounts") << 2 << false;
    }
    void legacyStoreGoesToTheOnlyAccount()
    {
        QFETCH(int, accounts);
        QFETCH(bool, adopted);
        const QString data = dir.path() + QStringLiteral("/legacy-%1").arg(accounts);
        QByteArray legacyKey;
        {
            // Makes a real store whose identity key can be recognised later. The inner scope ends
            // the Signal before the file is renamed, so the file is moved only once the object
            // that opened it is gone.
            Signal old(std::make_shared<Crypto>(), data, QStringLiteral("old"));
            legacyKey = old.ownIdentityKey();
        }
        QVERIFY(QFile::rename(data + QStringLiteral("/omemo-old.sqlite"), data + QStringLiteral("/omemo.sqlite")));
        // The second account has to be known before the engine is built, since the number of
        // accounts decides what happens to the old file.
        if (accounts > 1)
            host.accounts.insert(1, { bob, QStringLiteral("{def}") });
        // Hides the member of the same name. The engine from init() works in another directory and
        // takes no part in this test.
        OMEMO engine(data, std::make_shared<Crypto>(), &host, &host, &host, &host);
        // Compares a comparison with the expectation: in the row with one account the keys must be
        // equal, in the row with two they must differ.
        QCOMPARE(engine.getSignal(0)->ownIdentityKey() == legacyKey, adopted);
        if (accounts > 1)
            QVERIFY(engine.getSignal(1)->ownIdentityKey() != legacyKey);
        // An adopted file is no longer there under its old name, so it cannot be adopted a second
        // time. One that was not adopted must survive.
        QCOMPARE(QFile::exists(data + QStringLiteral("/omemo.sqlite")), !adopted);
    }

    void ownRequestGoesToTheBareJid()
    {
        // Both calls are given a full JID, yet the device list belongs to the account and not to
        // one client, so the resource must be gone from the addresses of the written requests.
        engine->requestDeviceList(0, host.accountJid(0));
        engine->requestContactDeviceList(0, host.accountJid(0), bob + QStringLiteral("/phone"));
        const QList<QDomElement> sent = host.take();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).attribute(QStringLiteral("to")), alice);
        QCOMPARE(sent.at(0).attribute(QStringLiteral("from")), alice);
        QCOMPARE(sent.at(1).attribute(QStringLiteral("to")), bob);
        // The path is iq, pubsub, items; the node on the last one shows that the device list is
        // asked for and not a bundle.
        QCOMPARE(sent.at(1).firstChildElement().firstChildElement().attribute(QStringLiteral("node")),
            OMEMO::deviceListNodeName());
    }

    void missingOwnListPublishesThisDevice_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("publishes");
        // Only this condition says that the account has no list yet. After the other two the list
        // may well exist, and publishing one with this device alone would push the other devices
        // out of it.
        QTest::newRow("item-not-found") << QStringLiteral("item-not-found") << true;
        QTest::newRow("time-out") << QStringLiteral("remote-server-timeout") << false;
        QTest::newRow("service-unavailable") << QStringLiteral("service-unavailable") << false;
    }
    void missingOwnListPublishesThisDevice()
    {
        QFETCH(QString, condition);
        QFETCH(bool, publishes);
        // Another own device is known; an error that is not "no such node" must not drop it.
        engine->getSignal(0)->updateDeviceList(alice, { 555 }, {});
        engine->requestDeviceList(0, host.accountJid(0));
        // The reply must repeat the id the engine chose for its request, since the engine
        // recognises answers by it. That is why the id is read from the written stanza and not
        // made up.
        const QString id = host.take().first().attribute(QStringLiteral("id"));
        const QString error = QStringLiteral("<iq type='error' id='%1' from='%2'><error type='cancel'><%3 "
                                             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                                  .arg(id, alice, condition);
        // True for all three conditions: the stanza answers the engine's own request and is used
        // up, whether or not anything is published as a result.
        QVERIFY(engine->processDeviceList(host.accountJid(0), 0, stanza(error)));
        const QList<QDomElement> sent = host.take();
        if (!publishes) {
            QVERIFY(sent.isEmpty());
            QCOMPARE(engine->getOwnDevicesList(0), QSet<uint32_t>({ 555 }));
            return;
        }
        // Two publications in a fixed order, the device list and then this device's bundle. Device
        // 555 is not in the list, because the server has just said that there is none to extend.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(publishedNode(sent.at(0)), OMEMO::deviceListNodeName());
        QCOMPARE(wire::readDeviceList(published(sent.at(0))).ids, QSet<uint32_t>({ engine->getDeviceId(0) }));
        QCOMPARE(publishedNode(sent.at(1)), OMEMO::bundleNodeName(engine->getDeviceId(0)));
        QVERIFY(wire::readBundle(published(sent.at(1))).isValid());
        QCOMPARE(engine->getOwnDevicesList(0), QSet<uint32_t>({ engine->getDeviceId(0) }));
        // The same reply again is no longer an answer to an own request.
        QVERIFY(!engine->processDeviceList(host.accountJid(0), 0, stanza(error)));
    }

    void notificationsUpdateTheStore()
    {
        QSignalSpy updated(engine.get(), &OMEMO::deviceListUpdated);
        // Asking for the id makes sure that the account has a device before its own list comes in;
        // the id is needed below to write a list that contains it.
        const uint32_t own = engine->getDeviceId(0);
        QVERIFY(engine->processDeviceList(host.accountJid(0), 0,
            stanza(notification(bob, OMEMO::deviceListNodeName(), "<device id='1'/><device id='2' label='tab'/>"))));
        // One signal for the list as a whole, although it brought two devices.
        QCOMPARE(updated.size(), 1);
        // The new devices' bundles are fetched at once.
        QStringList fetched;
        for (const QDomElement &request : host.take()) {
            QCOMPARE(request.attribute(QStringLiteral("type")), QStringLiteral("get"));
            QCOMPARE(request.attribute(QStringLiteral("to")), bob);
            fetched << request.firstChildElement().firstChildElement().attribute(QStringLiteral("node"));
        }
        // The order in which the bundles are requested is not part of what is tested, so the nodes
        // are sorted before they are compared.
        fetched.sort();
        QCOMPARE(fetched, QStringList({ OMEMO::bundleNodeName(1), OMEMO::bundleNodeName(2) }));
        QCOMPARE(engine->getSignal(0)->getDeviceList(bob), QSet<uint32_t>({ 1, 2 }));
        QVERIFY(engine->isAvailableForUser(0, bob));

        // The own list with this device in it is only stored.
        QVERIFY(engine->processDeviceList(host.accountJid(0), 0,
            stanza(notification(
                alice, OMEMO::deviceListNodeName(), QStringLiteral("<device id='%1'/><device id='9'/>").arg(own)))));
        QCOMPARE(host.take().size(), 1); // the bundle of device 9
        QCOMPARE(engine->getOwnDevicesList(0), QSet<uint32_t>({ own, 9 }));

        // One without it puts it back, and republishes the bundle.
        QVERIFY(engine->processDeviceList(
            host.accountJid(0), 0, stanza(notification(alice, OMEMO::deviceListNodeName(), "<device id='9'/>"))));
        const QList<QDomElement> sent = host.take();
        // The bundle of device 9 is still on its way: it is not asked for again.
        QCOMPARE(sent.size(), 2);
        // The published list is the received one with this device added: {9} becomes {own, 9}.
        // Sending only its own id would drop device 9 for everybody else.
        QCOMPARE(wire::readDeviceList(published(sent.at(0))).ids, QSet<uint32_t>({ own, 9 }));
        QCOMPARE(publishedNode(sent.at(1)), OMEMO::bundleNodeName(own));

        // Neither another node nor a list claimed by a full JID changes anything.
        QVERIFY(!engine->processDeviceList(host.accountJid(0), 0,
            stanza(notification(bob, QStringLiteral("urn:xmpp:avatar:metadata"), "<device id='3'/>"))));
        // This one returns true where the foreign node returned false: it is a device list
        // notification and is used up, but the list of a full JID must not reach bob's entry,
        // which still holds 1 and 2.
        QVERIFY(engine->processDeviceList(host.accountJid(0), 0,
            stanza(notification(bob + QStringLiteral("/evil"), OMEMO::deviceListNodeName(), "<device id='3'/>"))));
        QCOMPARE(engine->getSignal(0)->getDeviceList(bob), QSet<uint32_t>({ 1, 2 }));
        // An iq result whose id belongs to no request of the engine is left to others.
        QVERIFY(!engine->processDeviceList(
            host.accountJid(0), 0, stanza(QStringLiteral("<iq type='result' id='other' from='bob@example.org'/>"))));
    }

    void logoutRebuildsTheLayerFromTheStore()
    {
        const uint32_t id = engine->getDeviceId(0);
        // Kept on purpose. While the old object exists the new one cannot be placed at the same
        // address, so the comparison of the pointers really shows that a new layer was made.
        std::shared_ptr<Signal> before = engine->getSignal(0);
        host.logout(0);
        QVERIFY(engine->getSignal(0) != before);
        // The id is the same although the object is new, so it was read back from the store and
        // not drawn again.
        QCOMPARE(engine->getDeviceId(0), id);
        // The old layer, still held by someone, goes without taking the new one's store along.
        before.reset();
        engine->setEnabledForUser(0, bob, true);
        QVERIFY(engine->isEnabledForUser(0, bob));
        QCOMPARE(engine->getSignal(0)->ownIdentityKey().size(), 33);
    }

    void deletingThisDeviceMakesANewOne()
    {
        const uint32_t old = engine->getDeviceId(0);
        engine->getSignal(0)->updateDeviceList(alice, { old, 9 }, {});
        // The default is on and bob is switched off, so a choice lost with the old device would
        // show at once: bob would count as enabled again.
        engine->setEnabledByDefault(true);
        engine->setEnabledForUser(0, bob, false);
        engine->deleteCurrentDevice(0, old);
        const uint32_t fresh = engine->getDeviceId(0);
        // Zero is ruled out as well, since it would mean that the account was left without a
        // device.
        QVERIFY(fresh != old && fresh != 0);
        QVERIFY(!engine->isEnabledForUser(0, bob));
        const QList<QDomElement> sent = host.take();
        // Three stanzas in this order: the one for the old device's bundle node, the new bundle,
        // then the list. With the list last, the new id is not announced before its bundle is
        // published. The list {old, 9} has become {fresh, 9}.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).firstChildElement().firstChildElement().attribute(QStringLiteral("node")),
            OMEMO::bundleNodeName(old));
        QCOMPARE(publishedNode(sent.at(1)), OMEMO::bundleNodeName(fresh));
        QCOMPARE(wire::readDeviceList(published(sent.at(2))).ids, QSet<uint32_t>({ fresh, 9 }));

        // For another device of the account the bundle node is again dealt with first and the list
        // published after it. No new bundle is written, as this device keeps its identity.
        engine->unpublishDevice(0, 9);
        const QList<QDomElement> again = host.take();
        QCOMPARE(again.size(), 2);
        QCOMPARE(again.at(0).firstChildElement().firstChildElement().attribute(QStringLiteral("node")),
            OMEMO::bundleNodeName(9));
        QVERIFY(wire::readDeviceList(published(again.at(1))).ids.isEmpty());
    }

    void roomsNeedEveryOccupantWithOmemo()
    {
        const QString room = QStringLiteral("lounge@conference.example.org");
        // A JID with markup characters, to see that it is escaped in the notice: "<" becomes
        // "&lt;" and "&" becomes "&amp;". The notice is shown as HTML, so the raw address would be
        // read as tags.
        const QString evil = QStringLiteral("<b>x&y@example.org");
        host.nicks.insert(room, { QStringLiteral("me"), QStringLiteral("bob"), QStringLiteral("eve") });
        host.realJids.insert(room + QStringLiteral("/me"), alice + QStringLiteral("/Kivora"));
        host.realJids.insert(room + QStringLiteral("/bob"), bob + QStringLiteral("/phone"));

        // An occupant without a known real JID: silently not available.
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
        QVERIFY(host.systemLines.isEmpty());

        host.realJids.insert(room + QStringLiteral("/eve"), evil + QStringLiteral("/r"));
        // Bob has a device now, so eve is the only occupant without one and the notice must name
        // her and nobody else.
        engine->getSignal(0)->updateDeviceList(bob, { 1 }, {});
        // Switched on explicitly, so that the refusal has something to switch off, as the check
        // after the notice shows.
        engine->setEnabledForUser(0, room, true);
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
        QCOMPARE(host.systemLines,
            QStringList { room
                + QStringLiteral(" [OMEMO] &lt;b&gt;x&amp;y@example.org does not seem to support OMEMO, "
                                 "disabling for the entire group!") });
        // Asking for availability has a side effect: the room's own setting is turned off. The
        // second question therefore adds no further line.
        QVERIFY(!engine->isEnabledForUser(0, room));
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
        QCOMPARE(host.systemLines.size(), 1);

        // Always enabled, the room stays on: the occupant is named once, not on every refresh.
        engine->setAlwaysEnabled(true);
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
        QCOMPARE(host.systemLines.size(), 1);
        engine->setAlwaysEnabled(false);

        engine->getSignal(0)->updateDeviceList(evil, { 2 }, {});
        // Availability is separate from the setting: the room was switched off above and not
        // switched on again, yet it counts as available as soon as every other occupant has a
        // device.
        QVERIFY(engine->isAvailableForGroup(0, alice, room));

        // Alone in the room there is nobody to encrypt for.
        host.nicks.insert(room, { QStringLiteral("me") });
        // The user's own nick does not count as an occupant to encrypt for, so only an empty set
        // of recipients is left.
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
    }

    void undecidedDevicesAreSettled()
    {
        QStringList asked;
        // Plays the user answering "no". The question's text is kept so that the test can count
        // the questions and see whom they name.
        engine->setAsk([&](const QString &, const QString &text, const QString &, const QString &) {
            asked << text;
            return false;
        });
        const std::shared_ptr<Signal> signal = engine->getSignal(0);
        QTemporaryDir other;
        // A second real device in its own directory. Its bundle lets alice build a session, so the
        // question is about a device with an actual identity key.
        Signal bobs(std::make_shared<Crypto>(), other.path(), QStringLiteral("bob"));
        signal->updateDeviceList(bob, { bobs.getDeviceId() }, {});
        signal->buildSession(bob, bobs.getDeviceId(), bobs.buildBundle());
        engine->setTrustNewContactDevices(false);
        engine->processUndecidedDevices(0, host.accountJid(0), bob);
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().contains(bob));
        // The "no" is stored as a decision and not left open, so the device is no longer among the
        // undecided ones.
        QCOMPARE(signal->database().trust(bob, bobs.getDeviceId()), int(Untrusted));
    }
};

namespace {

// One account's engine on its own program, and what the server would do between two.
struct Device {
    // The order of the members matters: they are destroyed from the last to the first, so the
    // engine goes before the host it points to, and the directory is removed after the engine that
    // keeps its store there.
    QTemporaryDir dir;
    Host host;
    std::unique_ptr<OMEMO> engine;
    QString jid;

    Device(const QString &bare, const QString &resource, const QString &key)
        : jid(bare + QLatin1Char('/') + resource)
    {
        host.accounts.insert(0, { jid, key });
        engine = std::make_unique<OMEMO>(dir.path(), std::make_shared<Crypto>(), &host, &host, &host, &host);
        // By default new devices are trusted without a question and every contact is enabled. A
        // test about trust questions or about switching off has to change these settings itself.
        engine->setTrustNewContactDevices(true);
        engine->setTrustNewOwnDevices(true);
        engine->setEnabledByDefault(true);
    }
    QString bare() const { return jid.section(QLatin1Char('/'), 0, 0); }
    Bundle buildBundleForTest() { return signal().buildBundle(); }
    uint32_t id() { return engine->getDeviceId(0); }
    // Does not check for null: it needs the engine to exist and account 0 to be known, which the
    // constructor sees to. The reference is not to be kept across a logout, as the engine replaces
    // the object then.
    Signal &signal() { return *engine->getSignal(0); }

    // This device learns the device list of a JID as its notification brings it.
    void learnList(const QString &of, const QList<uint32_t> &ids)
    {
        // An empty list of ids gives a notification without devices, which is how a test makes a
        // device forget all devices of a contact.
        QString devices;
        for (uint32_t id : ids)
            devices += QStringLiteral("<device id='%1'/>").arg(id);
        // A QVERIFY that fails here leaves only this helper; the calling test is marked as failed
        // but runs on.
        QVERIFY(engine->processDeviceList(jid, 0, stanza(notification(of, OMEMO::deviceListNodeName(), devices))));
    }

    // The bundle reply the server gives for a request this device wrote.
    QString bundleReply(const QDomElement &request, const QString &from)
    {
        // Answers with this device's bundle whatever node was asked for, so the caller must pick
        // the device the request was meant for. Only the id is taken from the request, and the
        // sender can be chosen freely to play a wrong one.
        QDomDocument doc;
        QDomElement iq = doc.createElement(QStringLiteral("iq"));
        iq.setAttribute(QStringLiteral("type"), QStringLiteral("result"));
        iq.setAttribute(QStringLiteral("id"), request.attribute(QStringLiteral("id")));
        iq.setAttribute(QStringLiteral("from"), from);
        QDomElement pubsub = doc.createElementNS(QStringLiteral("http://jabber.org/protocol/pubsub"), "pubsub");
        QDomElement items = doc.createElement(QStringLiteral("items"));
        QDomElement item = doc.createElement(QStringLiteral("item"));
        // Elements made with createElement() have no namespace of their own. Callers pass the
        // returned text through stanza(), and the parsing puts items and item into the namespace
        // of pubsub.
        item.appendChild(wire::writeBundle(doc, signal().buildBundle()));
        items.appendChild(item);
        pubsub.appendChild(items);
        iq.appendChild(pubsub);
        doc.appendChild(iq);
        // Indent -1 writes no line breaks or spaces between the elements, so the reply holds no
        // stray text nodes.
        return doc.toString(-1);
    }
};

// The text is escaped and may hold any characters. The html part repeats what a rich-text client
// would add and must not survive encryption. The id is "m1" in every message, which the tests rely
// on when they match a sent message.
QDomElement chatMessage(const QString &to, const QString &body, const QString &type = QStringLiteral("chat"))
{
    return stanza(QStringLiteral("<message to='%1' type='%3' id='m1'><body>%2</body><html "
                                 "xmlns='http://jabber.org/protocol/xhtml-im'/></message>")
                      .arg(to, body.toHtmlEscaped(), type));
}

} // namespace

// Messages between engines: parked until the bundles arrive, encrypted, decrypted, trust.
class OmemoMessagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Device> alice;
    std::unique_ptr<Device> bob;

    // Alice's message to bob, with the bundle fetch it needs answered by bob's server.
    QDomElement sendToBob(const QString &text)
    {
        // There are three outcomes. A false result means the engine does not handle the message,
        // and a null element is returned. A message that is still there was encrypted in place, as
        // a session existed. A message turned null is parked, and the bundle has to be delivered
        // first.
        QDomElement message = chatMessage(bob->bare(), text);
        if (!alice->engine->encryptMessage(alice->jid, 0, message, true))
            return {};
        if (message.isNull()) {
            const QList<QDomElement> requests = alice->host.take();
            // Every request is answered with bob's bundle, so this fits only while bob's device is
            // the one alice lacks a session for.
            for (const QDomElement &request : requests)
                alice->engine->processBundle(alice->jid, 0, stanza(bob->bundleReply(request, bob->bare())));
            const QList<QDomElement> out = alice->host.take();
            // A parked message leaves through the stanza writer and not through the caller's
            // element, which stays null. The last stanza written is taken, and a null element
            // stands for nothing having been sent.
            return out.isEmpty() ? QDomElement() : out.last();
        }
        return message;
    }

private slots:
    void init()
    {
        alice = std::make_unique<Device>(QStringLiteral("alice@example.org"), QStringLiteral("Kivora"), "{a1}");
        bob = std::make_unique<Device>(QStringLiteral("bob@example.org"), QStringLiteral("Kivora"), "{b1}");
        // Stored directly: a notification would start bundle fetches of its own.
        alice->signal().updateDeviceList(bob->bare(), { bob->id() }, {});
        // Bob knows alice's device as well, so her first message comes from a listed device. The
        // test about strangers empties this entry again to get the other case.
        bob->signal().updateDeviceList(alice->bare(), { alice->id() }, {});
    }
    void cleanup()
    {
        alice.reset();
        bob.reset();
    }

    void parkedUntilTheBundleArrives()
    {
        // The text has characters outside ASCII, so a wrong encoding on the way through encryption
        // and decryption would show.
        QDomElement message = chatMessage(bob->bare(), QStringLiteral("héllo ✓"));
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, message, true));
        // A true result with a null element means that the engine has taken the message over. The
        // caller must send nothing, or the plain text would go out.
        QVERIFY(message.isNull());
        const QList<QDomElement> requests = alice->host.take();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().attribute(QStringLiteral("to")), bob->bare());

        // Someone else answering under the request's id plants nothing.
        Device mallory(QStringLiteral("mallory@example.org"), QStringLiteral("x"), "{m1}");
        QVERIFY(!alice->engine->processBundle(
            alice->jid, 0, stanza(mallory.bundleReply(requests.first(), mallory.bare()))));
        // Even bob's own JID with a resource is refused: the request went to the bare JID, and
        // only that address may answer it.
        QVERIFY(!alice->engine->processBundle(
            alice->jid, 0, stanza(mallory.bundleReply(requests.first(), bob->bare() + QStringLiteral("/x")))));
        QCOMPARE(alice->engine->pendingMessageCount(), 1);

        QVERIFY(alice->engine->processBundle(alice->jid, 0, stanza(bob->bundleReply(requests.first(), bob->bare()))));
        QCOMPARE(alice->engine->pendingMessageCount(), 0);
        const QList<QDomElement> sent = alice->host.take();
        QCOMPARE(sent.size(), 1);
        const QDomElement out = sent.first();
        // The encrypted stanza keeps the id of the original, so the sender can still relate it to
        // the message as typed.
        QCOMPARE(out.attribute(QStringLiteral("id")), QStringLiteral("m1"));
        QStringList children;
        for (QDomElement c = out.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            children << c.tagName() + QLatin1Char('@') + c.namespaceURI();
        // The complete list of children in order shows what is gone as well as what is there: the
        // html part is missing, and the single body is the fallback text checked next.
        QCOMPARE(children,
            QStringList({ "encrypted@eu.siacs.conversations.axolotl", "store@urn:xmpp:hints",
                "encryption@urn:xmpp:eme:0", "body@" }));
        QCOMPARE(lastBody(out), wire::fallbackBody());
        QVERIFY(!out.toDocument().toString().contains(QStringLiteral("héllo")));

        // Bob has not decided on alice's device: with no window open the text is marked.
        bob->host.windowOpen = false;
        // Both steps are needed: the constructor let new contact devices be trusted on their own,
        // and the device's trust is withdrawn explicitly, so the text must arrive marked.
        bob->engine->setTrustNewContactDevices(false);
        bob->signal().revokeDeviceTrust(alice->bare(), alice->id());
        QDomElement in = reparsedFrom(out, alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, in));
        QCOMPARE(lastBody(in), QStringLiteral("[UNTRUSTED]: héllo ✓"));
        // The encrypted part is removed after decryption while the encryption hint stays, and
        // there is one body, so the fallback text is not shown next to the real one.
        QVERIFY(in.firstChildElement(QStringLiteral("encrypted")).isNull());
        QCOMPARE(in.elementsByTagName(QStringLiteral("encryption")).size(), 1);
        QCOMPARE(in.elementsByTagName(QStringLiteral("body")).size(), 1);

        // With the window open the notice goes there and the text stays as it was.
        bob->host.windowOpen = true;
        // The first message has left alice with a session, so sendToBob() gets this one encrypted
        // in place, without a bundle request.
        QDomElement second = reparsedFrom(sendToBob(QStringLiteral("zweite")), alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, second));
        QCOMPARE(lastBody(second), QStringLiteral("zweite"));
        QCOMPARE(bob->host.systemLines,
            QStringList { alice->jid + QStringLiteral(" [OMEMO] The following message is from an untrusted device:") });

        bob->signal().confirmDeviceTrust(alice->bare(), alice->id());
        QDomElement third = reparsedFrom(sendToBob(QStringLiteral("dritte")), alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, third));
        QCOMPARE(lastBody(third), QStringLiteral("dritte"));
        // Still the one notice from the second message: once the device is confirmed, neither a
        // notice nor a mark is added.
        QCOMPARE(bob->host.systemLines.size(), 1);
    }

    void carbonsOnlyFromTheOwnAccount()
    {
        // Another client of alice's account: the same bare JID, but its own resource, host, store
        // and device id.
        Device second(QStringLiteral("alice@example.org"), QStringLiteral("phone"), "{a2}");
        second.learnList(alice->bare(), { alice->id(), second.id() });
        alice->learnList(alice->bare(), { alice->id(), second.id() });
        // Drops whatever the new list made alice write, so the loop below sees only the requests
        // caused by the message.
        alice->host.take();
        // Alice's first device fetches both bundles: bob's and her phone's.
        QDomElement message = chatMessage(bob->bare(), QStringLiteral("copy me"));
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, message, true));
        for (const QDomElement &request : alice->host.take()) {
            // The address tells whose bundle is wanted: a request to bob's JID is answered by bob,
            // one to alice's own JID by her phone. The wrong bundle would build a session with the
            // wrong device.
            Device &owner = request.attribute(QStringLiteral("to")) == bob->bare() ? *bob : second;
            QVERIFY(alice->engine->processBundle(alice->jid, 0, stanza(owner.bundleReply(request, owner.bare()))));
        }
        const QList<QDomElement> written = alice->host.take();
        // The message leaves once for both bundles and not once for each reply.
        QCOMPARE(written.size(), 1);
        const QDomElement out = written.first();
        // Three devices are known, but there are two keys, for bob and for the phone. The sending
        // device does not encrypt for itself.
        QCOMPARE(
            out.firstChildElement(QStringLiteral("encrypted")).firstChildElement().elementsByTagName("key").size(), 2);

        QString inner;
        QTextStream stream(&inner);
        reparsedFrom(out, alice->jid).save(stream, -1);
        const QString carbon = QStringLiteral("<message xmlns='jabber:client' from='%1' to='%2' type='chat'><sent "
                                              "xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>%3"
                                              "</forwarded></sent></message>");
        // The inner message is the genuine one; only the wrapper claims to come from bob. A carbon
        // copy counts only from the account's own bare JID, so this one is used up and dropped:
        // true, with a null element.
        QDomElement forged = stanza(carbon.arg(bob->bare(), second.jid, inner));
        QVERIFY(second.engine->decryptMessage(0, forged));
        QVERIFY(forged.isNull());

        QDomElement copy = stanza(carbon.arg(alice->bare(), second.jid, inner));
        QVERIFY(second.engine->decryptMessage(0, copy));
        // Steps from the copy through sent and forwarded to the inner message, whose body has been
        // replaced in place.
        const QDomElement forwarded = copy.firstChildElement().firstChildElement().firstChildElement();
        // The phone has not decided on alice's first device; a copy shows no notice, only the mark.
        QCOMPARE(lastBody(forwarded), QStringLiteral("[UNTRUSTED]: copy me"));
        QVERIFY(second.host.systemLines.isEmpty());
        QCOMPARE(copy.attribute(QStringLiteral("from")), alice->bare());
    }

    void nothingForTheRecipientNothingSent()
    {
        alice->signal().revokeDeviceTrust(bob->bare(), bob->id());
        alice->engine->setTrustNewContactDevices(false);
        QDomElement message = chatMessage(bob->bare(), QStringLiteral("secret"));
        // A round with no devices and a null message. The comparison below finds exactly one
        // notice, so this call adds none of its own.
        alice->engine->buildSessionsFromBundle({}, {}, alice->jid, 0, QDomElement());
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, message, false));
        // With bob's only device not trusted there is nobody to encrypt for. The message is still
        // taken over, so that it cannot go out as plain text, and the user is told.
        QVERIFY(message.isNull());
        QCOMPARE(alice->host.systemLines,
            QStringList {
                bob->bare() + QStringLiteral(" [OMEMO] Unable to build any sessions, the message was not sent") });

        // Switched off for bob: the message is not the engine's.
        alice->engine->setEnabledForUser(0, bob->bare(), false);
        QDomElement plain = chatMessage(bob->bare(), QStringLiteral("plain"));
        // False hands the message back to the caller unchanged, to be sent as it is.
        QVERIFY(!alice->engine->encryptMessage(alice->jid, 0, plain, true));
        QCOMPARE(lastBody(plain), QStringLiteral("plain"));
    }

    void parkedMessagesTimeOutOrAreReported()
    {
        // The timeout is far shorter than the wait below, so it runs out without slowing the test
        // down. QTRY_COMPARE runs the event loop meanwhile, which lets the engine's timeout fire.
        alice->engine->setBundleTimeout(10);
        QDomElement message = chatMessage(bob->bare(), QStringLiteral("late"));
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, message, true));
        QCOMPARE(alice->host.take().size(), 1);
        // Nobody answers; the message goes to no one, which the user is told.
        QTRY_COMPARE_WITH_TIMEOUT(alice->engine->pendingMessageCount(), 0, 10000);
        QCOMPARE(alice->host.systemLines.size(), 1);
        QVERIFY(alice->host.systemLines.first().contains(QStringLiteral("Unable to build any sessions")));

        // So long that it cannot run out during the test; the parked message can then end only
        // with the engine itself.
        alice->engine->setBundleTimeout(600000);
        QDomElement parked = chatMessage(bob->bare(), QStringLiteral("parked"));
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, parked, true));
        alice->host.systemLines.clear();
        // Deleting the engine must report what is still parked. This needs a host that is still
        // alive, so only the engine is reset here and not the whole device.
        alice->engine.reset();
        QCOMPARE(alice->host.systemLines.size(), 1);
        QVERIFY(alice->host.systemLines.first().startsWith(
            bob->bare() + QStringLiteral(" [OMEMO] The message was not sent")));
    }

    // A message from someone outside bob's roster, from a device bob does not know, makes
    // bob's engine ask the sender's server for nothing until bob writes back.
    void aStrangerIsAskedForItsDevicesOnceWrittenTo()
    {
        bob->host.strangers = QStringList { alice->bare() };
        // Empties the entry made by init(), so alice's message comes from a device bob does not
        // know, the case that would normally make him fetch her list.
        bob->signal().updateDeviceList(alice->bare(), {}, {});
        // Counts the requests for alice's device list since the last call, as take() clears the
        // record. Bob also writes other stanzas, such as a new bundle after a used pre-key, so
        // both the address and the node are checked.
        const auto deviceListRequests = [this] {
            int count = 0;
            for (const QDomElement &sent : bob->host.take()) {
                const QDomElement items = sent.firstChildElement().firstChildElement(QStringLiteral("items"));
                if (sent.attribute(QStringLiteral("to")) == alice->bare()
                    && items.attribute(QStringLiteral("node")) == OMEMO::deviceListNodeName())
                    ++count;
            }
            return count;
        };
        QDomElement first = reparsedFrom(sendToBob(QStringLiteral("one")), alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, first));
        QCOMPARE(lastBody(first), QStringLiteral("one"));
        QCOMPARE(deviceListRequests(), 0);

        QDomElement reply = chatMessage(alice->bare(), QStringLiteral("two"));
        // That bob writes at all is what counts here; what becomes of the reply is not looked at.
        QVERIFY(bob->engine->encryptMessage(bob->jid, 0, reply, true));
        QDomElement second = reparsedFrom(sendToBob(QStringLiteral("three")), alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, second));
        QCOMPARE(lastBody(second), QStringLiteral("three"));
        // Exactly one request, set off by the next message after bob's reply. The earlier message
        // was readable too, so reading does not depend on the list.
        QCOMPARE(deviceListRequests(), 1);
    }

    void brokenSessionIsRepaired_data()
    {
        QTest::addColumn<bool>("stranger");
        QTest::newRow("contact") << false;
        // The repair would ask the sender's server, telling the sender bob is online.
        QTest::newRow("stranger") << true;
    }

    void brokenSessionIsRepaired()
    {
        QFETCH(bool, stranger);
        if (stranger)
            bob->host.strangers = QStringList { alice->bare() };
        // Kept so that the very same stanza can be delivered a second time below.
        const QDomElement first = sendToBob(QStringLiteral("one"));
        QDomElement in = reparsedFrom(first, alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, in));
        QCOMPARE(lastBody(in), QStringLiteral("one"));
        // A consumed pre-key makes bob publish a fresh bundle.
        QList<QDomElement> published = bob->host.take();
        QCOMPARE(published.size(), 1);
        QCOMPARE(publishedNode(published.first()), OMEMO::bundleNodeName(bob->id()));

        // Bob loses the session; the same pre-key message names a pre-key he no longer has.
        bob->learnList(alice->bare(), {});
        bob->learnList(alice->bare(), { alice->id() });
        // Removes what the two lists caused to be written, so that anything found next comes from
        // the attempt to decrypt.
        bob->host.take();
        QDomElement again = reparsedFrom(first, alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, again));
        // A message that cannot be read is used up without being shown, so the user does not get
        // the fallback text.
        QVERIFY(again.isNull());
        if (stranger) {
            QVERIFY(bob->host.take().isEmpty());
            // Nothing is waiting for a bundle either, so no repair can start later.
            QCOMPARE(bob->engine->pendingMessageCount(), 0);
            return;
        }
        // The repair starts from a fresh bundle of the sender, so the first step is one request to
        // alice's server.
        const QList<QDomElement> requests = bob->host.take();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().attribute(QStringLiteral("to")), alice->bare());
        QVERIFY(bob->engine->processBundle(bob->jid, 0, stanza(alice->bundleReply(requests.first(), alice->bare()))));
        const QDomElement repair = bob->host.take().value(0);
        // The repair goes to the full JID the broken message came from, unlike the bundle request,
        // which went to the bare one.
        QCOMPARE(repair.attribute(QStringLiteral("to")), alice->jid);
        const QDomElement encrypted = repair.firstChildElement(QStringLiteral("encrypted"));
        // Without a payload there is no text to show: the stanza carries only a key, and only for
        // the one device whose session broke.
        QVERIFY(encrypted.firstChildElement(QStringLiteral("payload")).isNull());
        QCOMPARE(encrypted.firstChildElement().elementsByTagName(QStringLiteral("key")).size(), 1);
        QCOMPARE(lastBody(repair), wire::fallbackBody());
        // The key-transport message gives alice the new session, and shows nothing.
        QDomElement transport = reparsedFrom(repair, bob->jid);
        QVERIFY(alice->engine->decryptMessage(0, transport));
        QVERIFY(transport.isNull());
        // Alice encrypts with the session the repair gave her. That bob can read the result shows
        // that both sides agree again.
        QDomElement next = reparsedFrom(sendToBob(QStringLiteral("two")), alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, next));
        QCOMPARE(lastBody(next), QStringLiteral("two"));
    }

    void switchedOffDuringATrustQuestion()
    {
        // Gives alice a trusted session with bob's first device, so that the phone added below is
        // the only one in question.
        sendToBob(QStringLiteral("session"));
        alice->engine->setTrustNewContactDevices(false);
        // A new device of bob's, with a session, waits for the user's decision.
        Device phone(QStringLiteral("bob@example.org"), QStringLiteral("phone"), "{b2}");
        alice->signal().updateDeviceList(bob->bare(), { bob->id(), phone.id() }, {});
        alice->signal().buildSession(bob->bare(), phone.id(), phone.buildBundleForTest());
        // Becomes null by itself when the engine is deleted, so the test can see when that happens
        // without owning the engine.
        QPointer<OMEMO> engine = alice->engine.get();
        alice->engine->setAsk([&](const QString &, const QString &, const QString &, const QString &) {
            // The user disables the plug-in from the options while the box is open.
            alice->engine.release()->retire();
            return true;
        });
        QDomElement message = chatMessage(bob->bare(), QStringLiteral("still safe"));
        QVERIFY(engine->encryptMessage(alice->jid, 0, message, true));
        // The call that asked the question still finishes: the message is encrypted and not left
        // as plain text.
        QVERIFY(!message.firstChildElement(QStringLiteral("encrypted")).isNull());
        QVERIFY(engine);
        // Still alive right after the call, the engine goes once the event loop runs, which the
        // waiting macro sees to.
        QTRY_VERIFY_WITH_TIMEOUT(!engine, 10000);
    }

    // A trust question the user leaves open gives the message up after a while, and says so.
    void unansweredTrustQuestionGivesTheMessageUp()
    {
        sendToBob(QStringLiteral("session"));
        alice->engine->setTrustNewContactDevices(false);
        Device phone(QStringLiteral("bob@example.org"), QStringLiteral("phone"), "{b2}");
        alice->signal().updateDeviceList(bob->bare(), { bob->id(), phone.id() }, {});
        alice->signal().buildSession(bob->bare(), phone.id(), phone.buildBundleForTest());
        std::function<void(bool)> lateAnswer;
        // Unlike the blocking question, this one returns at once and hands over a callback for the
        // answer. The test keeps it to answer much too late.
        alice->engine->setAskLater([&](const QString &, const QString &, const QString &, const QString &,
                                       std::function<void(bool)> answer) { lateAnswer = std::move(answer); });
        alice->engine->setTrustAnswerTimeout(10);
        alice->host.take();
        // Cleared after the preparation, so the one line expected below can only be the notice
        // about this message.
        alice->host.systemLines.clear();
        QDomElement message = chatMessage(bob->bare(), QStringLiteral("waiting"));
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, message, true));
        // Both devices already have sessions, so it is the open question and not a missing bundle
        // that holds the message back.
        QVERIFY(message.isNull());
        QCOMPARE(alice->engine->pendingMessageCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(alice->engine->pendingMessageCount(), 0, 10000);
        QCOMPARE(alice->host.systemLines.size(), 1);
        QVERIFY(alice->host.systemLines.first().startsWith(
            bob->bare() + QStringLiteral(" [OMEMO] The message was not sent")));
        // The answer that comes afterwards sends nothing.
        QVERIFY(lateAnswer);
        // A "yes", the answer that would have released the message in time. The user has been told
        // that it was not sent, so it must not go out after all.
        lateAnswer(true);
        QVERIFY(alice->host.take().isEmpty());
    }

    void roomsReachEveryOccupantOrNobody()
    {
        const QString room = QStringLiteral("lounge@conference.example.org");
        alice->host.nicks.insert(room, { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("anon") });
        alice->host.realJids.insert(room + QStringLiteral("/alice"), alice->jid);
        alice->host.realJids.insert(room + QStringLiteral("/bob"), bob->jid);
        // With a session to bob in place, the room message can later be encrypted at once, without
        // waiting for a bundle.
        sendToBob(QStringLiteral("session"));

        // One occupant without a real address: no partial fan-out.
        QDomElement message = chatMessage(room, QStringLiteral("to all"), QStringLiteral("groupchat"));
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, message, true));
        QVERIFY(message.isNull());
        // Not even the part bob could read is sent: a message that reaches some occupants only
        // would leave the others without it unnoticed.
        QVERIFY(alice->host.take().isEmpty());
        QCOMPARE(alice->host.systemLines.size(), 1);

        // Replaces the list of nicks, so the occupant without a real address has left and
        // everybody remaining can be reached.
        alice->host.nicks.insert(room, { QStringLiteral("alice"), QStringLiteral("bob") });
        message = chatMessage(room, QStringLiteral("to all"), QStringLiteral("groupchat"));
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, message, true));
        QVERIFY(!message.isNull());
        QDomElement atBob = reparsedFrom(message, room + QStringLiteral("/alice"));
        // A room message comes from the room's address and a nick. Bob needs the real JID behind
        // it to find the session, so his host must know it before he decrypts.
        bob->host.realJids.insert(room + QStringLiteral("/alice"), alice->jid);
        QVERIFY(bob->engine->decryptMessage(0, atBob));
        QCOMPARE(lastBody(atBob), QStringLiteral("to all"));

        // The room's reflection shows alice's own text, without the fallback body.
        QDomElement reflection = reparsedFrom(message, room + QStringLiteral("/alice"));
        QVERIFY(alice->engine->decryptMessage(0, reflection));
        QCOMPARE(reflection.elementsByTagName(QStringLiteral("body")).size(), 1);
        QCOMPARE(lastBody(reflection), QStringLiteral("to all"));

        // Without an id a reflection cannot be matched to the own text.
        QDomElement idless = chatMessage(room, QStringLiteral("no id"), QStringLiteral("groupchat"));
        idless.removeAttribute(QStringLiteral("id"));
        QVERIFY(alice->engine->encryptMessage(alice->jid, 0, idless, true));
        // The earlier message with its id taken off, while alice has just sent another text
        // without an id. It must be dropped, since showing "no id" in its place would put the
        // wrong text into the room.
        QDomElement other = reparsedFrom(message, room + QStringLiteral("/alice"));
        other.removeAttribute(QStringLiteral("id"));
        QVERIFY(alice->engine->decryptMessage(0, other));
        QVERIFY(other.isNull());
    }
};

// The moc file is included at the end because the classes with Q_OBJECT are defined in a source
// file; without it their meta-objects would be missing at link time.
KIVORA_TEST(OmemoEngineTest)
KIVORA_TEST(OmemoMessagesTest)
#include "tst_omemoengine.moc"
