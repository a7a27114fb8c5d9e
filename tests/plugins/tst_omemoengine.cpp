#include "testregistry.h"

#include "crypto.h"
#include "omemo.h"
#include "omemowire.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace kivomemo;

namespace {

// The engine's view of the program: accounts, a stanza writer that keeps what it is
// given, and the room and chat windows' answers.
class Host : public AccountInfoAccessingHost,
             public StanzaSendingHost,
             public KivAccountControllingHost,
             public ContactInfoAccessingHost {
public:
    QMap<int, QPair<QString, QString>> accounts; // jid, key
    QStringList written;
    QStringList systemLines;
    QMap<QString, QStringList> nicks;
    QMap<QString, QString> realJids;
    QList<QPair<QObject *, std::function<void(int)>>> logoutWatchers;
    int nextId = 0;

    QString accountStatus(int) override { return QStringLiteral("online"); }
    QString accountStatusText(int) override { return {}; }
    QString accountProxyHost(int) override { return {}; }
    int accountProxyPort(int) override { return 0; }
    QString accountProxyUser(int) override { return {}; }
    QString accountProxyPassword(int) override { return {}; }
    QString accountJid(int a) override { return accounts.contains(a) ? accounts[a].first : QStringLiteral("-1"); }
    QString accountKey(int a) override { return accounts.contains(a) ? accounts[a].second : QStringLiteral("-1"); }
    QString accountName(int) override { return {}; }
    QStringList accountRoster(int) override { return {}; }
    int onlineAccountFor(const QString &) override { return -1; }
    QString accountPgpKey(int) override { return {}; }
    QMap<QString, QString> knownContactKeys(int) override { return {}; }

    void writeStanza(int a, const QString &xml) override
    {
        if (accounts.contains(a))
            written.append(xml);
    }
    void writeStanza(int, const QDomElement &) override { }
    void writeMessage(int, const QString &, const QString &, const QString &, const QString &) override { }
    QString newStanzaId(int a) override
    {
        return accounts.contains(a) ? QStringLiteral("kivora-%1").arg(++nextId) : QString();
    }
    QString escapeXml(const QString &text) override { return text.toHtmlEscaped(); }

    void changeStatus(int, const QString &, const QString &) override { }
    void assignContactKey(int, const QString &) override { }
    void forgetContactKey(int, const QString &) override { }
    bool showSystemHtml(int, const QString &jid, const QString &html) override
    {
        systemLines.append(jid + QLatin1Char(' ') + html);
        return true;
    }
    bool showSystemText(int, const QString &, const QString &) override { return false; }
    void watchBeforeLogin(QObject *, std::function<void(int)>) override { }
    void watchLogout(QObject *context, std::function<void(int)> callback) override
    {
        logoutWatchers.append({ context, std::move(callback) });
    }
    void overrideClientVersion(int, const QVariantMap &) override { }

    bool isOwnContact(int, const QString &) override { return false; }
    bool isTransport(int, const QString &) override { return false; }
    bool isInRoster(int, const QString &) override { return false; }
    bool isRoomOccupant(int, const QString &) override { return false; }
    bool isRoom(int, const QString &) override { return false; }
    QString contactName(int, const QString &) override { return {}; }
    QString contactStatus(int, const QString &) override { return {}; }
    QString contactStatusText(int, const QString &) override { return {}; }
    QStringList contactResources(int, const QString &) override { return {}; }
    QString occupantJid(int, const QString &jid) override { return realJids.value(jid, jid); }
    QString ownRoomNick(int, const QString &) override { return {}; }
    QStringList roomNicks(int, const QString &room) override { return nicks.value(room); }
    bool contactSupports(int, const QString &, const QStringList &) override { return false; }

    void logout(int account)
    {
        for (const auto &watcher : std::as_const(logoutWatchers))
            watcher.second(account);
    }

    // The written stanzas as elements, and forgetting them.
    QList<QDomElement> take()
    {
        QList<QDomElement> elements;
        for (const QString &xml : std::as_const(written)) {
            QDomDocument doc;
            if (!doc.setContent(xml, true))
                qWarning() << "written stanza is not XML:" << xml;
            elements.append(doc.documentElement());
        }
        written.clear();
        return elements;
    }
};

QDomElement stanza(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml, true);
    return doc.documentElement();
}

QString notification(const QString &from, const QString &node, const QString &devices)
{
    return QStringLiteral("<message from='%1' type='headline' to='alice@example.org/Kivora'><event "
                          "xmlns='http://jabber.org/protocol/pubsub#event'><items node='%2'><item id='current'><list "
                          "xmlns='eu.siacs.conversations.axolotl'>%3</list></item></items></event></message>")
        .arg(from, node, devices);
}

