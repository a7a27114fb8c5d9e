/*
 * Checks that two accounts sharing one engine and one room do not disturb each other's reflected
 * messages. Account 0 encrypts a message, and fresh copies of it go to decryptMessage() as bob's
 * copy, as a copy from another room and as alice's own reflection. The order matters: the
 * reflection comes last, to show that the earlier two did not use up what alice needs to read it.
 */
#include "testregistry.h"

#include "crypto.h"
#include "omemo.h"

#include "omemotesthost.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace kivomemo;

namespace {

// Two accounts of one program, as the plug-in serves them with a single engine.
class TwoAccountHost : public OmemoTestHost {
public:
    TwoAccountHost()
    {
        accounts.insert(0, { QStringLiteral("alice@example.org/Kivora"), QStringLiteral("{a1}") });
        accounts.insert(1, { QStringLiteral("bob@example.org/Kivora"), QStringLiteral("{b1}") });
    }
};

} // namespace

// One engine serving two accounts that sit in the same room.
class OmemoSharedEngineTest : public QObject {
    Q_OBJECT

private slots:
    void eachAccountMeetsOnlyItsOwnReflections()
    {
        QTemporaryDir dir;
        // Declared before the engine that points to it, so the engine is destroyed first.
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
        // Only alice gets a session here. Bob's side has none until her message arrives and sets
        // it up.
        aliceLayer->buildSession(bob, bobLayer->getDeviceId(), bobLayer->buildBundle());

        const QString room = QStringLiteral("lounge@conference.example.org");
        host.nicks.insert(room, { QStringLiteral("alice"), QStringLiteral("bob") });
        // Ties each room nick to a full account address, so a sender in the room can be traced to
        // an account.
        host.realJids.insert(room + QStringLiteral("/alice"), host.accounts[0].jid);
        host.realJids.insert(room + QStringLiteral("/bob"), host.accounts[1].jid);

        QDomDocument doc;
        doc.setContent(
            QStringLiteral("<message to='%1' type='groupchat' id='g1'><body>to both</body></message>").arg(room));
        QDomElement message = doc.documentElement();
        QVERIFY(engine.encryptMessage(host.accounts[0].jid, 0, message, true));
        QVERIFY(!message.isNull());

        // Bob's copy reaches the engine first: he decrypts it with his own keys (he has not
        // decided on alice's device), and alice still meets her reflection after it.
        QDomElement atBob = reparsedFrom(message, room + QStringLiteral("/alice"));
        QVERIFY(engine.decryptMessage(1, atBob));
        QCOMPARE(lastBody(atBob), QStringLiteral("[UNTRUSTED]: to both"));
        QDomElement elsewhere = reparsedFrom(message, QStringLiteral("other@conference.example.org/alice"));
        QVERIFY(engine.decryptMessage(0, elsewhere));
        // From a room she did not write to, the same message is no reflection for alice: the call
        // handles it and leaves a null element.
        QVERIFY(elsewhere.isNull());
        QDomElement reflection = reparsedFrom(message, room + QStringLiteral("/alice"));
        QVERIFY(engine.decryptMessage(0, reflection));
        // A single body means that the text took the place of any fallback body.
        QCOMPARE(reflection.elementsByTagName(QStringLiteral("body")).size(), 1);
        QCOMPARE(lastBody(reflection), QStringLiteral("to both"));
    }
};

KIVORA_TEST(OmemoSharedEngineTest)
#include "tst_omemosharedengine.moc"
