#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "pepmanager.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serverinfomanager.h"
#include "serversession.h"
#include "testwait.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// The account's personal-eventing manager on a private prosody.
class PersonalEventsServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };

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
        QVERIFY(gone.count() > 0 || gone.wait(5000));
        QVERIFY(!pep->publish(node, XMPP::PubSubItem(QStringLiteral("current"), mood)));
    }
};

KIVORA_TEST(PersonalEventsServerTest)

#include "tst_personalevents_server.moc"
