/*
 * Asks accounts on a private prosody for their idle time and reads the raw answers. A case logs in
 * two accounts, sets the relation between them, puts a number into the environment's idle field
 * and sends the query through ask(). The answer then shows whether that number was given out,
 * refused, or left to other handling. The option that switches the feature is read when an account
 * is created, so its value matters before the login, and cleanup() turns it back on.
 */
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serversession.h"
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
        return fixture.loggedIn(fixture.record(user, resource));
    }

    QPair<KivAccount *, KivAccount *> freshPair()
    {
        return fixture.freshPair(QStringLiteral("la"), QStringLiteral("lb"));
    }

    // Sends the query and returns the answer the asker got for it.
    static QString ask(KivAccount *asker, KivAccount *asked, const QString &type = QStringLiteral("get"))
    {
        // The counter lives as long as the program, so no two queries share an id and a late
        // answer to one cannot be taken for the answer to another. The closing quote in the
        // pattern below keeps last-1 from matching last-10.
        static int counter = 0;
        const QString id = QStringLiteral("last-%1").arg(++counter);
        // An empty answer tells the caller that none came.
        return KivoraTest::incomingAfter(asker,
            QStringLiteral("<iq type='%1' to='%2' id='%3'><query xmlns='jabber:iq:last'/></iq>")
                .arg(type, asked->client()->jid().full(), id),
            QStringLiteral("id=\"%1\"").arg(id));
    }

    // Declared before server, which is initialised from it: members are initialised in the order
    // of their declaration.
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    KivoraTest::ProsodyServer *server = fixture.server();
    TestEnvironment *environment = nullptr;

private slots:
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void init()
    {
        fixture.newContactList();
        environment = fixture.environment();
    }

    void cleanup()
    {
        // switchedOffAtCreationNothingAnswers() turns the option off and may end before turning it
        // on again, so it is restored here for the next case.
        KivOptions::instance()->setOption(QStringLiteral("options.service-discovery.last-activity"), true);
        fixture.endCase();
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

        // An unusual number, so that finding it in an answer, or missing it in a refusal, says
        // something about the idle time and not about an id or a JID.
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
        // The fixture is set up with alice only. This user is added before the two logins, which
        // differ in their resource and so stay online side by side.
        server->addUser(QStringLiteral("twice"), QStringLiteral("pw-twice"));
        KivAccount *desk = loggedIn(QStringLiteral("twice"), QStringLiteral("desk"));
        KivAccount *laptop = loggedIn(QStringLiteral("twice"), QStringLiteral("laptop"));
        QVERIFY(desk && laptop);
        environment->idle = 12;
        QVERIFY2(ask(laptop, desk).contains(QLatin1String("seconds=\"12\"")), "first count");
        // Changed between two queries on the same sessions: the second answer must say 300, so the
        // count has to be read for each query and not kept from the first.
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
        // The asker may see the presence here, so a refusal for lack of a subscription is ruled
        // out. The error has to come without forbidden and without a count.
        const QString answer = ask(asker, asked, QStringLiteral("set"));
        QVERIFY2(answer.contains(QLatin1String("type=\"error\"")), qPrintable(answer));
        QVERIFY2(!answer.contains(QLatin1String("seconds=")), qPrintable(answer));
        QVERIFY2(!answer.contains(QLatin1String("<forbidden")), qPrintable(answer));
    }

    void switchedOffAtCreationNothingAnswers()
    {
        // Has to come before freshPair(), since the accounts take the option over when they are
        // created.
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
