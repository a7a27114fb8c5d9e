/*
 * Installs the build into a temporary prefix once, then checks the result from outside: desktop
 * entries, icons, the validators' verdicts and a real start of the installed programs.
 * initTestCase fills prefix_, and the path helpers and later slots build on it, so nothing works
 * before it has succeeded. The slots are data-driven, with a row per program or per validator
 * call. The start test prepares a profile for a FreshUser, runs three processes in that same
 * environment and judges the first one mainly by the log text it prints.
 */
#include "processstop.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace {

// The start test waits for one log line per name here, so a plug-in that is renamed or no longer
// installed fails it, while an extra plug-in goes unnoticed.
const QStringList pluginFiles = { QStringLiteral("libgridfleet.so"), QStringLiteral("libgstmedia.so"),
    QStringLiteral("libsigilbox.so"), QStringLiteral("libtessel.so"), QStringLiteral("libtrigrid.so") };

// The programs and their desktop files: each names its desktop file after itself.
QStringList programs()
{
    QStringList names { QStringLiteral("kivora") };
#ifdef KIVORA_WEB_BUILT
    // Listed only when the web program was built, since each name here becomes test rows that
    // expect its files in the prefix.
    names.append(QStringLiteral("kivora-web"));
#endif
    return names;
}

// Kept apart from programs() because these file names can't be derived from the program names.
// Both lists follow the same macro and have to change together.
QStringList metainfoFiles()
{
    QStringList names { QStringLiteral("im.kivora.Kivora.metainfo.xml") };
#ifdef KIVORA_WEB_BUILT
    names.append(QStringLiteral("im.kivora.KivoraWeb.metainfo.xml"));
#endif
    return names;
}

// A user's own folders, all new: home, the XDG folders and the runtime folder with the
// single-instance sockets.
class FreshUser {
public:
    FreshUser()
    {
        // The folder has to exist before its permissions can be set. Owner-only access is what the
        // XDG rules demand of a runtime folder.
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString home() const { return dir_.path(); }
    QString config() const { return home() + QStringLiteral("/.config"); }
    QString runtime() const { return home() + QStringLiteral("/run"); }
    QProcessEnvironment environment() const
    {
        // Starting from the system environment keeps PATH and the like; the inserts below then
        // replace whatever would lead to the real user's folders.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program finds its folders as it does for a user, not through a test's override.
        env.remove(QStringLiteral("KIVDATADIR"));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        // Lets the programs open their windows on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The plug-in scan's lines and the controller's, whatever the program logs by default.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.debug=true;kivora.*.info=true"));
        return env;
    }

private:
    // Deletes the whole home when the object goes, so a FreshUser must outlive the programs
    // started in it. Declaring it before them is enough, as locals are destroyed in reverse order.
    QTemporaryDir dir_;
};

// A started program whose output is collected as it comes.
class RunningProgram {
public:
    RunningProgram(const QString &path, const QStringList &arguments, const QProcessEnvironment &env)
    {
        // Environment, channel mode and the connection are all set before start(), so they hold
        // for the process from its first output. The channels are merged so that text on standard
        // error, where Qt usually logs, lands in log_ too.
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
            [this] { log_ += process_.readAllStandardOutput(); });
        process_.start(path, arguments);
    }
    // Runs on each way out of a test, including the early return of a failed QVERIFY, so no
    // program is left behind.
    ~RunningProgram() { KivoraTest::stopProcess(process_); }
    // Succeeds once all texts are somewhere in the log, in whatever order; log_ is never cleared,
    // so text printed before the call counts. The wait also ends when the process does, which is
    // why all() is asked again: if a program exits after printing one of two texts, the result is
    // false at once and not after 30 seconds.
    bool waitForLog(const QByteArrayList &texts, int timeoutMs = 30000)
    {
        const auto all = [&] {
            return std::all_of(
                texts.cbegin(), texts.cend(), [&](const QByteArray &text) { return log_.contains(text); });
        };
        return KivoraTest::waitUntil([&] { return all() || process_.state() == QProcess::NotRunning; }, timeoutMs)
            && all();
    }
    bool waitForExit(int timeoutMs = 30000)
    {
        return KivoraTest::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // A crash gives -1, because QProcess has no valid exit code then, and so can't pass for a
    // clean 0.
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    QByteArray log() const { return log_; }

private:
    QProcess process_;
    QByteArray log_;
};

// What a validator says, and whether it passed.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False on a time-out of 60 seconds and also when the program couldn't be started. The output
    // is read before a hanging tool is stopped, so the caller can still show what it said.
    const bool finished = process.waitForFinished(60000);
    *output = process.readAll();
    if (!finished)
        KivoraTest::stopProcess(process);
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The build installed into a temporary prefix, as "cmake --install" puts it on a system,
// and the installed programs started from there by a new user.
class InstallTest : public QObject {
    Q_OBJECT

private:
    // Empty until initTestCase creates it; the installed tree is removed with the test object.
    std::unique_ptr<QTemporaryDir> prefix_;