QDomElement published(const QDomElement &iq)
{
    return iq.firstChildElement(QStringLiteral("pubsub"))
        .firstChildElement(QStringLiteral("publish"))
        .firstChildElement(QStringLiteral("item"))
        .firstChildElement();
}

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
    QTemporaryDir dir;
    Host host;
    std::unique_ptr<OMEMO> engine;

private slots:
    void init()
    {
        host = Host();
        host.accounts.insert(0, { alice + QStringLiteral("/Kivora"), QStringLiteral("{abc}") });
        engine = std::make_unique<OMEMO>(dir.path() + QStringLiteral("/omemo-")
                + QString::fromLatin1(QTest::currentTestFunction()) + QString::fromLatin1(QTest::currentDataTag()),
            std::make_shared<Crypto>(), &host, &host, &host, &host);
    }
    void cleanup() { engine.reset(); }

    void policyDecidesPerContact_data()
    {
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
        if (choice >= 0)
            engine->setEnabledForUser(0, bob, choice == 1);
        engine->setAlwaysEnabled(always);
        QCOMPARE(engine->isEnabledForUser(0, bob), enabled);
        QVERIFY(!engine->isEnabledForUser(0, QStringLiteral("carol@example.org")) || always || byDefault);
    }

    void noStoreForAccountsThatDoNotExist()
    {
        QVERIFY(!engine->getSignal(3));
        host.accounts.insert(4, { QStringLiteral("x@example.org"), QStringLiteral("{}") });
        QVERIFY(!engine->getSignal(4));
        QCOMPARE(engine->getDeviceId(3), 0u);
        QVERIFY(!engine->isEnabledForUser(3, bob));
        engine->publishOwnBundle(3);
        QVERIFY(host.written.isEmpty());
        QVERIFY(engine->getSignal(0));
        QDir data(dir.path() + QStringLiteral("/omemo-noStoreForAccountsThatDoNotExist"));
        QCOMPARE(data.entryList(QDir::Files), QStringList { QStringLiteral("omemo-abc.sqlite") });
    }

    void ownRequestGoesToTheBareJid()
    {
        engine->requestDeviceList(0, host.accountJid(0));
        engine->requestContactDeviceList(0, host.accountJid(0), bob + QStringLiteral("/phone"));
        const QList<QDomElement> sent = host.take();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).attribute(QStringLiteral("to")), alice);
        QCOMPARE(sent.at(0).attribute(QStringLiteral("from")), alice);
        QCOMPARE(sent.at(1).attribute(QStringLiteral("to")), bob);
        QCOMPARE(sent.at(1).firstChildElement().firstChildElement().attribute(QStringLiteral("node")),
            OMEMO::deviceListNodeName());
    }

    void missingOwnListPublishesThisDevice_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("publishes");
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
        const QString id = host.take().first().attribute(QStringLiteral("id"));
        const QString error = QStringLiteral("<iq type='error' id='%1' from='%2'><error type='cancel'><%3 "
                                             "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                                  .arg(id, alice, condition);
        QVERIFY(engine->processDeviceList(host.accountJid(0), 0, stanza(error)));
        const QList<QDomElement> sent = host.take();
        if (!publishes) {
            QVERIFY(sent.isEmpty());
            QCOMPARE(engine->getOwnDevicesList(0), QSet<uint32_t>({ 555 }));
            return;
        }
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
        const uint32_t own = engine->getDeviceId(0);
        QVERIFY(engine->processDeviceList(host.accountJid(0), 0,
            stanza(notification(bob, OMEMO::deviceListNodeName(), "<device id='1'/><device id='2' label='tab'/>"))));
        QCOMPARE(updated.size(), 1);
        QVERIFY(host.written.isEmpty());
        QCOMPARE(engine->getSignal(0)->getDeviceList(bob), QSet<uint32_t>({ 1, 2 }));
        QVERIFY(engine->isAvailableForUser(0, bob));

        // The own list with this device in it is only stored.
        QVERIFY(engine->processDeviceList(host.accountJid(0), 0,
            stanza(notification(
                alice, OMEMO::deviceListNodeName(), QStringLiteral("<device id='%1'/><device id='9'/>").arg(own)))));
        QVERIFY(host.written.isEmpty());
        QCOMPARE(engine->getOwnDevicesList(0), QSet<uint32_t>({ own, 9 }));

        // One without it puts it back, and republishes the bundle.
        QVERIFY(engine->processDeviceList(
            host.accountJid(0), 0, stanza(notification(alice, OMEMO::deviceListNodeName(), "<device id='9'/>"))));
        const QList<QDomElement> sent = host.take();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(wire::readDeviceList(published(sent.at(0))).ids, QSet<uint32_t>({ own, 9 }));
        QCOMPARE(publishedNode(sent.at(1)), OMEMO::bundleNodeName(own));

        // Neither another node nor a list claimed by a full JID changes anything.
        QVERIFY(!engine->processDeviceList(host.accountJid(0), 0,
            stanza(notification(bob, QStringLiteral("urn:xmpp:avatar:metadata"), "<device id='3'/>"))));
        QVERIFY(engine->processDeviceList(host.accountJid(0), 0,
            stanza(notification(bob + QStringLiteral("/evil"), OMEMO::deviceListNodeName(), "<device id='3'/>"))));
        QCOMPARE(engine->getSignal(0)->getDeviceList(bob), QSet<uint32_t>({ 1, 2 }));
        QVERIFY(!engine->processDeviceList(
            host.accountJid(0), 0, stanza(QStringLiteral("<iq type='result' id='other' from='bob@example.org'/>"))));
    }

    void logoutRebuildsTheLayerFromTheStore()
    {
        const uint32_t id = engine->getDeviceId(0);
        std::shared_ptr<Signal> before = engine->getSignal(0);
        host.logout(0);
        QVERIFY(engine->getSignal(0) != before);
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
        engine->setEnabledByDefault(true);
        engine->setEnabledForUser(0, bob, false);
        engine->deleteCurrentDevice(0, old);
        const uint32_t fresh = engine->getDeviceId(0);
        QVERIFY(fresh != old && fresh != 0);
        QVERIFY(!engine->isEnabledForUser(0, bob));
        const QList<QDomElement> sent = host.take();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).firstChildElement().firstChildElement().attribute(QStringLiteral("node")),
            OMEMO::bundleNodeName(old));
        QCOMPARE(publishedNode(sent.at(1)), OMEMO::bundleNodeName(fresh));
        QCOMPARE(wire::readDeviceList(published(sent.at(2))).ids, QSet<uint32_t>({ fresh, 9 }));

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
        const QString evil = QStringLiteral("<b>x&y@example.org");
        host.nicks.insert(room, { QStringLiteral("me"), QStringLiteral("bob"), QStringLiteral("eve") });
        host.realJids.insert(room + QStringLiteral("/me"), alice + QStringLiteral("/Kivora"));
        host.realJids.insert(room + QStringLiteral("/bob"), bob + QStringLiteral("/phone"));

        // An occupant without a known real JID: silently not available.
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
        QVERIFY(host.systemLines.isEmpty());

        host.realJids.insert(room + QStringLiteral("/eve"), evil + QStringLiteral("/r"));
        engine->getSignal(0)->updateDeviceList(bob, { 1 }, {});
        engine->setEnabledForUser(0, room, true);
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
        QCOMPARE(host.systemLines,
            QStringList { room
                + QStringLiteral(" [OMEMO] &lt;b&gt;x&amp;y@example.org does not seem to support OMEMO, "
                                 "disabling for the entire group!") });
        QVERIFY(!engine->isEnabledForUser(0, room));
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
        QCOMPARE(host.systemLines.size(), 1);

        engine->getSignal(0)->updateDeviceList(evil, { 2 }, {});
        QVERIFY(engine->isAvailableForGroup(0, alice, room));

        // Alone in the room there is nobody to encrypt for.
        host.nicks.insert(room, { QStringLiteral("me") });
        QVERIFY(!engine->isAvailableForGroup(0, alice, room));
    }

    void undecidedDevicesAreSettled()
    {
        QStringList asked;
        engine->setAsk([&](const QString &, const QString &text, const QString &, const QString &) {
            asked << text;
            return false;
        });
        const std::shared_ptr<Signal> signal = engine->getSignal(0);
        QTemporaryDir other;
        Signal bobs(std::make_shared<Crypto>(), other.path(), QStringLiteral("bob"));
        signal->updateDeviceList(bob, { bobs.getDeviceId() }, {});
        signal->buildSession(bob, bobs.getDeviceId(), bobs.buildBundle());
        engine->setTrustNewContactDevices(false);
        engine->processUndecidedDevices(0, host.accountJid(0), bob);
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().contains(bob));
        QCOMPARE(signal->database().trust(bob, bobs.getDeviceId()), int(Untrusted));
    }
};

KIVORA_TEST(OmemoEngineTest)
#include "tst_omemoengine.moc"
