/*
 * Starts the built programs as separate processes and judges them by exit code, log, files on disk
 * and what /proc tells of them. A test usually makes a ProgramFolders, gives its environment to
 * one or more RunningProgram objects and waits for a log text before its next step. Programs that
 * get the same folders can find each other, and the tests of a second start rest on that. Options
 * that print and end go through the static run() instead, which takes the display variables away.
 * Tests on a real X display bring their own Xvfb and are skipped where it is missing.
 */
#include "testregistry.h"
#include "testwait.h"
#include "xvfbserver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <memory>
#include <signal.h>

namespace {

// Private folders for the programs a test starts: data, configuration and the runtime
// folder with the single-instance sockets.
class ProgramFolders {
public:
    // The data folder is not made here, so a program finds none at its first start unless the test
    // creates it.
    ProgramFolders()
    {
        QDir().mkpath(runtime());
        // The XDG rules ask for a runtime folder that its owner alone can enter. mkpath() follows
        // the umask, which often gives 0755, so the mode is set afterwards.
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString data() const { return dir_.path() + QStringLiteral("/data"); }
    QString runtime() const { return dir_.path() + QStringLiteral("/run"); }
    // Starts from the environment of the test itself and replaces single entries. The result is a
    // fresh copy, so a test can change it for one program without touching the next one.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVDATADIR"), data());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        // The offscreen platform paints into memory and needs no display. Tests that want a real X
        // server put xcb in its place.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Lets the info messages of the kivora categories through to the log. A test that sets
        // this variable again replaces the rule and does not add to it, so it has to wait for
        // other texts.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        return env;
    }

private:
    // Removes the folder and its contents when it goes out of scope. Declare the ProgramFolders
    // before the programs that use it: locals are destroyed in reverse order, so the programs end
    // first.
    QTemporaryDir dir_;
};

// A started program whose log is collected as it comes.
class RunningProgram {
public:
    // Both handlers are connected before start(), so no early output is missed. They append to one
    // log in the order in which the event loop reports it, which says nothing exact about the
    // order between the two streams.
    RunningProgram(const QString &path, const QStringList &arguments, const QProcessEnvironment &env)
    {
        process_.setProcessEnvironment(env);
        QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
            [this] { log_ += process_.readAllStandardError(); });
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
            [this] { log_ += process_.readAllStandardOutput(); });
        process_.start(path, arguments);
    }
    // A failed QVERIFY or QCOMPARE returns from the test at once, often with the program still
    // running. This ends it before its folders are removed, and waits 5 seconds at most.
    ~RunningProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Returns as soon as the program has ended too, so a crash at start does not cost the whole
    // timeout; the second contains() then tells the two outcomes apart. The search covers the log
    // from the start, so a text that came before the call is found at once.
    bool waitForLog(const QByteArray &text, int timeoutMs = 30000)
    {
        return KivoraTest::waitUntil(
                   [&] { return log_.contains(text) || process_.state() == QProcess::NotRunning; }, timeoutMs)
            && log_.contains(text);
    }
    // False means that the time ran out; the program is then left running for the destructor to
    // end.
    bool waitForExit(int timeoutMs = 30000)
    {
        return KivoraTest::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // A crash or a death by signal becomes -1, so comparing with 0 also proves that the program
    // left by itself. The value has a meaning once the process has ended, so call waitForExit()
    // first.
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    QByteArray log() const { return log_; }
    QProcess &process() { return process_; }

private:
    QProcess process_;
    // Both streams since the start. Nothing clears it, so a check that a text is absent covers the
    // whole run up to that moment.
    QByteArray log_;
};

// Marks a start that got as far as its own main window. Its absence matters as much: a start that
// handed over, or found nothing to do, must not have logged it.
const QByteArray mainWindowShown("main window shown");

