/*
 * Drives the plug-in's options widget like a user and checks the outcome on real message traffic
 * between two logged-in clients. Signal spies record what each client receives, and the test polls
 * them because delivery is asynchronous. One message from bob first makes his device known to
 * alice and settles hers on his side; the page is then read for both accounts, and a click on
 * alice's table changes how bob's second message arrives. The plug-in manager and the server
 * fixture are set up once for the class and must outlive the accounts and the page.
 */
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "message.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>

using namespace PluginTest;

namespace {

const QString tesselPageName = QStringLiteral("omemo");

// The JID is matched without a closing quote, so a sender address with a resource after the bare
// JID counts too.
bool sawDeviceListOf(const QSignalSpy &incoming, const QString &jid)
{
    return spySawAll(incoming,
        { QStringLiteral("from=\"") + jid, QStringLiteral("eu.siacs.conversations.axolotl.devicelist"),
            QStringLiteral("<device id=") });
}

// The row of the known-keys table for that contact; -1 when there is none.
int knownKeyRow(const QTableView *keys, const QString &jid, const QString &deviceId)
{
    // Both columns must match, since one contact may have several devices and therefore several
    // rows.
    for (int row = 0; row < keys->model()->rowCount(); ++row) {
        if (keys->model()->index(row, 0).data().toString() == jid
            && keys->model()->index(row, 1).data().toString() == deviceId)
            return row;
    }
    return -1;
}

// Maps an account index of the plug-in manager to its row in the box, or -1. The two numbers need
// not agree, so the index is looked up in the item data.
int comboRowOf(const QComboBox *box, int account)
{
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i).toInt() == account)
            return i;
    }
    return -1;
}

} // namespace

// The delivered OMEMO plug-in's settings page over two kivora accounts logged in to the
// private prosody: it lists exactly those accounts, shows each one's own device, and a
// contact's device trusted there by a click makes that contact's next message arrive
// without the untrusted mark.
class TesselPageServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    PluginManager *manager = nullptr;

