/*
 * Tests the list of cleanup routines behind addNetCleanupRoutine() and teardownNetGlobal(): the
 * order they run in, and how the shared state goes away and comes back. Each routine appends its
 * name to one global list, which the cases compare with the expected sequence.
 */
#include "testregistry.h"

#include <netglobal.h>
#include <netglobal_p.h>

#include <QtCore/QStringList>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// Shared by all routines because a cleanup routine takes no argument through which a test could
// pass its own list.
QStringList g_ran;

void routineA()
{
    g_ran.append(QStringLiteral("A"));
}
void routineB()
{
    g_ran.append(QStringLiteral("B"));
}
void routineC()
{
    g_ran.append(QStringLiteral("C"));
}
void routineLate()
{
    g_ran.append(QStringLiteral("late"));
}

void routineThatRegistersAnother()
{
    g_ran.append(QStringLiteral("registrar"));
    addNetCleanupRoutine(routineLate);
}

} // namespace

class NetGlobalTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Start every case from no state, whatever earlier cases left behind.
        teardownNetGlobal();
        // Clear after the teardown, not before: routines left by an earlier case run during it and
        // append their names.
        g_ran.clear();
    }

    void runsRoutinesNewestFirst()
    {
        addNetCleanupRoutine(routineA);
        addNetCleanupRoutine(routineB);
        addNetCleanupRoutine(routineC);
        QVERIFY(g_ran.isEmpty());

        teardownNetGlobal();
        QCOMPARE(g_ran, (QStringList { "C", "B", "A" }));
        QVERIFY(!NetGlobal::instance());
    }

    void runsRoutineAddedDuringTeardownNext()
    {
        addNetCleanupRoutine(routineA);
        addNetCleanupRoutine(routineThatRegistersAnother);
        addNetCleanupRoutine(routineB);

        teardownNetGlobal();
        // B runs first as the newest, then the registrar. The routine it adds is now the newest,
        // so "late" comes before A, which has waited longest.
        QCOMPARE(g_ran, (QStringList { "B", "registrar", "late", "A" }));
        QVERIFY(!NetGlobal::instance());
    }

    void runsDuplicateRoutineTwice()
    {
        addNetCleanupRoutine(routineA);
        addNetCleanupRoutine(routineA);
        teardownNetGlobal();
        QCOMPARE(g_ran, (QStringList { "A", "A" }));
    }

    void makesFreshStateAfterTeardown()
    {
        addNetCleanupRoutine(routineA);
        NetGlobal *first = NetGlobal::instance();
        QVERIFY(first);
        teardownNetGlobal();
        QCOMPARE(g_ran, QStringList { "A" });

        addNetCleanupRoutine(routineB);
        QVERIFY(NetGlobal::instance());
        // One entry, not two: the state made by this registration does not carry A over from the
        // first round.
        QCOMPARE(NetGlobal::instance()->cleanupRoutines.size(), 1);
        QCOMPARE(g_ran, QStringList { "A" }); // B waits for the next teardown

        teardownNetGlobal();
        QCOMPARE(g_ran, (QStringList { "A", "B" }));
    }

    void teardownWithoutStateDoesNothing()
    {
        QVERIFY(!NetGlobal::instance());
        teardownNetGlobal();
        QVERIFY(!NetGlobal::instance());
        QVERIFY(g_ran.isEmpty());
    }
};

KIVORA_TEST(NetGlobalTest)

#include "tst_netglobal.moc"