// The processes whose environment holds the entry, as "pid command line": what a run
// started, found by the folder it was given, even when it left its parent.
QStringList processesWith(const QByteArray &entry)
{
    QStringList found;
    // Folders in /proc that are no processes, such as sys, come along here; they have no environ
    // file and drop out at the open below.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // The environ file holds entries separated by zero bytes. Whole entries are compared, so
        // TMPDIR=/tmp/a does not match a process that has TMPDIR=/tmp/ab. Processes of other
        // users, and those that ended since the listing, cannot be opened and are passed over.
        if (!environment.open(QIODevice::ReadOnly) || !environment.readAll().split('\0').contains(entry))
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Arguments are separated by zero bytes too: "dbus-daemon\0--session\0" of process 1234 is
        // reported as "1234 dbus-daemon --session". A process that ends between the two reads is
        // still listed, with its number alone.
        const QByteArray line = command.open(QIODevice::ReadOnly) ? command.readAll().replace('\0', ' ') : QByteArray();
        found += pid + QLatin1Char(' ') + QString::fromLocal8Bit(line.trimmed());
    }
    return found;
}

} // namespace

// Runs the built programs as a user would from a terminal.
class ProgramTest : public QObject {
    Q_OBJECT

private:
    // Needs KIVORA_BUILD_DIR in the environment of the test; with /build there, "kivora" becomes
    // /build/bin/kivora.
    static QString programPath(const QString &name)
    {
        return qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/") + name;
    }

    // The web program is listed where it was built, so the data rows made from this list follow
    // the build's configuration.
    static QStringList programs()
    {
        QStringList names { QStringLiteral("kivora") };
#ifdef KIVORA_WEB_BUILT
        names.append(QStringLiteral("kivora-web"));
#endif
        return names;
    }

    // Blocks until the program ends, for 20 seconds at most, and returns its standard output
    // alone: text printed to standard error does not count as an answer. exitCode must not be
    // null; it becomes -1 after a crash or a kill.
    static QByteArray run(const QString &program, const QStringList &arguments, int *exitCode)
    {
        QProcess process;
        // No display at all: these options must not need one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        // With an inherited offscreen platform a program could build its whole user interface
        // before it looks at the option, and the test would still pass.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.start(programPath(program), arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            // The exit status is settled once the killed process has been collected; it is then a
            // crash exit, and the caller sees -1.
            process.waitForFinished();
        }
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return process.readAllStandardOutput();
    }