    // The path has to be relative, since QTemporaryDir returns an empty string for an absolute
    // one.
    QString installed(const QString &relative) const { return prefix_->filePath(relative); }
    QString desktopFile(const QString &program) const
    {
        return installed(
            QStringLiteral(KIVORA_INSTALL_DATADIR "/applications/") + program + QStringLiteral(".desktop"));
    }
    QString pluginFolder() const { return installed(QStringLiteral(KIVORA_INSTALL_PLUGINDIR)); }

    // A key of the main group, read as a desktop reads it.
    static QString desktopEntry(const QString &file, const QString &key)
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
        bool inMainGroup = false;
        while (!in.atEnd()) {
            const QString line = QString::fromUtf8(in.readLine()).trimmed();
            // A group header switches the flag on or off, so a key of the same name in another
            // group, such as an action's Exec, is passed over. Only the first "=" separates key
            // and value: "Exec=prog --a=b" yields "prog --a=b".
            if (line.startsWith(QLatin1Char('[')))
                inMainGroup = line == QLatin1String("[Desktop Entry]");
            else if (inMainGroup && line.section(QLatin1Char('='), 0, 0).trimmed() == key)
                return line.section(QLatin1Char('='), 1).trimmed();
        }
        // A missing file, a missing key and an empty value all look the same to the caller.
        return QString();
    }

    // The command line a desktop runs to open uri through the entry, the program found in
    // the installation's bin folder as the desktop finds it on the PATH.
    QStringList execLine(const QString &program, const QString &uri) const
    {
        // Splitting comes before the replacement, so a uri with spaces stays one argument: "prog
        // %u" becomes two words whatever the uri holds. This expects plain words with single
        // spaces between them, without quoting.
        QStringList words = desktopEntry(desktopFile(program), QStringLiteral("Exec")).split(QLatin1Char(' '));
        for (QString &word : words) {
            if (word == QLatin1String("%u"))
                word = uri;
        }
        // Without an Exec key the list still holds one empty word, so first() is valid. A program
        // that isn't found leaves an empty first word, which the caller checks.
        words.first()
            = QStandardPaths::findExecutable(words.first(), { installed(QStringLiteral(KIVORA_INSTALL_BINDIR)) });
        return words;
    }

private Q_SLOTS:
    // Qt Test runs this before the other slots and runs none of them if it fails or skips.
    void initTestCase()
    {
        if (QDir::isAbsolutePath(QStringLiteral(KIVORA_INSTALL_PLUGINDIR))
            || QDir::isAbsolutePath(QStringLiteral(KIVORA_INSTALL_BINDIR))
            || QDir::isAbsolutePath(QStringLiteral(KIVORA_INSTALL_DATADIR)))
            QSKIP("The build installs to absolute folders, which a temporary prefix would not hold");
        prefix_ = std::make_unique<QTemporaryDir>();
        QVERIFY(prefix_->isValid());
        QByteArray output;
        // The build folder comes from the environment, so whoever starts the test has to set
        // KIVORA_BUILD_DIR. A failed installation shows cmake's own output.
        QVERIFY2(runTool(QStringLiteral(KIVORA_CMAKE_COMMAND),
                     { QStringLiteral("--install"), qEnvironmentVariable("KIVORA_BUILD_DIR"),
                         QStringLiteral("--prefix"), prefix_->path() },
                     &output),
            output.constData());
    }

