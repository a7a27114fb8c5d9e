/*
 * Tests ObjectSession, which queues method calls on an object and runs them later from the event
 * loop, and ObjectSessionWatcher, which tells whether a session is still valid. A recorder object
 * owns the session under test and logs each call it receives. Its hook lets a case act from inside
 * a running call, for instance to queue more work or reset the session.
 */
#include "objectsession.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtTest/QTest>

using XMPP::ObjectSession;
using XMPP::ObjectSessionWatcher;

namespace {

// Owns its session, as every user in the library does.
class Recorder : public QObject {
    Q_OBJECT
public:
    // As a member, the session dies with the recorder, which is what the owner deletion case
    // relies on.
    ObjectSession session { this };
    QStringList calls;
    int depth = 0; // > 0 while a caller's stack is active
    bool ranInsideCaller = false;
    // Runs after the call has been logged, so a hook sees its own call already in the list.
    std::function<void(const QString &)> hook;

    Q_INVOKABLE void note(const QString &what)
    {
        // Sticky: one call arriving while depth is above zero marks the whole run, even if later
        // calls arrive properly.
        ranInsideCaller = ranInsideCaller || depth > 0;
        calls += what;
        if (hook)
            hook(what);
    }

    Q_INVOKABLE void noteInt(int value) { calls += QString::number(value); }
    Q_INVOKABLE void noteNothing() { calls += QStringLiteral("nothing"); }
};

} // namespace

class ObjectSessionTest : public QObject {
    Q_OBJECT

private slots:
    void callsRunInOrderEachInItsOwnPass()
    {
        Recorder r;
        ++r.depth;
        r.session.defer(&r, "note", Q_ARG(QString, QStringLiteral("A")));
        r.session.defer(&r, "note", Q_ARG(QString, QStringLiteral("B")));
        r.session.defer(&r, "note", Q_ARG(QString, QStringLiteral("C")));
        --r.depth;
        // Nothing may have run inside defer() itself.
        QVERIFY(r.calls.isEmpty());

        QCoreApplication::processEvents(); // one pass of the loop runs one call
        // After a single pass only A is there, so the queue is not emptied in one go.
        QCOMPARE(r.calls, QStringList { QStringLiteral("A") });
        QTRY_COMPARE(r.calls, (QStringList { "A", "B", "C" }));
        QVERIFY(!r.ranInsideCaller);
    }

    void argumentsAreCopiedAtQueueTime()
    {
        Recorder r;
        QString text = QStringLiteral("before");
        r.session.defer(&r, "note", Q_ARG(QString, text));
        // Changed after queueing but before delivery; a session that kept only a reference would
        // report "after".
        text = QStringLiteral("after");
        QTRY_COMPARE(r.calls, QStringList { QStringLiteral("before") });
    }

    void exclusiveKeepsThePendingCall()
    {
        Recorder r;
        r.session.deferExclusive(&r, "noteInt", Q_ARG(int, 1));
        // Dropped because a call to the same method is still pending: the first argument, 1, wins
        // over 2. Once that call has run, 3 is accepted again.
        r.session.deferExclusive(&r, "noteInt", Q_ARG(int, 2));
        QTRY_COMPARE(r.calls, QStringList { QStringLiteral("1") });
        r.session.deferExclusive(&r, "noteInt", Q_ARG(int, 3));
        QTRY_COMPARE(r.calls, (QStringList { "1", "3" }));
    }

    void callQueuedFromACallRunsLast()
    {
        Recorder r;
        r.hook = [&r](const QString &what) {
            if (what == QLatin1String("A"))
                r.session.defer(&r, "note", Q_ARG(QString, QStringLiteral("from A")));
        };
        r.session.defer(&r, "note", Q_ARG(QString, QStringLiteral("A")));
        r.session.defer(&r, "note", Q_ARG(QString, QStringLiteral("B")));
        // B was queued before A ran, so the call made from within A goes behind it.
        QTRY_COMPARE(r.calls, (QStringList { "A", "B", "from A" }));
    }

    void resetFromACallDropsTheRestAndInvalidatesWatchers()
    {
        Recorder r;
        bool watcherValidAfterReset = true;
        r.hook = [&](const QString &what) {
            if (what != QLatin1String("A"))
                return;
            // Made inside the running call so that the watcher sees the session valid first and
            // then invalidated by the reset, though the session object itself lives on.
            ObjectSessionWatcher watcher(&r.session);
            QVERIFY(watcher.isValid());
            r.session.reset();
            watcherValidAfterReset = watcher.isValid();
        };
        r.session.defer(&r, "note", Q_ARG(QString, QStringLiteral("A")));
        r.session.defer(&r, "note", Q_ARG(QString, QStringLiteral("B")));
        QTRY_COMPARE(r.calls, QStringList { QStringLiteral("A") });
        // B would have had time to run here; checking the list again shows that it was dropped,
        // not just delayed.
        KivoraTest::expectNothingFor(20);
        QCOMPARE(r.calls, QStringList { QStringLiteral("A") });
        QVERIFY(!watcherValidAfterReset);
    }

    void watcherWithoutOrOutlivingItsSession()
    {
        // A watcher without a session is allowed and counts as invalid.
        ObjectSessionWatcher none(nullptr);
        QVERIFY(!none.isValid());

        auto *session = new ObjectSession;
        ObjectSessionWatcher watcher(session);
        QVERIFY(watcher.isValid());
        delete session;
        QVERIFY(!watcher.isValid());
    }

    void unknownArgumentTypeDropsAllArguments()
    {
        Recorder r;
        struct Opaque {
            int x;
        } opaque { 1 };
        // The type name is unknown to Qt's meta-type system, so the value cannot be copied for
        // later. The call still happens, but without arguments, which is why the target takes
        // none.
        r.session.defer(&r, "noteNothing", QGenericArgument("NoSuchType", &opaque));
        QTRY_COMPARE(r.calls, QStringList { QStringLiteral("nothing") });
    }

    void destroyingTheOwnerDropsPendingCalls()
    {
        auto *r = new Recorder;
        QStringList ran;
        // The log is kept outside the recorder so that it can still be read after the delete.
        r->hook = [&ran](const QString &what) {
            ran += what;
        };
        r->session.defer(r, "note", Q_ARG(QString, QStringLiteral("never")));
        delete r;
        KivoraTest::expectNothingFor(20); // nothing may run on the dead object
        QVERIFY(ran.isEmpty());
    }
};

KIVORA_TEST(ObjectSessionTest)

#include "tst_objectsession.moc"
