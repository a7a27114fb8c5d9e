/*
 * Tests the life of a task inside a client's task tree: how incoming elements are offered to
 * tasks, how a task ends by success, error, timeout or disconnection, when it is deleted, and
 * which replies it accepts as its own. Small subclasses make this possible by ending a task on
 * demand, by recording what they are offered, or by finishing inside go(). Tasks hang below
 * rootTask() of a client and most tests give them a session from the fixture. A task's end is
 * observed through its finished signal, which comes at most once.
 */
#include "client.h"
#include "jid.h"
#include "sessionstream.h"
#include "task.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// Takes elements whose tag is its name and records what it saw.
class NamedTask : public Task {
public:
    NamedTask(Task *parent, const QString &name, QStringList *log)
        : Task(parent)
        , name(name)
        , log(log)
    {
    }
    // Logs before it decides, so the log also shows the elements it refused. Returning true claims
    // the element and ends the search. It does not call Task::take(), so tasks below this one are
    // not offered anything.
    bool take(const QDomElement &e) override
    {
        log->append(name);
        return e.attribute(QStringLiteral("to-task")) == name;
    }
    // These wrappers let a test end the task from outside, at a moment of its choosing, without a
    // real reply from the stream.
    void finishOk() { setSuccess(); }
    void finishError() { setError(5, QStringLiteral("bad")); }
    void finishFromIq(const QDomElement &e) { setError(e); }
    bool reply(const QDomElement &x, const Jid &to, const QString &id, const QString &ns) const
    {
        return isReplyFor(x, to, id, ns);
    }
    using Task::encryptionProtocol;

    QString name;
    // Borrowed from the test and shared by several tasks, so that the log shows the order of
    // offers across the tree.
    QStringList *log;
};

class FinishInGo : public Task {
public:
    using Task::Task;
    // Ends the task while go() is still running, the earliest moment at which it can finish.
    void onGo() override { setSuccess(); }
};

QDomElement element(QDomDocument &doc, const QString &xml)
{
    // The second argument turns on namespace processing; without it xmlns would be a plain
    // attribute and namespaceURI() would be empty, so checks by namespace would not match.
    doc.setContent(xml, true);
    return doc.documentElement();
}

} // namespace

class TaskTreeTest : public QObject {
    Q_OBJECT
private slots:
    void offersInCreationOrderUntilOneTakes()
    {
        SessionFixture f;
        QStringList log;
        auto *a = new NamedTask(f.client.rootTask(), QStringLiteral("a"), &log);
        new QObject(a); // not a task: skipped
        new NamedTask(a, QStringLiteral("a1"), &log);
        new NamedTask(f.client.rootTask(), QStringLiteral("b"), &log);
        new NamedTask(f.client.rootTask(), QStringLiteral("c"), &log);

        f.stream.receive(QStringLiteral("<iq type='result' id='x' to-task='b'/>"));
        // Cuts off whatever was logged before "a". "a" refuses the element and "b" takes it, so
        // "c" is never asked; "a1" is missing because its parent does not pass elements on.
        QCOMPARE(log.mid(log.indexOf(QStringLiteral("a"))), QStringList({ "a", "b" }));
    }

