/*
 * Drives a LastActivityTask over a SessionFixture whose stream hands back what the client wrote
 * and takes in stanzas as if a server had sent them. Most tests start the task, take its request
 * off the stream, feed one answer and then read success, status and time from the task. The
 * answers are templates, because the id they must carry is known only once the task exists. The
 * data tables vary the answer's content, and then the sender and the id, to show which answers
 * finish the task and which leave it waiting.
 */
#include "testregistry.h"

#include "lastactivitytask.h"
#include "sessionstream.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// The last-activity query against a scripted session: what each kind of answer gives.
class LastActivityTaskTest : public QObject {
    Q_OBJECT

private slots:
    void theRequestAsksTheJid()
    {
        SessionFixture f;
        auto *task = new LastActivityTask(XMPP::Jid(QStringLiteral("romeo@example.net")), f.client.rootTask());
        // With true the task takes care of its own deletion when it is done; the tests that pass
        // false delete it themselves.
        task->go(true);
        const QDomElement iq = f.stream.takeWritten();
        QCOMPARE(iq.attribute(QStringLiteral("type")), QStringLiteral("get"));
        QCOMPARE(iq.attribute(QStringLiteral("to")), QStringLiteral("romeo@example.net"));
        QCOMPARE(iq.attribute(QStringLiteral("id")), task->id());
        const QDomElement query = iq.firstChildElement();
        QCOMPARE(query.tagName(), QStringLiteral("query"));
        QCOMPARE(query.namespaceURI(), QStringLiteral("jabber:iq:last"));
        QVERIFY(!query.hasChildNodes());
    }

    void anAnswerGivesTimeAndText_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        // Seconds before now, -1 for no time.
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("status");
        QTest::newRow("903 with a text") << QStringLiteral(
            "<iq type='result' id='%1' from='%2'><query xmlns='jabber:iq:last' seconds='903'>Gone fishing</query></iq>")
                                         << true << 903 << QStringLiteral("Gone fishing");
        QTest::newRow("0 without a text")
            << QStringLiteral("<iq type='result' id='%1' from='%2'><query xmlns='jabber:iq:last' seconds='0'/></iq>")
            << true << 0 << QString();
        // A missing count spoils only the time: the query still succeeds and its text is still
        // taken.
        QTest::newRow("no seconds") << QStringLiteral(
            "<iq type='result' id='%1' from='%2'><query xmlns='jabber:iq:last'>away</query></iq>")
                                    << true << -1 << QStringLiteral("away");
        QTest::newRow("not a number") << QStringLiteral(
            "<iq type='result' id='%1' from='%2'><query xmlns='jabber:iq:last' seconds='soon'/></iq>")
                                      << true << -1 << QString();
        // A count below zero is malformed, not a time still to come.
        QTest::newRow("negative") << QStringLiteral(
            "<iq type='result' id='%1' from='%2'><query xmlns='jabber:iq:last' seconds='-60'/></iq>")
                                  << true << -1 << QString();
        QTest::newRow("error") << QStringLiteral(
            "<iq type='error' id='%1' from='%2'><query xmlns='jabber:iq:last'/><error type='cancel'>"
            "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                               << false << -1 << QString();
    }

    void anAnswerGivesTimeAndText()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(int, secondsAgo);
        QFETCH(QString, status);
        SessionFixture f;
        const XMPP::Jid jid(QStringLiteral("romeo@example.net"));
        auto *task = new LastActivityTask(jid, f.client.rootTask());
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        f.stream.takeWritten();
        // The task reads the clock itself somewhere between these two moments. Suppose 903 seconds
        // are answered between 12:00:00 and 12:00:01: the time must then lie between 11:44:56 and
        // 11:44:58. The lower bound has a second to spare for fractions lost in rounding.
        const QDateTime before = QDateTime::currentDateTime();
        f.stream.receive(answer.arg(task->id(), jid.full()));
        const QDateTime after = QDateTime::currentDateTime();
        // Nothing waits here, so the task has to finish within receive itself.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(task->success(), success);
        QCOMPARE(task->status(), status);
        if (secondsAgo < 0) {
            QVERIFY(!task->time().isValid());
        } else {
            QVERIFY(task->time() >= before.addSecs(-secondsAgo - 1));
            QVERIFY(task->time() <= after.addSecs(-secondsAgo));
        }
        if (!success)
            QVERIFY(!task->statusString().isEmpty());
        // go(false) left the task to the test. It goes while the fixture, and with it the client
        // it belongs to, still exists.
        delete task;
    }

    void answersForSomeoneElseAreNotTaken_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("sameId");
        // Each row breaks one of the two marks an answer is matched by and keeps the other right,
        // so neither check can stand in for the other.
        QTest::newRow("other JID") << QStringLiteral("tybalt@example.net") << true;
        QTest::newRow("other id") << QStringLiteral("romeo@example.net") << false;
    }

    void answersForSomeoneElseAreNotTaken()
    {
        QFETCH(QString, from);
        QFETCH(bool, sameId);
        SessionFixture f;
        auto *task = new LastActivityTask(XMPP::Jid(QStringLiteral("romeo@example.net")), f.client.rootTask());
        QSignalSpy finished(task, &XMPP::Task::finished);
        task->go(false);
        f.stream.takeWritten();
        f.stream.receive(QStringLiteral("<iq type='result' id='%1' from='%2'>"
                                        "<query xmlns='jabber:iq:last' seconds='5'/></iq>")
                             .arg(sameId ? task->id() : QStringLiteral("other"), from));
        // Apart from sender or id the answer is complete. A task that skipped the check would be
        // finished by now, with a time five seconds back.
        QVERIFY(finished.isEmpty());
        QVERIFY(!task->time().isValid());
        delete task;
    }
};

KIVORA_TEST(LastActivityTaskTest)

#include "tst_lastactivitytask.moc"
