/*
 * Checks three pieces on their own: ConnectionError::describe() against a table of failures,
 * ReconnectSchedule with a ManualClock, and ResumptionFile with a file in a temporary folder. The
 * clock only stores the waits, so a test runs them one at a time with fireNext() and no real time
 * passes.
 */
#include "testregistry.h"

#include "clientstream.h"
#include "connectionerror.h"
#include "describedconnectionerror.h"
#include "manualclock.h"
#include "reconnectschedule.h"
#include "resumptionfile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// The parts of an account's connection that need no server: what a failure means to the
// user, and the waits between attempts.
class AccountConnectionTest : public QObject {
    Q_OBJECT

private slots:
    // The first six columns are the facts that go into describe(), the last four what must come
    // out. Rows in which the connector or TLS plays no part carry 5 and -1 in those two columns.
    void errorsTellTheUserAndDecideWhatFollows_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("hasStream");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("streamText");
        QTest::addColumn<int>("connectorError");
        QTest::addColumn<int>("tlsError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<bool>("badPassword");
        QTest::addColumn<bool>("showMessage");
        using S = XMPP::ClientStream;
        const QString none;
        QTest::newRow("closed") << -1 << true << -1 << none << 5 << -1 << "Disconnected" << true << false << true;
        // With neither a stream nor a known code the text is just "None", and the account still
        // tries again.
        QTest::newRow("ended without a word")
            << -10 << false << -1 << none << 5 << -1 << "None" << true << false << true;
        // Reconnecting would throw out the other login, which could then do the same in return, so
        // the account stays offline. The text ends in a newline because the stream's own text,
        // empty here, follows it.
        QTest::newRow("replaced by another login")
            << int(S::StreamConditionError) << true << int(S::StreamConflict) << none << 5 << -1
            << "XMPP Stream Error: Conflict (remote login replacing this one)\n"
            << false << false << true;
        // The same code as in the row before; the condition alone turns reconnecting on.
        QTest::newRow("idle too long") << int(S::StreamConditionError) << true << int(S::StreamConnectionTimeout)
                                       << none << 5 << -1 << "XMPP Stream Error: Timed out from inactivity\n"
                                       << true << false << true;
        // The condition is the same as in the row before, but without a stream it does not count:
        // the text turns generic and no new attempt follows.
        QTest::newRow("stream error after the stream went")
            << int(S::StreamConditionError) << false << int(S::StreamConnectionTimeout) << none << 5 << -1
            << "XMPP Stream Error: Generic stream error\n"
            << false << false << true;
        QTest::newRow("host not found") << int(S::ConnectionError) << true << -1 << none << 1 << -1
                                        << "Connection Error: Host not found" << true << false << true;
        // Another attempt would meet the same refusal, unlike the host not found in the row
        // before, which may be found later.
        QTest::newRow("proxy refuses the login")
            << int(S::ConnectionError) << true << -1 << none << 4 << -1
            << "Connection Error: Proxy authentication failed" << false << false << true;
        // The host appears twice: once within the message for this condition and once as the
        // stream text after the newline.
        QTest::newRow("sent to another host")
            << int(S::NegotiationError) << true << int(S::NegotiationSeeOtherHost) << "other.example.org" << 5 << -1
            << "Stream Negotiation Error: See other host: other.example.org\nother.example.org" << false << false
            << true;
        QTest::newRow("remote connection failed")
            << int(S::NegotiationError) << true << int(S::NegotiationRemoteConnectionFailed) << none << 5 << -1
            << "Stream Negotiation Error: A required remote connection failed\n"
            << true << false << true;
        QTest::newRow("STARTTLS refused") << int(S::TlsError) << true << int(S::TlsStartRefused) << none << 5 << -1
                                          << "Server rejected STARTTLS" << false << false << true;
        QTest::newRow("TLS handshake failed") << int(S::TlsError) << true << int(S::TlsFailed) << none << 5 << 4
                                              << "TLS handshake error" << false << false << true;
        // Differs from the handshake row only in the TLS error, 0 instead of 4, and that alone
        // chooses between the two texts.
        QTest::newRow("TLS broken later") << int(S::TlsError) << true << int(S::TlsFailed) << none << 5 << 0
                                          << "Broken security layer (TLS)" << false << false << true;
        // The only row that reports a bad password. There is no new attempt, as it would send the
        // same password again.
        QTest::newRow("wrong password") << int(S::AuthError) << true << int(S::AuthNotAuthorized) << none << 5 << -1
                                        << "Authentication error: Wrong Password\n"
                                        << false << true << true;
        // The only row without a message: the login was broken off on this side, so there is
        // nothing to tell the user.
        QTest::newRow("login cancelled") << int(S::AuthError) << true << int(S::AuthAborted) << none << 5 << -1
                                         << "Authentication error: Authentication aborted\n"
                                         << false << false << false;
        QTest::newRow("no mechanism") << int(S::AuthError) << true << int(S::AuthNoMechanism) << "offered: X-OTHER" << 5
                                      << -1
                                      << "Authentication error: No appropriate mechanism available for given security "
                                         "settings (e.g. SASL library too weak, or plaintext authentication not "
                                         "enabled)\noffered: X-OTHER"
                                      << false << false << true;
        // Treated like the stream conflict above and with the same words, but no stream text is
        // added, so there is no newline at the end.
        QTest::newRow("resource taken") << int(S::BindError) << true << int(S::BindResourceConflict) << none << 5 << -1
                                        << "XMPP Stream Error: Conflict (remote login replacing this one)" << false
                                        << false << true;
        QTest::newRow("binding refused") << int(S::BindError) << true << int(S::BindRefused) << none << 5 << -1
                                         << "Resource binding failed" << true << false << true;
        // A code that fits no case ends up like the one without a stream: "None", and a new
        // attempt.
        QTest::newRow("anything else") << 42 << true << -1 << none << 5 << -1 << "None" << true << false << true;
    }