private slots:
    void initTestCase()
    {
        // start() returns an error text, empty on success; comparing it with an empty string puts
        // the reason into the test report.
        QCOMPARE(fixture.start(), QString());
        // Sending settles the sender's undecided devices without a question.
        manager = new PluginManager;
        QCOMPARE(startTrustingOmemo(manager, fixture), QString());
    }

    void cleanupTestCase()
    {
        // The plug-in is stopped while its manager and the fixture still exist; the manager is
        // deleted last.
        stopTrustingOmemo(manager);
        fixture.endCase();
        delete manager;
        manager = nullptr;
    }

    void pageListsTheAccountsAndTrustsByClick()
    {
        const auto [alice, bob] = fixture.freshPair(QStringLiteral("omemopa"), QStringLiteral("omemopb"));
        QVERIFY(alice && bob);
        // Both spies are created before the subscription, because a spy records only what is
        // emitted after its construction and the device list may arrive at once.
        QSignalSpy bobIn(bob->client(), &XMPP::Client::xmlIncoming);
        QSignalSpy aliceMessages(alice->client(), &XMPP::Client::messageReceived);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        QTRY_VERIFY_WITH_TIMEOUT(sawDeviceListOf(bobIn, alice->jid().bare()), 20000);

        // Bob's first message: alice has not decided on his device.
        XMPP::Message first(XMPP::Jid(alice->jid().bare()));
        first.setType(XMPP::Message::Chat);
        first.setBody(QStringLiteral("first"));
        bob->client()->sendMessage(first);
        // The page is opened only after this arrival, so that bob's device is already listed as
        // undecided in alice's keys.
        QTRY_VERIFY_WITH_TIMEOUT(!aliceMessages.isEmpty(), 20000);
        QCOMPARE(aliceMessages.last().first().value<XMPP::Message>().body(), QStringLiteral("[UNTRUSTED]: first"));

        QPointer<QWidget> page = hostOf(manager, tesselPageName)->optionsWidget();
        QVERIFY(page);
        page->resize(1000, 480);
        page->show();
        // The click further down is aimed by cell geometry, so the page needs a size and must
        // really be on screen.
        QVERIFY(QTest::qWaitForWindowExposed(page));
        auto *accounts = page->findChild<QComboBox *>(QStringLiteral("accountBox"));
        QVERIFY(accounts);
        // Accounts of earlier cases in this program are gone and are not offered.
        QStringList names;
        for (int i = 0; i < accounts->count(); ++i)
            names << accounts->itemText(i);
        // The comparison is exact: an extra entry, a missing one or another order fails.
        QCOMPARE(names, QStringList({ alice->name(), bob->name() }));

        const int aliceRow = comboRowOf(accounts, manager->accountIndexOf(alice));
        const int bobRow = comboRowOf(accounts, manager->accountIndexOf(bob));
        QVERIFY(aliceRow >= 0 && bobRow >= 0);
        auto *deviceLabel = page->findChild<QLabel *>(QStringLiteral("ownDeviceIdLabel"));
        // Takes what follows the first ": ", so "Device: 123" would give "123". Without that
        // separator the result is empty and toUInt() turns it into 0, which the checks below
        // reject.
        const auto shownDevice = [&] {
            return deviceLabel->text().section(QStringLiteral(": "), 1);
        };
        auto *keys = page->findChild<QTableView *>(QStringLiteral("knownKeysTable"));
        QVERIFY(deviceLabel && keys);

        // Each account's own device is the one the other knows it by.
        accounts->setCurrentIndex(aliceRow);
        const QString aliceDevice = shownDevice();
        QVERIFY(aliceDevice.toUInt() != 0);
        // The selected account also decides whose keys the table shows, so bob must stay selected
        // while his entry for alice is looked up.
        accounts->setCurrentIndex(bobRow);
        const QString bobDevice = shownDevice();
        QVERIFY(bobDevice.toUInt() != 0 && bobDevice != aliceDevice);
        // Bob's sending trusted alice's device without asking.
        const int aliceKey = knownKeyRow(keys, alice->jid().bare(), aliceDevice);
        QVERIFY(aliceKey >= 0);
        QCOMPARE(keys->model()->index(aliceKey, 2).data().toString(), QStringLiteral("trusted"));

        accounts->setCurrentIndex(aliceRow);
        const int bobKey = knownKeyRow(keys, bob->jid().bare(), bobDevice);
        QVERIFY(bobKey >= 0);
        QCOMPARE(keys->model()->index(bobKey, 2).data().toString(), QStringLiteral("not decided"));
        QCOMPARE(keys->model()->index(bobKey, 3).data().toString().size(), 71);
        // An item view takes mouse events on its viewport, and visualRect() is in viewport
        // coordinates. This click picks the row that the trust button then acts on.
        QTest::mouseClick(
            keys->viewport(), Qt::LeftButton, {}, keys->visualRect(keys->model()->index(bobKey, 1)).center());
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("trustButton")), Qt::LeftButton);
        // The row number is reused, which relies on the table keeping its order when a device
        // becomes trusted.
        QCOMPARE(keys->model()->index(bobKey, 2).data().toString(), QStringLiteral("trusted"));

        // The spy still holds the first message. Waiting for the count to grow beyond this value
        // keeps last() from returning that old one.
        const qsizetype before = aliceMessages.size();
        XMPP::Message second(XMPP::Jid(alice->jid().bare()));
        second.setType(XMPP::Message::Chat);
        second.setBody(QStringLiteral("second"));
        bob->client()->sendMessage(second);
        QTRY_VERIFY_WITH_TIMEOUT(aliceMessages.size() > before, 20000);
        QCOMPARE(aliceMessages.last().first().value<XMPP::Message>().body(), QStringLiteral("second"));
        delete page;
        delete alice;
        delete bob;
    }
};

KIVORA_TEST(TesselPageServerTest)
#include "tst_tesselpage_server.moc"
