#include "testregistry.h"

#include "client.h"
#include "contactupdatesmanager.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "prosodyserver.h"
#include "serveraccount.h"
#include "serversession.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "testwait.h"

#include <QtTest/QTest>

// Last-activity queries between accounts on a private prosody: who gets the idle time,
// who is refused, and what is left to the rest of the session.
class LastActivityServerTest : public QObject {
    Q_OBJECT

private:
    KivAccount *loggedIn(const QString &user, const QString &resource)
    {
        UserAccount record = KivoraTest::serverAccount(*server, user);
        record.id = QStringLiteral("id-%1-%2").arg(user, resource);
        record.resource = resource;
        return KivoraTest::loggedInAccount(record, contactList);
    }

    QPair<KivAccount *, KivAccount *> freshPair()
    {
        ++pairCounter;
        const QString a = QStringLiteral("la%1").arg(pairCounter);
        const QString b = QStringLiteral("lb%1").arg(pairCounter);
        server->addUser(a, QStringLiteral("pw-a-%1").arg(pairCounter));
        server->addUser(b, QStringLiteral("pw-b-%1").arg(pairCounter));
        return { loggedIn(a, QStringLiteral("desk")), loggedIn(b, QStringLiteral("desk")) };
    }

    // Sends the query and returns the answer the asker got for it.
    static QString ask(KivAccount *asker, KivAccount *asked, const QString &type = QStringLiteral("get"))
    {
        static int counter = 0;
        const QString id = QStringLiteral("last-%1").arg(++counter);
        asker->client()->send(QStringLiteral("<iq type='%1' to='%2' id='%3'><query xmlns='jabber:iq:last'/></iq>")
                                  .arg(type, asked->client()->jid().full(), id));
        QString answer;
        // An empty answer tells the caller that none came.
        (void)KivoraTest::waitUntil(
            [asker, id, &answer] {
                answer = KivoraTest::ringTexts(asker, true).filter(QStringLiteral("id=\"%1\"").arg(id)).value(0);
                return !answer.isEmpty();
            },
            10000);
        return answer;
    }

    KivoraTest::ProsodyServer *server = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    int pairCounter = 0;

private slots:
    void initTestCase()
    {
        testDataDir();
        server = new KivoraTest::ProsodyServer({ QStringLiteral("alice") });
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        QVERIFY(KivoraTest::installTestCa(*server));
    }

    void cleanupTestCase()
    {
        delete server;
        server = nullptr;
    }

    void init()
    {
        environment = new TestEnvironment;
        new ContactUpdatesManager(environment);
        contactList = new KivContactList(environment, environment);
    }

    void cleanup()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.service-discovery.last-activity"), true);
        delete environment;
        environment = nullptr;
        KivoraTest::removeEventQueueFiles();
    }

    void idleTimeGoesOnlyToThoseWhoSeeThePresence_data()
    {
        QTest::addColumn<QString>("relation");
        QTest::addColumn<bool>("answered");
        QTest::newRow("contact with subscription from") << QStringLiteral("from") << true;
        QTest::newRow("contact with subscription to") << QStringLiteral("to") << false;
        QTest::newRow("stranger") << QStringLiteral("none") << false;
    }

    void idleTimeGoesOnlyToThoseWhoSeeThePresence()
    {
        QFETCH(QString, relation);
        QFETCH(bool, answered);
        const auto [asker, asked] = freshPair();
        QVERIFY(asker && asked);
        // "from" on the asked side: the asker sees the asked account's presence.
        if (relation == QLatin1String("from"))
            QVERIFY(KivoraTest::subscribePresence(asker, asked));
        else if (relation == QLatin1String("to"))
            QVERIFY(KivoraTest::subscribePresence(asked, asker));

        environment->idle = 4711;
        const QString answer = ask(asker, asked);
        QVERIFY2(!answer.isEmpty(), "no answer came");
        if (answered) {
            QVERIFY2(answer.contains(QLatin1String("type=\"result\"")), qPrintable(answer));
            QVERIFY2(answer.contains(QLatin1String("seconds=\"4711\"")), qPrintable(answer));
        } else {
            QVERIFY2(answer.contains(QLatin1String("type=\"error\"")), qPrintable(answer));
            QVERIFY2(answer.contains(QLatin1String("<forbidden")), qPrintable(answer));
            QVERIFY(!answer.contains(QLatin1String("4711")));
        }
    }

    void ownOtherResourceGetsTheCurrentCount()
    {
        server->addUser(QStringLiteral("twice"), QStringLiteral("pw-twice"));
        KivAccount *desk = loggedIn(QStringLiteral("twice"), QStringLiteral("desk"));
        KivAccount *laptop = loggedIn(QStringLiteral("twice"), QStringLiteral("laptop"));
        QVERIFY(desk && laptop);
        environment->idle = 12;
        QVERIFY2(ask(laptop, desk).contains(QLatin1String("seconds=\"12\"")), "first count");
        environment->idle = 300;
        const QString answer = ask(laptop, desk);
        QVERIFY2(answer.contains(QLatin1String("seconds=\"300\"")), qPrintable(answer));
    }

    void setIsLeftToTheSession()
    {
        const auto [asker, asked] = freshPair();
        QVERIFY(asker && asked);
        QVERIFY(KivoraTest::subscribePresence(asker, asked));
        environment->idle = 99;
        const QString answer = ask(asker, asked, QStringLiteral("set"));
        QVERIFY2(answer.contains(QLatin1String("type=\"error\"")), qPrintable(answer));
        QVERIFY2(!answer.contains(QLatin1String("seconds=")), qPrintable(answer));
        QVERIFY2(!answer.contains(QLatin1String("<forbidden")), qPrintable(answer));
    }

    void switchedOffAtCreationNothingAnswers()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.service-discovery.last-activity"), false);
        const auto [asker, asked] = freshPair();
        QVERIFY(asker && asked);
        // Switching it on again reaches only accounts created afterwards.
        KivOptions::instance()->setOption(QStringLiteral("options.service-discovery.last-activity"), true);
        QVERIFY(KivoraTest::subscribePresence(asker, asked));
        environment->idle = 7;
        const QString answer = ask(asker, asked);
        QVERIFY2(answer.contains(QLatin1String("type=\"error\"")), qPrintable(answer));
        QVERIFY2(!answer.contains(QLatin1String("seconds=")), qPrintable(answer));
    }
};

KIVORA_TEST(LastActivityServerTest)
#include "tst_lastactivity_server.moc"