    void desktopEntriesNameWhatWasInstalled_data()
    {
        QTest::addColumn<QString>("program");
        for (const QString &program : programs())
            QTest::newRow(qPrintable(program)) << program;
    }

    void desktopEntriesNameWhatWasInstalled()
    {
        QFETCH(QString, program);
        const QString file = desktopFile(program);
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(desktopEntry(file, QStringLiteral("TryExec")), program);
        QVERIFY(QFileInfo(installed(QStringLiteral(KIVORA_INSTALL_BINDIR "/") + program)).isExecutable());
        // Compared as a whole, with the closing semicolon, so adding another type to the entry
        // means changing this line.
        QCOMPARE(desktopEntry(file, QStringLiteral("MimeType")), QStringLiteral("x-scheme-handler/xmpp;"));
        // The desktop matches windows and notifications to the entry by its name.
        QCOMPARE(desktopEntry(file, QStringLiteral("StartupWMClass")), program);
        const QString icon = desktopEntry(file, QStringLiteral("Icon"));
        const QString theme = installed(QStringLiteral(KIVORA_INSTALL_DATADIR "/icons/hicolor/"));
        QVERIFY(QFileInfo::exists(theme + QStringLiteral("scalable/apps/") + icon + QStringLiteral(".svg")));
        // The first arg() fills both %1 and the second fills %2: size 16 and icon "kivora" give
        // "16x16/apps/kivora.png".
        for (int size : { 16, 32, 48, 64, 128, 256 }) {
            const QString png = theme + QStringLiteral("%1x%1/apps/%2.png").arg(size).arg(icon);
            QVERIFY2(QFileInfo::exists(png), qPrintable(png));
        }
    }

    void validatorsAcceptTheDesktopFilesAndMetainfo_data()
    {
        // Each row is one complete command, the tool and its arguments, so the test slot needs no
        // knowledge of the validators.
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("arguments");
        for (const QString &program : programs())
            QTest::newRow(qPrintable(program + QStringLiteral(".desktop")))
                << QStringLiteral("desktop-file-validate") << QStringList { desktopFile(program) };
        for (const QString &metainfo : metainfoFiles())
            QTest::newRow(qPrintable(metainfo))
                << QStringLiteral("appstreamcli")
                << QStringList { QStringLiteral("validate"), QStringLiteral("--no-net"),
                       installed(QStringLiteral(KIVORA_INSTALL_DATADIR "/metainfo/") + metainfo) };
        // The catalogue entries against the desktop files they launch.
        QTest::newRow("installed tree") << QStringLiteral("appstreamcli")
                                        << QStringList { QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                                               prefix_->path() };
    }

