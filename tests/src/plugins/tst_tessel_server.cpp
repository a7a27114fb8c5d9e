#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "message.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "pluginprograminfo.h"
#include "pluginstanzaio.h"
#include "plugintestsupport.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <sys/stat.h>

using namespace PluginTest;

namespace {

const QString tesselName = QStringLiteral("omemo");
const QString deviceListNode = QStringLiteral("eu.siacs.conversations.axolotl.devicelist");

} // namespace

// The delivered OMEMO plug-in in the real plug-in manager, on two kivora accounts logged
// in to the private prosody: device lists and bundles over PEP, and a message that leaves
// encrypted and arrives in plain.
class TesselServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    PluginManager *manager = nullptr;

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        // The stored policy must hold from the first message on.
        manager = new PluginManager;
        QCOMPARE(startTrustingOmemo(manager, fixture), QString());
    }

    void cleanupTestCase()
    {
        // The cases that follow in this program must not meet an encrypting plug-in.
        stopTrustingOmemo(manager);
        fixture.endCase();
        delete manager;
        manager = nullptr;
    }

    void messageLeavesEncryptedAndArrivesInPlain()
    {
        const auto [alice, bob] = fixture.freshPair(QStringLiteral("omemoa"), QStringLiteral("omemob"));
        QVERIFY(alice && bob);
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        QSignalSpy bobOut(bob->client(), &XMPP::Client::xmlOutgoing);
        QSignalSpy bobMessages(bob->client(), &XMPP::Client::messageReceived);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        // Each account finds no list of its own, publishes one with its device and its bundle,
        // and gets the other's list as a notification.
        QTRY_VERIFY_WITH_TIMEOUT(
            spySawAll(bobOut, { QStringLiteral("<publish node=\"") + deviceListNode, QStringLiteral("<device id=") }),
            20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            spySawAll(aliceIn,
                { QStringLiteral("from=\"") + bob->jid().bare(), deviceListNode, QStringLiteral("<device id=") }),
            20000);

        // Alice's client tells who asks that it wants device-list notifications.
        QSignalSpy bobIn(bob->client(), &XMPP::Client::xmlIncoming);
        hostOf(manager, tesselName)
            ->stanzaIo()
            ->writeStanza(manager->accountIndexOf(bob),
                QStringLiteral("<iq type='get' id='omemo-disco' to='%1'><query "
                               "xmlns='http://jabber.org/protocol/disco#info'/></iq>")
                    .arg(alice->client()->jid().full()));
        QTRY_VERIFY_WITH_TIMEOUT(spySawAll(bobIn,
                                     { QStringLiteral("omemo-disco"), QStringLiteral("result"),
                                         QStringLiteral("var=\"eu.siacs.conversations.axolotl.devicelist+notify\"") }),
            20000);

        XMPP::Message message(XMPP::Jid(bob->jid().bare()));
        message.setType(XMPP::Message::Chat);
        message.setBody(QStringLiteral("héllo ✓"));
        alice->client()->sendMessage(message);
        // The first message waits for bob's bundle, then goes out encrypted.
        QTRY_VERIFY_WITH_TIMEOUT(spySawAll(aliceOut,
                                     { QStringLiteral("<encrypted xmlns=\"eu.siacs.conversations.axolotl\""),
                                         QStringLiteral("<store xmlns=\"urn:xmpp:hints\""),
                                         QStringLiteral("namespace=\"eu.siacs.conversations.axolotl\"") }),
            20000);
        for (const QList<QVariant> &args : std::as_const(aliceOut))
            QVERIFY(!args.first().toString().contains(QStringLiteral("héllo")));

        QTRY_VERIFY_WITH_TIMEOUT(!bobMessages.isEmpty(), 20000);
        const auto received = bobMessages.last().first().value<XMPP::Message>();
        // Bob has not decided on alice's device, and no chat window is open.
        QCOMPARE(received.body(), QStringLiteral("[UNTRUSTED]: héllo ✓"));

        // Bob answers over the session alice's pre-key message built; sending settled his
        // trust in her device, as hers in his.
        QSignalSpy aliceMessages(alice->client(), &XMPP::Client::messageReceived);
        XMPP::Message reply(XMPP::Jid(alice->jid().bare()));
        reply.setType(XMPP::Message::Chat);
        reply.setBody(QStringLiteral("merci"));
        bob->client()->sendMessage(reply);
        QTRY_VERIFY_WITH_TIMEOUT(!aliceMessages.isEmpty(), 20000);
        QCOMPARE(aliceMessages.last().first().value<XMPP::Message>().body(), QStringLiteral("merci"));
        XMPP::Message again(XMPP::Jid(bob->jid().bare()));
        again.setType(XMPP::Message::Chat);
        again.setBody(QStringLiteral("trusted now"));
        const qsizetype before = bobMessages.size();
        alice->client()->sendMessage(again);
        QTRY_VERIFY_WITH_TIMEOUT(bobMessages.size() > before, 20000);
        QCOMPARE(bobMessages.last().first().value<XMPP::Message>().body(), QStringLiteral("trusted now"));

        // One store per account beside the profile's other data, readable by the user alone.
        const QString data = hostOf(manager, tesselName)->programInfo()->profileDirectory(1);
        const QStringList stores = QDir(data).entryList({ QStringLiteral("omemo-*.sqlite") }, QDir::Files);
        QCOMPARE(stores.size(), 2);
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(data).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        for (const QString &store : stores) {
            QCOMPARE(::stat(QFile::encodeName(data + QLatin1Char('/') + store).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), 0600);
        }
        delete alice;
        delete bob;
    }
};

KIVORA_TEST(TesselServerTest)
#include "tst_tessel_server.moc"