    void finishesOnceKeepingTheFirstOutcome()
    {
        SessionFixture f;
        QStringList log;
        auto *t = new NamedTask(f.client.rootTask(), QStringLiteral("t"), &log);
        QSignalSpy finished(t, &Task::finished);
        t->finishError();
        // A second outcome is ignored: no further signal, and code 5 from the first call stays in
        // place.
        t->finishOk();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!t->success());
        QCOMPARE(t->statusCode(), 5);
    }

    void timesOutWithCodeOne()
    {
        SessionFixture f;
        auto *t = new Task(f.client.rootTask());
        t->setTimeoutMs(50);
        QSignalSpy finished(t, &Task::finished);
        t->go(false);
        QVERIFY(finished.wait(3000));
        QCOMPARE(t->statusCode(), 1);
        QCOMPARE(t->statusString(), QStringLiteral("Request timed out"));
        // Waits for twice the timeout, so a timer that fired again would show up as a second
        // signal.
        KivoraTest::expectNothingFor(100);
        QCOMPARE(finished.count(), 1);
    }

    void taskFinishedInGoIgnoresItsTimer()
    {
        SessionFixture f;
        auto *t = new FinishInGo(f.client.rootTask());
        t->setTimeoutMs(50);
        QSignalSpy finished(t, &Task::finished);
        t->go(false);
        QCOMPARE(finished.count(), 1);
        // The task was over before its 50 ms timer could run out. Waiting 150 ms proves that the
        // late timer neither emits again nor turns the success into a timeout.
        KivoraTest::expectNothingFor(150);
        QCOMPARE(finished.count(), 1);
        QVERIFY(t->success());
    }

    void disconnectFinishesAfterTheSessionSignal()
    {
        SessionFixture f;
        auto *t = new Task(f.client.rootTask());
        t->go(false);
        QSignalSpy finished(t, &Task::finished);
        // Starts as true, so the test also fails if the disconnected signal never comes and the
        // handler does not run.
        bool finishedDuringSignal = true;
        // The client says disconnected again from its destructor, after the spy is gone.
        QObject listener;
        connect(&f.client, &Client::disconnected, &listener, [&]() { finishedDuringSignal = finished.count() > 0; });
        f.client.close();
        QVERIFY(!finishedDuringSignal);
        // close() itself leaves the task open; it finishes later through the event loop. Listeners
        // to the disconnection therefore still find it unfinished, and code 0 tells this end from
        // a timeout, which has code 1.
        QVERIFY(finished.wait(1000));
        QCOMPARE(t->statusCode(), 0);
        QCOMPARE(t->statusString(), QStringLiteral("Disconnected"));
    }

    void errorReplyWithoutErrorChildStillFinishes()
    {
        SessionFixture f;
        QStringList log;
        auto *t = new NamedTask(f.client.rootTask(), QStringLiteral("t"), &log);
        QSignalSpy finished(t, &Task::finished);
        QDomDocument doc;
        // An error reply without details must still end the task, or whoever waits for it would
        // wait forever. The condition then falls back to UndefinedCondition.
        t->finishFromIq(element(doc, QStringLiteral("<iq xmlns='jabber:client' type='error' id='1'/>")));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!t->success());
        QCOMPARE(t->error().condition, int(Stanza::Error::UndefinedCondition));

        auto *u = new NamedTask(f.client.rootTask(), QStringLiteral("u"), &log);
        u->finishFromIq(element(doc,
            QStringLiteral("<iq xmlns='jabber:client' type='error'><error type='cancel'>"
                           "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")));
        QCOMPARE(u->error().condition, int(Stanza::Error::ItemNotFound));
        // The XML has no code attribute, so 404 is derived from the item-not-found condition.
        QCOMPARE(u->statusCode(), 404);
    }

    void deleteSafelyDuringFinishedWaitsForTheEmission()
    {
        SessionFixture f;
        QStringList log;
        // QPointer turns null when the object is deleted, so the test can watch for the deletion
        // without touching freed memory.
        QPointer<NamedTask> t = new NamedTask(f.client.rootTask(), QStringLiteral("t"), &log);
        connect(t, &Task::finished, this, [&]() {
            // Called while the task is still emitting finished. Deleting it on the spot would pull
            // the object away from under its own signal, so it must survive the handler and the
            // return of finishOk(), and go only when the event loop runs.
            t->deleteSafely();
            QVERIFY(t);
        });
        t->finishOk();
        QVERIFY(t);
        QTRY_VERIFY(!t);
    }

    void goWithoutStreamDoesNotRun()
    {
        // This client has no stream, so go() cannot start a task.
        Client client;
        QPointer<FinishInGo> kept = new FinishInGo(client.rootTask());
        QPointer<FinishInGo> dropped = new FinishInGo(client.rootTask());
        QSignalSpy finished(kept.data(), &Task::finished);
        // Each ignoreMessage() covers one warning only and has to come before the call that prints
        // it; the test fails if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, "Task::go(): attempted to send a task over the broken connection.");
        kept->go(false);
        QTest::ignoreMessage(QtWarningMsg, "Task::go(): attempted to send a task over the broken connection.");
        dropped->go(true);
        // go(true) gives the task up for deletion even though it never ran, while go(false) leaves
        // it to its owner.
        QTRY_VERIFY(!dropped);
        QVERIFY(kept);
        // A FinishInGo task would signal as soon as it ran, so a count of zero proves that it was
        // not run.
        QCOMPARE(finished.count(), 0);
    }

    void replyCheck_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no from, no to") << QString() << QString() << "1" << true;
        QTest::newRow("own domain to own server") << "example.com"
                                                  << "example.com"
                                                  << "1" << true;
        QTest::newRow("own bare to own bare") << "juliet@example.com"
                                              << "juliet@example.com/x"
                                              << "1" << true;
        // The own server and the own bare JID may answer for the account itself, but not for a
        // contact: the reply has to come from the address that was asked.
        QTest::newRow("own server answering for a contact") << "example.com"
                                                            << "romeo@example.net/a"
                                                            << "1" << false;
        QTest::newRow("own bare answering for a contact") << "juliet@example.com"
                                                          << "romeo@example.net/a"
                                                          << "1" << false;
        QTest::newRow("contact, exact full") << "romeo@example.net/a"
                                             << "romeo@example.net/a"
                                             << "1" << true;
        QTest::newRow("contact, other resource") << "romeo@example.net/b"
                                                 << "romeo@example.net/a"
                                                 << "1" << false;
        // The comparison takes in the resource, so a bare address does not stand for the full one.
        QTest::newRow("contact, bare for full") << "romeo@example.net"
                                                << "romeo@example.net/a"
                                                << "1" << false;
        QTest::newRow("other id") << "romeo@example.net/a"
                                  << "romeo@example.net/a"
                                  << "2" << false;
    }

    void replyCheck()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        SessionFixture f;
        QStringList log;
        auto *t = new NamedTask(f.client.rootTask(), QStringLiteral("t"), &log);
        QDomDocument doc;
        QDomElement iq = doc.createElement(QStringLiteral("iq"));
        // An empty cell leaves the attribute out altogether, as in a reply with no sender.
        if (!from.isEmpty())
            iq.setAttribute(QStringLiteral("from"), from);
        iq.setAttribute(QStringLiteral("id"), id);
        QDomElement q = doc.createElementNS(QStringLiteral("urn:x"), QStringLiteral("query"));
        iq.appendChild(q);
        // An empty namespace switches the payload check off, so this call tests sender and id
        // alone. Accepted rows are then tried with the payload's real namespace, which must pass,
        // and with another, which must not.
        QCOMPARE(t->reply(iq, Jid(to), QStringLiteral("1"), QString()), accepted);
        if (accepted) {
            QVERIFY(t->reply(iq, Jid(to), QStringLiteral("1"), QStringLiteral("urn:x")));
            QVERIFY(!t->reply(iq, Jid(to), QStringLiteral("1"), QStringLiteral("urn:y")));
        }
    }

    void namesTheAnnouncedEncryption_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("name");
        QTest::newRow("omemo") << "<encryption xmlns='urn:xmpp:eme:0' namespace='eu.siacs.conversations.axolotl'/>"
                               << "OMEMO";
        QTest::newRow("otr") << "<encryption xmlns='urn:xmpp:eme:0' namespace='urn:xmpp:otr:0'/>"
                             << "OTR";
        // A namespace the client does not know falls back to the name attribute, and to an empty
        // string when there is none.
        QTest::newRow("unknown uses name") << "<encryption xmlns='urn:xmpp:eme:0' namespace='urn:x' name='X'/>"
                                           << "X";
        QTest::newRow("unknown without name") << "<encryption xmlns='urn:xmpp:eme:0' namespace='urn:x'/>"
                                              << "";
        // The inner attribute names a known method, but the element itself is in another
        // namespace, so it does not count as an encryption notice.
        QTest::newRow("other namespace") << "<encryption xmlns='urn:other' namespace='urn:xmpp:otr:0'/>"
                                         << "";
    }

    void namesTheAnnouncedEncryption()
    {
        QFETCH(QString, xml);
        QFETCH(QString, name);
        QDomDocument doc;
        // The element is wrapped in a message because the lookup starts from the stanza and
        // searches its children.
        const QDomElement m = element(doc, QStringLiteral("<message xmlns='jabber:client'>%1</message>").arg(xml));
        QCOMPARE(NamedTask::encryptionProtocol(m), name);
    }
};

KIVORA_TEST(TaskTreeTest)
#include "tst_tasktree.moc"