private Q_SLOTS:
    // Makes four rows for each program, named after the command, such as "kivora --version". Each
    // help option is tested by looking for another option that its text has to list.
    void answersVersionAndHelpWithoutDisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        for (const QString &program : programs()) {
            const QString version = QStringLiteral("Kivora " KIVORA_TEST_VERSION);
            const struct {
                const char *option;
                QString expected;
            } cases[] = {
                { "--version", version },
                { "-v", version },
                { "--help", QStringLiteral("--version") },
                { "-h", QStringLiteral("--help") },
            };
            for (const auto &c : cases)
                QTest::addRow("%s %s", qPrintable(program), c.option)
                    << program << QString::fromLatin1(c.option) << c.expected;
        }
    }

    void answersVersionAndHelpWithoutDisplay()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QString, expected);
        int exitCode = -1;
        const QString output = QString::fromUtf8(run(program, { option }, &exitCode));
        QCOMPARE(exitCode, 0);
        // A part is enough here, because the version line may go on after the number, as the web
        // build's does.
        QVERIFY2(output.contains(expected), qPrintable(output));
    }

    void webBuildSaysSoInItsVersion()
    {
#ifndef KIVORA_WEB_BUILT
        QSKIP("kivora-web is not built");
#else
        int exitCode = -1;
        // The comma and the closing bracket pin the word to the end of the list in brackets, so a
        // chance mention elsewhere in the output does not pass.
        QVERIFY(QString::fromUtf8(run(QStringLiteral("kivora-web"), { QStringLiteral("--version") }, &exitCode))
                    .contains(QStringLiteral(", webengine)")));
        // The other direction: the plain program must not claim the engine, or the version would
        // not tell the two builds apart.
        QVERIFY(!QString::fromUtf8(run(QStringLiteral("kivora"), { QStringLiteral("--version") }, &exitCode))
                     .contains(QStringLiteral("webengine")));
#endif
    }

    // On a display, the web build leaves the GL driver (with software rendering, tens of
    // megabytes) for its first web view: the main window shows without it.
    void webBuildStartsWithoutTheGraphicsDriver()
    {
#ifndef KIVORA_WEB_BUILT
        QSKIP("kivora-web is not built");
#else
        // Declared before the program, so that it is destroyed after it and the program does not
        // lose its display while it still runs.
        KivoraTest::XvfbServer xvfb;
        const QString display = xvfb.start();
        if (display.isEmpty())
            QSKIP("Xvfb is missing (scripts/setup-deps.sh installs it)");
        ProgramFolders folders;
        QProcessEnvironment env = folders.environment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The xcb platform would otherwise register the program with the session manager of the
        // desktop the test is run from.
        env.remove(QStringLiteral("SESSION_MANAGER"));
        RunningProgram program(programPath(QStringLiteral("kivora-web")), {}, env);
        QVERIFY2(program.waitForLog(mainWindowShown), program.log().constData());
        // The maps file lists the libraries loaded into the process at the moment it is read. It
        // is read right after the main window shows, before the test has done anything that could
        // open a web view.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.process().processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // The engine's library is there from the start; what it would draw with is not.
        QVERIFY(mapped.contains("libQt6WebEngineCore"));
        // Parts of file names, so that version numbers do not matter: Mesa's GLX library, its DRI
        // drivers, and the LLVM library that its software renderer compiles with.
        for (const char *driver : { "libGLX_mesa", "_dri.so", "libLLVM" })
            QVERIFY2(!mapped.contains(driver), driver);
        program.process().terminate();
        QVERIFY(program.waitForExit());
#endif
    }
    void plainBuildStartsAndKeepsRunning()
    {
        QProcess process;
        ProgramFolders folders;
        QProcessEnvironment env = folders.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Qt's repaint log says when the event loop runs and paints the main window.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
        process.setProcessEnvironment(env);
        QByteArray errors;
        connect(&process, &QProcess::readyReadStandardError, this,
            [&process, &errors]() { errors += process.readAllStandardError(); });
        process.start(programPath(QStringLiteral("kivora")), {});
        QVERIFY(process.waitForStarted());
        // The wait also succeeds when the program has died, to save the rest of the 20 seconds. It
        // proves no more than that something happened; the state check further down tells which.
        QVERIFY2(
            QTest::qWaitFor(
                [&]() { return errors.contains("Syncing dirty widgets") || process.state() == QProcess::NotRunning; },
                20000),
            errors.constData());
        // Leaves time for a crash just after the first paint, which would otherwise come after the
        // check.
        KivoraTest::expectNothingFor(300);
        QVERIFY2(process.state() == QProcess::Running, errors.constData());
        process.terminate();
        // SIGTERM has to end the program within 5 seconds; with what code it ends is not looked at
        // here.
        QVERIFY(process.waitForFinished(5000));
    }

    void helpShowsTheUsageLineThenTheOptions()
    {
        int exitCode = -1;
        const QString output
            = QString::fromUtf8(run(QStringLiteral("kivora"), { QStringLiteral("--help") }, &exitCode));
        QCOMPARE(exitCode, 0);
        const QStringList lines = output.split(QLatin1Char('\n'));
        QVERIFY2(lines.first().startsWith(QStringLiteral("Usage: kivora [--profile=PROFILE]")), qPrintable(output));
        // The indent is as wide as "Usage: kivora ", 14 characters, so the options on the second
        // line stand below those on the first.
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("              [")), qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("[--status=STATUS [--status-message=MSG]]")));
        QVERIFY(output.indexOf(QStringLiteral("Options:")) < output.indexOf(QStringLiteral("--receive-next-event")));
        // Together with --remote, help prints nothing on standard output, yet the program still
        // ends with success.
        QVERIFY(run(QStringLiteral("kivora"), { QStringLiteral("--help"), QStringLiteral("--remote") }, &exitCode)
                    .isEmpty());
        QCOMPARE(exitCode, 0);
    }

    void firstRunCreatesTheDefaultProfile()
    {
        ProgramFolders folders;
        RunningProgram first(programPath(QStringLiteral("kivora")), {}, folders.environment());
        QVERIFY2(first.waitForLog(mainWindowShown), first.log().constData());
        const QString options = folders.data() + QStringLiteral("/profiles/default/options.xml");
        // The window line does not promise that the options are on disk already, so the file is
        // waited for.
        QVERIFY2(KivoraTest::waitUntil([&] { return QFile::exists(options); }, 10000), qPrintable(options));
        QVERIFY(!first.log().contains("QMessageBox"));
    }

    // A second start hands its request to the running copy and ends.
    void secondStartHandsOverToTheRunningCopy_data()
    {
        // The expected text is looked for in the log of the first copy, not of the start that was
        // given the arguments. It therefore shows what arrived, not what was sent.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("status") << QStringList { "--status=away", "--status-message=brb" }
                                << QByteArray("status from the command line: \"away\" \"brb\"");
        QTest::newRow("bare start raises") << QStringList() << QByteArray("second start: raise");
        // An umlaut, a space, quotes and a backslash in one link: each must come out at the other
        // end as it was typed, neither escaped nor cut at the space.
        QTest::newRow("uri option") << QStringList { "--uri=xmpp:jürgen@example.org?message;body=a-b \"c\\d\"" }
                                    << QByteArray("link to open: xmpp:jürgen@example.org?message;body=a-b \"c\\d\"");
        // With a link as the first argument, what follows is not read as an option. The --quit
        // here must not reach the running copy, and the test checks for that.
        QTest::newRow("first argument xmpp")
            << QStringList { "xmpp:x y", "--quit" } << QByteArray("link to open: xmpp:x y");
    }

    void secondStartHandsOverToTheRunningCopy()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expected);
        ProgramFolders folders;
        RunningProgram first(programPath(QStringLiteral("kivora")), {}, folders.environment());
        // Without this wait the two starts would race, and it would be open which of them becomes
        // the running copy.
        QVERIFY2(first.waitForLog(mainWindowShown), first.log().constData());
        // The same data and runtime folders as the first start, which is what lets this one find
        // it.
        RunningProgram second(programPath(QStringLiteral("kivora")), arguments, folders.environment());
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(first.waitForLog(expected), first.log().constData());
        // Decisive for the row that has --quit behind the link. The expected line has arrived by
        // now, so the request has been handled.
        QVERIFY(!first.log().contains("second start: quit"));
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    // With no running copy, the session that starts takes the command line's requests:
    // a status message reaches the controller even without a status.
    void firstStartTakesItsOwnStatus()
    {
        ProgramFolders folders;
        RunningProgram first(
            programPath(QStringLiteral("kivora")), { QStringLiteral("--status-message=brb") }, folders.environment());
        // The first pair of quotes is the status, empty because none was given, and the second is
        // the message.
        QVERIFY2(first.waitForLog("status from the command line: \"\" \"brb\""), first.log().constData());
    }

    // With --remote the arguments are meant for a running copy alone. Finding none is no error,
    // but it must not start a session either.
    void remoteWithoutARunningCopyDoesNothing()
    {
        ProgramFolders folders;
        RunningProgram remote(programPath(QStringLiteral("kivora")),
            { QStringLiteral("--remote"), QStringLiteral("--status=away") }, folders.environment());
        QVERIFY(remote.waitForExit());
        QCOMPARE(remote.exitCode(), 0);
        QVERIFY2(!remote.log().contains(mainWindowShown), remote.log().constData());
        // An empty profiles folder is accepted; what must not be there is a profile.
        QVERIFY(!QDir(folders.data() + QStringLiteral("/profiles")).exists()
            || QDir(folders.data() + QStringLiteral("/profiles")).isEmpty());
    }

    void quitOptionEndsTheRunningCopy()
    {
        ProgramFolders folders;
        RunningProgram first(programPath(QStringLiteral("kivora")), {}, folders.environment());
        QVERIFY2(first.waitForLog(mainWindowShown), first.log().constData());
        RunningProgram second(
            programPath(QStringLiteral("kivora")), { QStringLiteral("--quit") }, folders.environment());
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 0);
        // The start with --quit comes back with 0 whether or not the first copy has ended yet, so
        // that end is waited for separately. Its code 0 shows an orderly exit and no kill.
        QVERIFY2(first.waitForExit(), first.log().constData());
        QCOMPARE(first.exitCode(), 0);
        // Nothing else was started a second time here, so this line comes from the --quit start:
        // it asks for a raise as well.
        QVERIFY(first.log().contains("second start: raise"));
    }

    void profileIsNeverClaimedTwice()
    {
        ProgramFolders folders;
        // Both start at once on an empty data folder.
        RunningProgram one(programPath(QStringLiteral("kivora")), {}, folders.environment());
        // No wait between the two starts, unlike in the other tests: the race for the profile is
        // what is tested, and either may win.
        RunningProgram two(programPath(QStringLiteral("kivora")), {}, folders.environment());
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return one.process().state() == QProcess::NotRunning || two.process().state() == QProcess::NotRunning;
            },
            30000));
        // Who lost is known only now. Should both have ended, the first counts as the loser, and
        // the checks on the other one's log decide.
        RunningProgram &ended = one.process().state() == QProcess::NotRunning ? one : two;
        RunningProgram &running = &ended == &one ? two : one;
        QCOMPARE(ended.exitCode(), 0);
        QVERIFY2(!ended.log().contains(mainWindowShown), ended.log().constData());
        QVERIFY2(running.waitForLog("second start: raise"), running.log().constData());
        // Checked without waiting: the winner is expected to have shown its window by the time it
        // logs the raise.
        QVERIFY(running.log().contains(mainWindowShown));
    }

    // Whatever name leads to the running profile's folders finds it running: the second
    // start hands over instead of opening the same files.
    void profileUnderAnotherNameHandsOverToTheRunningCopy_data()
    {
        QTest::addColumn<QString>("name");
        // How the second start names the data folder, after the folder of the run.
        QTest::addColumn<QString>("dataFolder");
        // The folder on disk is called Home. This name and the next differ from it in case alone
        // and still have to lead to the running copy.
        QTest::newRow("upper case") << QStringLiteral("HOME") << QStringLiteral("/data");
        QTest::newRow("lower case") << QStringLiteral("home") << QStringLiteral("/data");
        QTest::newRow("a link to its folder") << QStringLiteral("Alias") << QStringLiteral("/data");
        // The same profile name, but a different text for the same data folder: comparing the
        // paths as strings would miss the running copy.
        QTest::newRow("the data folder spelt another way") << QStringLiteral("Home") << QStringLiteral("/./data/");
    }

    void profileUnderAnotherNameHandsOverToTheRunningCopy()
    {
        QFETCH(QString, name);
        QFETCH(QString, dataFolder);
        ProgramFolders folders;
        const QString profiles = folders.data() + QStringLiteral("/profiles");
        QVERIFY(QDir().mkpath(profiles + QStringLiteral("/Home")));
        // The target is relative to the folder the link lies in, so Alias leads to Home beside it.
        QVERIFY(QFile::link(QStringLiteral("Home"), profiles + QStringLiteral("/Alias")));
        RunningProgram first(
            programPath(QStringLiteral("kivora")), { QStringLiteral("--profile=Home") }, folders.environment());
        QVERIFY2(first.waitForLog(mainWindowShown), first.log().constData());
        QProcessEnvironment env = folders.environment();
        // The parent of the data folder plus the row's spelling: /tmp/t/data with "/./data/" gives
        // /tmp/t/./data/. The runtime folder stays the same for both starts.
        env.insert(QStringLiteral("KIVDATADIR"), QFileInfo(folders.data()).path() + dataFolder);
        RunningProgram second(programPath(QStringLiteral("kivora")), { QStringLiteral("--profile=") + name }, env);
        // Waits for either outcome. A second start that wrongly opens the profile is then reported
        // by its window line, and not as a mere timeout of the exit.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return second.process().state() == QProcess::NotRunning || second.log().contains(mainWindowShown); },
            30000));
        QVERIFY2(!second.log().contains(mainWindowShown), second.log().constData());
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(first.waitForLog("second start: raise"), first.log().constData());
    }

    // No profile runs yet: the program just ends, with success.
    void signalWhileTheProfileChooserIsOpenEndsTheProgram()
    {
        ProgramFolders folders;
        QProcessEnvironment env = folders.environment();
        // Qt's repaint log says when the chooser is on the screen.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
        RunningProgram chooser(programPath(QStringLiteral("kivora")), { QStringLiteral("--choose-profile") }, env);
        // Before this text the signal could hit the program while it is still starting, and the
        // chooser would not have been tested.
        QVERIFY2(chooser.waitForLog("Syncing dirty widgets"), chooser.log().constData());
        QCOMPARE(::kill(pid_t(chooser.process().processId()), SIGTERM), 0);
        // The repaint log grows long, so a failure shows its last 2000 bytes.
        QVERIFY2(chooser.waitForExit(10000), chooser.log().right(2000).constData());
        // exitCode() gives -1 for a process that a signal killed, so 0 means the program took
        // SIGTERM and ended in its own way.
        QCOMPARE(chooser.exitCode(), 0);
    }

    void crashedHolderDoesNotBlockTheNextStart()
    {
        ProgramFolders folders;
        {
            // SIGKILL cannot be caught, so this copy has no chance to tidy up after itself.
            RunningProgram crashed(programPath(QStringLiteral("kivora")), {}, folders.environment());
            QVERIFY2(crashed.waitForLog(mainWindowShown), crashed.log().constData());
            ::kill(pid_t(crashed.process().processId()), SIGKILL);
            QVERIFY(crashed.waitForExit());
        }
        // Makes sure that the case is the intended one: the dead copy's socket file must still lie
        // there when the next start comes. Qt lists sockets under QDir::System and not under
        // QDir::Files.
        QVERIFY(!QDir(folders.runtime() + QStringLiteral("/kivora"))
                     .entryList({ QStringLiteral("*.sock") }, QDir::System)
                     .isEmpty());
        RunningProgram next(programPath(QStringLiteral("kivora")), {}, folders.environment());
        QVERIFY2(next.waitForLog(mainWindowShown), next.log().constData());
    }

    // The display does not answer at first, as when the X server is still starting or in
    // the middle of the reset it makes each time its last client leaves: the program tries
    // again instead of giving up at once, and starts when the server answers.
    void startsOnADisplayThatAnswersLate()
    {
        // The server is started by hand here, because the display has to be named to the program
        // before any server answers on it.
        const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfbProgram.isEmpty())
            QSKIP("Xvfb is missing (scripts/setup-deps.sh installs it)");
        // A display number no server has: neither its lock nor its socket is there.
        int number = 150;
        while (number < 250
            && (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))))
            ++number;
        // 150 to 249 are tried; reaching 250 means that none of them was free.
        QVERIFY(number < 250);
        const QString display = QStringLiteral(":%1").arg(number);
        ProgramFolders folders;
        QProcessEnvironment env = folders.environment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("SESSION_MANAGER"));
        RunningProgram program(programPath(QStringLiteral("kivora")), {}, env);
        // The server may start only after this line. It proves that the program met the silent
        // display and is waiting for it.
        QVERIFY2(program.waitForLog("does not answer yet"), program.log().constData());

        QProcess xvfb;
        xvfb.start(xvfbProgram, { display, QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        // Tells that the process exists, not that it takes connections yet. The program's own
        // retries bridge the rest.
        QVERIFY(xvfb.waitForStarted());
        QVERIFY2(program.waitForLog(mainWindowShown), program.log().constData());
        // The program goes first; if the server ended before it, the lost display would end it and
        // not the signal.
        program.process().terminate();
        QVERIFY(program.waitForExit());
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    // A bare X display: no session bus, and maybe no runtime folder. The program has a bus
    // while it runs (the toolkit and the keychain ask for one), and after Quit nothing it
    // started is left, though the display lives on; nor does the terminal hear of either.
    void quitLeavesNothingRunningOnABareDisplay_data()
    {
        QTest::addColumn<bool>("runtimeFolderGiven");
        QTest::newRow("runtime folder given") << true;
        QTest::newRow("no runtime folder") << false;
    }

    void quitLeavesNothingRunningOnABareDisplay()
    {
        QFETCH(bool, runtimeFolderGiven);
        KivoraTest::XvfbServer xvfb;
        const QString display = xvfb.start();
        if (display.isEmpty())
            QSKIP("Xvfb is missing (scripts/setup-deps.sh installs it)");
        ProgramFolders folders;
        // Where the run's folders go, and the mark of everything it starts.
        QTemporaryDir temp;
        QProcessEnvironment env = folders.environment();
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Without this the program would find the bus of the desktop the test is run from, and
        // would not have to bring its own.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("SESSION_MANAGER"));
        if (!runtimeFolderGiven)
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // The bytes as they stand in /proc. The folder's name is unique to this run, so the entry
        // picks out this run's processes and no others of the same user.
        const QByteArray marker = "TMPDIR=" + QFile::encodeName(temp.path());

        RunningProgram program(programPath(QStringLiteral("kivora")), {}, env);
        QVERIFY2(program.waitForLog(mainWindowShown), program.log().constData());
        QStringList running;
        // Looks for the bus daemon among the marked processes, so one that belongs to the user's
        // desktop does not count. The list lives outside the lambda so that a failure can show the
        // last one seen.
        const bool busRuns = KivoraTest::waitUntil(
            [&] {
                running = processesWith(marker);
                return !running.filter(QStringLiteral("dbus-daemon")).isEmpty();
            },
            10000);
        QVERIFY2(busRuns, qPrintable(running.join(QStringLiteral("; "))));

        // Quit, as the running copy is told by a second start.
        RunningProgram quit(programPath(QStringLiteral("kivora")), { QStringLiteral("--quit") }, env);
        QVERIFY(quit.waitForExit());
        QCOMPARE(quit.exitCode(), 0);
        QVERIFY2(program.waitForExit(), program.log().constData());
        QCOMPARE(program.exitCode(), 0);
        // The program is gone by now, but what it started may need a moment more. The display is
        // still up, so nothing ends merely because its X server went away.
        const bool allEnded = KivoraTest::waitUntil(
            [&] {
                running = processesWith(marker);
                return running.isEmpty();
            },
            10000);
        QVERIFY2(allEnded, qPrintable(running.join(QStringLiteral("; "))));
        // Qt prints a warning that names this variable when it is not set. In the row without a
        // runtime folder, that warning must not reach the terminal.
        QVERIFY2(!program.log().contains("XDG_RUNTIME_DIR"), program.log().constData());
        QVERIFY2(!program.log().contains("session bus"), program.log().constData());
    }
};

KIVORA_TEST(ProgramTest)
#include "tst_program.moc"