    void validatorsAcceptTheDesktopFilesAndMetainfo()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, arguments);
        // A missing validator skips its rows instead of failing them, so a pass on such a machine
        // says nothing about these files.
        const QString tool = QStandardPaths::findExecutable(validator);
        if (tool.isEmpty())
            QSKIP(qPrintable(validator + QStringLiteral(" is not installed")));
        QByteArray output;
        QVERIFY2(runTool(tool, arguments, &output), output.constData());
    }

    // The installed program finds every plug-in in the installation's plug-in folder, and
    // one a user switched on in an earlier session loads at the next start without being
    // asked about: what was installed with the program is trusted as the program is. A link
    // opened through the desktop entry reaches the running copy.
    void installedProgramFindsAndTrustsItsPlugins_data()
    {
        QTest::addColumn<QString>("program");
        for (const QString &program : programs())
            QTest::newRow(qPrintable(program)) << program;
    }

    void installedProgramFindsAndTrustsItsPlugins()
    {
        QFETCH(QString, program);
        const QString enabledFile = pluginFolder() + QStringLiteral("/libtrigrid.so");
        // Reads the name from the metadata embedded in the plug-in, without loading it. The
        // plug-in's own JSON sits under "MetaData"; a missing file or key ends in an empty string,
        // which would make broken XML below.
        const QString shortName = QPluginLoader(enabledFile)
                                      .metaData()
                                      .value(QStringLiteral("MetaData"))
                                      .toObject()
                                      .value(QStringLiteral("shortname"))
                                      .toString();
        QVERIFY2(!shortName.isEmpty(), qPrintable(enabledFile));

        FreshUser user;
        const QString profile = user.config() + QStringLiteral("/kivora/profiles/default");
        // QFile doesn't create missing folders, so the path has to be made before the options file
        // is opened.
        QVERIFY(QDir().mkpath(profile));
        QFile options(profile + QStringLiteral("/options.xml"));
        QVERIFY(options.open(QIODevice::WriteOnly));
        // The short name becomes the element itself, filling both %1: a name "abc" gives <abc
        // type="bool">true</abc>.
        options.write(QStringLiteral("<!DOCTYPE options>\n<options xmlns=\"http://kivora.im/options\">\n"
                                     " <plugins><auto-load><%1 type=\"bool\">true</%1></auto-load></plugins>\n"
                                     "</options>\n")
                          .arg(shortName)
                          .toUtf8());
        // Closing writes the buffered text out, so the options are on disk before the program
        // starts.
        options.close();

        const QString programFile = installed(QStringLiteral(KIVORA_INSTALL_BINDIR "/") + program);
        RunningProgram running(programFile, {}, user.environment());
        QByteArrayList expected;
        for (const QString &file : pluginFiles)
            expected.append("Found plugin: " + QFile::encodeName(pluginFolder() + QLatin1Char('/') + file));
        expected.append("Plugin " + shortName.toUtf8() + " is enabled in config: loading");
        expected.append("main window shown");
        QVERIFY2(running.waitForLog(expected), running.log().constData());
        // Meaningful only after the wait above: by then the plug-in lines and the main window have
        // been logged, so a missing refusal isn't just one still to come.
        QVERIFY2(!running.log().contains("Refusing plugin"), running.log().constData());

        // The space and the punctuation show whether the link travels as a single argument and
        // arrives unchanged.
        const QString uri = QStringLiteral("xmpp:someone@example.org?message;body=hello there");
        const QStringList command = execLine(program, uri);
        QVERIFY2(!command.first().isEmpty(), qPrintable(command.join(QLatin1Char(' '))));
        // Gets the same user's environment, and with it the same runtime folder, through which it
        // can meet the running copy. It must hand over the link and exit with 0; the link is then
        // looked for in the first program's log.
        RunningProgram link(command.first(), command.mid(1), user.environment());
        QVERIFY(link.waitForExit());
        QCOMPARE(link.exitCode(), 0);
        QVERIFY2(running.waitForLog({ "link to open: " + uri.toUtf8() }), running.log().constData());

        RunningProgram quit(programFile, { QStringLiteral("--quit") }, user.environment());
        QVERIFY(quit.waitForExit());
        // The first program has to end by itself after the request, before its destructor would
        // stop it. Only the last 2000 bytes are shown, as the debug rules make the log long.
        QVERIFY2(running.waitForExit(), running.log().right(2000).constData());
        QCOMPARE(running.exitCode(), 0);
    }
};

// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs its
// meta-object code compiled along with it, after the class.
KIVORA_TEST(InstallTest)
#include "tst_install.moc"
