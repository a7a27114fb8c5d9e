/*
 * Starts the fixture executable as a child process and judges the shared test main from outside,
 * by exit code, standard output and report files. run() carries each test: it turns a map of class
 * names and failure counts into environment variables for the fixture and returns the exit code,
 * or -1 when there is none to trust. Report tests write into a temporary directory of their own,
 * so what they find there comes from that run.
 */
#include "testregistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

// The shared main of the test executables, run on a fixture executable with three classes.
class TestRunnerTest : public QObject {
    Q_OBJECT

    static QString fixturePath()
    {
        return qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/tests/tst_runner_fixture");
    }

    // Runs the fixture; failures maps class names to the number of rows each fails.
    static int run(const QStringList &arguments, const QMap<QString, int> &failures, QByteArray *output = nullptr)
    {
        // Each entry becomes one variable, so { "FixtureB", 1 } is passed as
        // KIVORA_FIXTURE_FixtureB=1. The rest of the environment is inherited.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = failures.cbegin(); it != failures.cend(); ++it)
            env.insert(QStringLiteral("KIVORA_FIXTURE_") + it.key(), QString::number(it.value()));
        process.setProcessEnvironment(env);
        process.start(fixturePath(), arguments);
        // A fixture that does not start, runs past 30 seconds or crashes ends up here. The -1
        // keeps these cases apart from a real exit code.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitCode();
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so the callers' contains() checks fail on a
        // missing report.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void exitStatusTellsWhetherAnyTestFailed_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<bool>("passes");
        QTest::newRow("all pass") << QStringList() << QList<int>() << true;
        QTest::newRow("one row of one class fails")
            << QStringList { QStringLiteral("FixtureB") } << QList<int> { 1 } << false;
        // Each class's count stops at 127; a plain sum of 127 + 127 + 2 is 0 in eight bits.
        QTest::newRow("failures adding up to 256")
            << QStringList { QStringLiteral("FixtureA"), QStringLiteral("FixtureB"), QStringLiteral("FixtureC") }
            << QList<int> { 127, 127, 2 } << false;
    }

    void exitStatusTellsWhetherAnyTestFailed()
    {
        QFETCH(QStringList, failing);
        QFETCH(QList<int>, counts);
        QFETCH(bool, passes);
        QMap<QString, int> failures;
        // The two lists run in parallel: counts.at(i) belongs to failing.at(i).
        for (int i = 0; i < failing.size(); ++i)
            failures.insert(failing.at(i), counts.at(i));
        const int status = run({ QStringLiteral("-silent") }, failures);
        // Has to come before the checks below, since -1 is also different from 0 and would pass
        // for a reported failure.
        QVERIFY2(status >= 0, "the fixture did not run to its end");
        if (passes)
            QCOMPARE(status, 0);
        else
            QVERIFY2(status != 0, qPrintable(QString::number(status)));
    }

    void everyClassKeepsItsOwnReport()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString spec = dir.filePath(QStringLiteral("report.xml")) + QStringLiteral(",xml");
        // Asking for more than 0, not just a nonzero value, rules out the -1 of a fixture that
        // never finished.
        QVERIFY(run({ QStringLiteral("-o"), spec }, { { QStringLiteral("FixtureB"), 1 } }) > 0);
        // With several classes the class name goes in before the suffix, giving
        // report-FixtureA.xml and so on, and the plain name must stay unused.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("report.xml"))));
        for (const char *name : { "FixtureA", "FixtureB", "FixtureC" }) {
            const QByteArray report = contentOf(dir.filePath(QStringLiteral("report-%1.xml").arg(QLatin1String(name))));
            QVERIFY2(report.contains(QByteArray(QByteArray("<TestCase name=\"") + name + '"')), name);
            // Holds in both directions: FixtureB's report must show a failure and the other two
            // must not.
            QCOMPARE(report.contains("type=\"fail\""), qstrcmp(name, "FixtureB") == 0);
        }
    }

    void reportsGoToEveryOutputAsked()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray output;
        // Two outputs in one run: "-" is standard output, and the file name has no suffix, so the
        // class name is simply appended, as in plain-FixtureA.
        const QStringList arguments { QStringLiteral("-o"), QStringLiteral("-,txt"), QStringLiteral("-o"),
            dir.filePath(QStringLiteral("plain")) + QStringLiteral(",junitxml") };
        QCOMPARE(run(arguments, {}, &output), 0);
        for (const char *name : { "FixtureA", "FixtureB", "FixtureC" }) {
            QVERIFY2(output.contains(QByteArray(QByteArray("Start testing of ") + name)), output.constData());
            const QByteArray report = contentOf(dir.filePath(QStringLiteral("plain-%1").arg(QLatin1String(name))));
            QVERIFY2(report.contains(QByteArray(QByteArray("<testsuite name=\"") + name + '"')), name);
        }
    }

    void oneClassWritesTheFileNamed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("one.xml"));
        QCOMPARE(run({ QStringLiteral("FixtureC"), QStringLiteral("-o"), file + QStringLiteral(",xml") }, {}), 0);
        const QByteArray report = contentOf(file);
        QVERIFY(report.contains("<TestCase name=\"FixtureC\""));
        // The sole file is the one asked for, so no one-FixtureC.xml was written beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("one.xml") });
    }

    // Exactly 1, which also shows that the fixture ran and exited by itself.
    void unknownClassIsAnError() { QCOMPARE(run({ QStringLiteral("NoSuchFixture") }, {}), 1); }
};

KIVORA_TEST(TestRunnerTest)
#include "tst_testrunner.moc"