    void errorsTellTheUserAndDecideWhatFollows()
    {
        QFETCH(int, code);
        QFETCH(bool, hasStream);
        QFETCH(int, condition);
        QFETCH(QString, streamText);
        QFETCH(int, connectorError);
        QFETCH(int, tlsError);
        // Only the facts are fetched here; compareDescribedError() reads the four expected columns
        // itself through QTEST.
        ConnectionError::Facts facts;
        facts.code = code;
        facts.hasStream = hasStream;
        facts.condition = condition;
        facts.streamText = streamText;
        facts.connectorError = connectorError;
        facts.tlsError = tlsError;
        compareDescribedError(facts);
    }

    void onlyTheLatestWaitLeadsToAnAttempt()
    {
        // Declared before the schedule and so destroyed after it, as the schedule is given a
        // pointer to it.
        ManualClock clock;
        ReconnectSchedule schedule;
        schedule.setClock(&clock);
        QSignalSpy due(&schedule, &ReconnectSchedule::due);
        schedule.start();
        schedule.start();
        // Counting begins at -1, so two starts give 1. Both waits now lie in the clock, and only
        // the second may lead to an attempt.
        QCOMPARE(schedule.attempt(), 1);
        QVERIFY(schedule.isPending());
        QCOMPARE(clock.fireNext(), 15000);
        // The delay comes back for an outdated wait too, so it is the count of due signals that
        // tells whether the wait still meant something.
        QCOMPARE(due.count(), 0);
        QCOMPARE(clock.fireNext(), 15000);
        QCOMPARE(due.count(), 1);

        // The attempt under way keeps its count; the next failure waits for the one after.
        schedule.clearPending();
        QVERIFY(!schedule.isPending());
        schedule.start();
        QCOMPARE(schedule.attempt(), 2);

        // Stopped, nothing that still waits leads anywhere, and counting starts over.
        schedule.stop();
        QCOMPARE(schedule.attempt(), -1);
        QVERIFY(!schedule.isPending());
        // This is the wait left by the third start(). It runs after stop() and must not add to the
        // one due signal so far.
        QCOMPARE(clock.fireNext(), 15000);
        QCOMPARE(due.count(), 1);
        schedule.start();
        QCOMPARE(schedule.attempt(), 0);
    }

    // A killed program's successor may get its pid: the session it left is still taken up,
    // and only what this process wrote itself is passed over.
    void aSessionLeftByAnEarlierProcessIsTakenUpWhateverItsPid()
    {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("resumption.json"));
        const QString jid = QStringLiteral("alice@example.org/desk");
        QJsonObject earlier;
        // The pid is deliberately that of this process, so a check of the pid alone would take the
        // record for its own and pass it over.
        earlier.insert(QLatin1String("process"), QCoreApplication::applicationPid());
        earlier.insert(QLatin1String("jid"), jid);
        earlier.insert(QLatin1String("id"), QStringLiteral("kivora-sm"));
        earlier.insert(QLatin1String("host"), QString());
        earlier.insert(QLatin1String("port"), 0);
        earlier.insert(QLatin1String("handled"), 7);
        earlier.insert(QLatin1String("seconds"), 300);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(earlier).toJson());
        // Closing writes out what is still buffered, so load() finds the whole record.
        file.close();

        const ResumptionFile resumption(fileName, jid);
        const XMPP::ClientStream::Resumption left = resumption.load();
        QCOMPARE(left.id, QStringLiteral("kivora-sm"));
        QCOMPARE(left.handled, 7u);
        QCOMPARE(left.seconds, 300u);

        // A full copy with only the count changed, from 7 to 9. As it is otherwise as valid as the
        // record just loaded, a null result afterwards can only come from this process having
        // saved it.
        XMPP::ClientStream::Resumption own = left;
        own.handled = 9;
        QVERIFY(resumption.save(own));
        QVERIFY(resumption.load().isNull());
    }

    void aGoneScheduleLeavesItsWaitsBehind()
    {
        ManualClock clock;
        auto *schedule = new ReconnectSchedule;
        schedule->setClock(&clock);
        QSignalSpy due(schedule, &ReconnectSchedule::due);
        schedule->start();
        delete schedule;
        // The clock still holds the wait, but the object it was for is gone. fireNext() finds its
        // pointer null, skips the action, which would reach into the deleted schedule, and still
        // returns the delay.
        QCOMPARE(clock.fireNext(), 15000);
        QCOMPARE(due.count(), 0);
    }
};

KIVORA_TEST(AccountConnectionTest)
#include "tst_accountconnection.moc"
