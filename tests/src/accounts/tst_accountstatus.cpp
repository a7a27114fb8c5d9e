/*
 * Checks which status AccountStatus::idleStatus returns for an idle stage, the status the user
 * chose, the current status and the auto-away options. The data slot fills a table and Qt Test
 * runs the slot of the same name once per row, which writes the options, makes the call and
 * compares four results. The options sit in the shared KivOptions instance, so they are reset
 * after each row.
 */
#include "testregistry.h"

#include "accountstatus.h"
#include "kivoptions.h"

#include <QtTest/QTest>

// What auto-away sends, by the user's own choice and the auto-away options.
class AccountStatusTest : public QObject {
    Q_OBJECT

private:
    static void setOption(const char *key, const QVariant &value)
    {
        KivOptions::instance()->setOption(QLatin1String(key), value);
    }

private slots:
    void cleanup() { KivOptions::reset(); }

    void autoAwayKeepsTheUsersChoice_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("manualType");
        QTest::addColumn<bool>("forceAway");
        QTest::addColumn<bool>("forceXa");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("priority");
        QTest::addColumn<bool>("withPriority");
        using S = XMPP::Status;
        QTest::newRow("away with the settings' priority")
            << 1 << int(S::Online) << false << false << int(S::Away) << "idle" << 9 << false;
        QTest::newRow("away with its forced priority")
            << 1 << int(S::Online) << true << false << int(S::Away) << "idle" << 3 << true;
        // Kind 2 looks at the xa option alone: with only the away force set, the priority stays
        // the 9 handed in, not the 3 of the away option.
        QTest::newRow("extended away is not forced by the away priority")
            << 2 << int(S::Online) << true << false << int(S::XA) << "idle" << 9 << false;
        QTest::newRow("extended away with its forced priority")
            << 2 << int(S::Online) << false << true << int(S::XA) << "idle" << 1 << true;
        // Both forced priorities are on, yet neither 3 nor 1 may show up: going offline takes the
        // 9 handed in, and the flag stays true as it came.
        QTest::newRow("offline keeps the current message")
            << 3 << int(S::Online) << true << true << int(S::Offline) << "at work" << 9 << true;
        QTest::newRow("back from idle") << 0 << int(S::Online) << true << true << int(S::Online) << "mine" << 42
                                        << true;
        QTest::newRow("chosen do not disturb stays")
            << 1 << int(S::DND) << true << false << int(S::DND) << "mine" << 42 << true;
        QTest::newRow("chosen away stays")
            << 2 << int(S::Away) << false << true << int(S::Away) << "mine" << 42 << true;
        // An offline manual status does not count as a choice, unlike DND or Away, so kind 1 still
        // turns it into Away with "idle".
        QTest::newRow("logged out is no choice to keep")
            << 1 << int(S::Offline) << false << false << int(S::Away) << "idle" << 9 << false;
    }

    void autoAwayKeepsTheUsersChoice()
    {
        QFETCH(int, kind);
        QFETCH(int, manualType);
        QFETCH(bool, forceAway);
        QFETCH(bool, forceXa);
        setOption("options.status.auto-away.message", QStringLiteral("idle"));
        setOption("options.status.auto-away.force-priority", forceAway);
        setOption("options.status.auto-away.priority", 3);
        setOption("options.status.auto-away.force-xa-priority", forceXa);
        setOption("options.status.auto-away.xa-priority", 1);
        // The message tells where a result came from: "idle" is the option's, "mine" the user's
        // choice, "at work" the current status. Priority 42 alone would not tell the last two
        // apart.
        const XMPP::Status manual(XMPP::Status::Type(manualType), QStringLiteral("mine"), 42);
        const XMPP::Status current(XMPP::Status::Online, QStringLiteral("at work"), 42);
        // The current status went out with its own priority.
        bool withPriority = true;
        const XMPP::Status status = AccountStatus::idleStatus(kind, manual, current, 9, &withPriority);
        QTEST(int(status.type()), "type");
        QTEST(status.status(), "message");
        QTEST(status.priority(), "priority");
        QTEST(withPriority, "withPriority");
    }
};

KIVORA_TEST(AccountStatusTest)
#include "tst_accountstatus.moc"
