#include "testregistry.h"

#include "crypto.h"
#include "omemo.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace kivomemo;

namespace {

// Two accounts of one program, as the plug-in serves them with a single engine.
class TwoAccountHost : public AccountInfoAccessingHost,
                       public StanzaSendingHost,
                       public KivAccountControllingHost,
                       public ContactInfoAccessingHost {
public:
    QStringList jids { QStringLiteral("alice@example.org/Kivora"), QStringLiteral("bob@example.org/Kivora") };
    QStringList keys { QStringLiteral("{a1}"), QStringLiteral("{b1}") };
    QMap<QString, QStringList> nicks;
    QMap<QString, QString> realJids;
    int nextId = 0;

    bool known(int a) const { return a >= 0 && a < jids.size(); }
    QString accountStatus(int) override { return QStringLiteral("online"); }
    QString accountStatusText(int) override { return {}; }
    QString accountProxyHost(int) override { return {}; }
    int accountProxyPort(int) override { return 0; }
    QString accountProxyUser(int) override { return {}; }
    QString accountProxyPassword(int) override { return {}; }
    QString accountJid(int a) override { return known(a) ? jids.at(a) : QStringLiteral("-1"); }
    QString accountKey(int a) override { return known(a) ? keys.at(a) : QStringLiteral("-1"); }
    QString accountName(int) override { return {}; }
    QStringList accountRoster(int) override { return {}; }
    int onlineAccountFor(const QString &) override { return -1; }
    QString accountPgpKey(int) override { return {}; }
    QMap<QString, QString> knownContactKeys(int) override { return {}; }

    void writeStanza(int, const QString &) override { }
    void writeStanza(int, const QDomElement &) override { }
    void writeMessage(int, const QString &, const QString &, const QString &, const QString &) override { }
    QString newStanzaId(int a) override { return known(a) ? QStringLiteral("kivora-%1").arg(++nextId) : QString(); }
    QString escapeXml(const QString &text) override { return text.toHtmlEscaped(); }

    void changeStatus(int, const QString &, const QString &) override { }
    void assignContactKey(int, const QString &) override { }
    void forgetContactKey(int, const QString &) override { }
    // No private chat with an occupant is open.
    bool showSystemHtml(int, const QString &, const QString &) override { return false; }
    bool showSystemText(int, const QString &, const QString &) override { return false; }
    void watchBeforeLogin(QObject *, std::function<void(int)>) override { }
    void watchLogout(QObject *, std::function<void(int)>) override { }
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
};

// The stanza as the room hands it to an occupant: parsed afresh, from an occupant JID.
QDomElement fromRoom(const QDomElement &sent, const QString &from)
{
    QString xml;
    QTextStream stream(&xml);
    sent.save(stream, -1);
    QDomDocument doc;
    doc.setContent(xml, true);
    QDomElement e = doc.documentElement();
    e.setAttribute(QStringLiteral("from"), from);
    return e;
}

QString lastBodyOf(const QDomElement &m)
{
    QString last;
    for (QDomElement b = m.firstChildElement(QStringLiteral("body")); !b.isNull();
         b = b.nextSiblingElement(QStringLiteral("body")))
        last = b.text();
    return last;
}

} // namespace

// One engine serving two accounts that sit in the same room.
class OmemoSharedEngineTest : public QObject {
    Q_OBJECT

private slots:
    void eachAccountMeetsOnlyItsOwnReflections()
    {
        QTemporaryDir dir;
        TwoAccountHost host;
        OMEMO engine(dir.path(), std::make_shared<Crypto>(), &host, &host, &host, &host);
        engine.setAlwaysEnabled(true);
        engine.setTrustNewContactDevices(true);
        engine.setTrustNewOwnDevices(true);
        const QString alice = QStringLiteral("alice@example.org");
        const QString bob = QStringLiteral("bob@example.org");
        const auto aliceLayer = engine.getSignal(0);
        const auto bobLayer = engine.getSignal(1);
        QVERIFY(aliceLayer && bobLayer);
        aliceLayer->updateDeviceList(bob, { bobLayer->getDeviceId() }, {});
        bobLayer->updateDeviceList(alice, { aliceLayer->getDeviceId() }, {});
        aliceLayer->buildSession(bob, bobLayer->getDeviceId(), bobLayer->buildBundle());

        const QString room = QStringLiteral("lounge@conference.example.org");
        host.nicks.insert(room, { QStringLiteral("alice"), QStringLiteral("bob") });
        host.realJids.insert(room + QStringLiteral("/alice"), host.jids.at(0));
        host.realJids.insert(room + QStringLiteral("/bob"), host.jids.at(1));

        QDomDocument doc;
        doc.setContent(
            QStringLiteral("<message to='%1' type='groupchat' id='g1'><body>to both</body></message>").arg(room));
        QDomElement message = doc.documentElement();
        QVERIFY(engine.encryptMessage(host.jids.at(0), 0, message, true));
        QVERIFY(!message.isNull());

        // Bob's copy reaches the engine first: he decrypts it with his own keys (he has not
        // decided on alice's device), and alice still meets her reflection after it.
        QDomElement atBob = fromRoom(message, room + QStringLiteral("/alice"));
        QVERIFY(engine.decryptMessage(1, atBob));
        QCOMPARE(lastBodyOf(atBob), QStringLiteral("[UNTRUSTED]: to both"));
        QDomElement elsewhere = fromRoom(message, QStringLiteral("other@conference.example.org/alice"));
        QVERIFY(engine.decryptMessage(0, elsewhere));
        QVERIFY(elsewhere.isNull());
        QDomElement reflection = fromRoom(message, room + QStringLiteral("/alice"));
        QVERIFY(engine.decryptMessage(0, reflection));
        QCOMPARE(reflection.elementsByTagName(QStringLiteral("body")).size(), 1);
        QCOMPARE(lastBodyOf(reflection), QStringLiteral("to both"));
    }
};

KIVORA_TEST(OmemoSharedEngineTest)
#include "tst_omemosharedengine.moc"
