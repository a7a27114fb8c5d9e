#include "displayhold.h"
#include "fallbacksessionbus.h"
#include "kivapplication.h"
#include "kivcli.h"
#include "kivmain.h"
#include "programdirs.h"
#include "programinfo.h"
#include "programlogging.h"
#include "translationmanager.h"
#include "userfolders.h"
#ifdef KIVORA_WEB_ENGINE
#include "webenginegraphics.h"
#endif

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCrypto>

namespace {

// A fresh copy of the program opens the URI: it sees it only as the value of "--encuri",
// so no part of it can act as an option.
int relaunchWithEncodedUri(int argc, char *argv[], const QByteArray &uri)
{
    QCoreApplication app(argc, argv);
    QStringList leading;
    for (int i = 1; i < argc; ++i)
        leading.append(QString::fromLocal8Bit(argv[i]));
    const bool started = QProcess::startDetached(
        QCoreApplication::applicationFilePath(), relaunchArguments(leading, uri), QDir::currentPath());
    return started ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef KIVORA_WEB_ENGINE
    ProgramInfo::setWebEngineBuild(true);
#endif
    QCoreApplication::setApplicationName(ProgramInfo::programName());
    QCoreApplication::setApplicationVersion(ProgramInfo::programVersion());

    const QString programFolder
        = QFileInfo(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath()).absolutePath();

    KivCli cli;
    cli.setProgramFile(QString::fromLocal8Bit(argv[0]));
    int leadingArgs = argc;
    const QHash<QByteArray, QByteArray> parsed = cli.parse(argc, argv, { QByteArrayLiteral("uri") }, &leadingArgs);
    if (parsed.contains(QByteArrayLiteral("uri")))
        return relaunchWithEncodedUri(leadingArgs, argv, parsed.value(QByteArrayLiteral("uri")));

    // Help and version go to the terminal and need no display, so they are answered before
    // the GUI exists; with "remote" they say nothing.
    if (parsed.contains(QByteArrayLiteral("help")) || parsed.contains(QByteArrayLiteral("version"))) {
        if (!parsed.contains(QByteArrayLiteral("remote"))) {
            if (parsed.contains(QByteArrayLiteral("help")))
                cli.showUsageBox(78);
            else
                cli.showVersionBox();
        }
        return 0;
    }

    // Qt's own plug-in folder stays in the library paths: the platform, SQL and TLS
    // plug-ins live there on Debian.
    QCA::Initializer crypto;

    ProgramLogging::apply(parsed.contains(QByteArrayLiteral("debug")));
    // Before the toolkit looks for it: where the desktop sets none it would pick the same
    // folder, with a warning the user can do nothing about.
    if (!UserFolders::provideRuntime())
        qWarning("no private runtime folder in %s", qPrintable(QDir::tempPath()));
    QCoreApplication::addLibraryPath(programFolder);

#ifdef KIVORA_WEB_ENGINE
    // The web-engine chat view shares its GL context with the widgets; the context (and
    // the GL driver with it) is made for the first web view, not here.
    WebEngineGraphics::reserveShareContext();
#endif

    int appArgc = leadingArgs;
    // The toolkit tries the display once: held here, it meets no server in the middle of a reset.
    DisplayHold display;
    KivApplication app(appArgc, argv);
    display.release();
    KivApplication::setUpProcess();

    QMap<QString, QString> options;
    for (auto it = parsed.constBegin(); it != parsed.constEnd(); ++it) {
        if (it.key() == "encuri")
            options.insert(QStringLiteral("uri"), decodeEncodedUri(QString::fromLatin1(it.value())));
        else
            options.insert(QString::fromLocal8Bit(it.key()), QString::fromLocal8Bit(it.value()));
    }

    int exitCode = 0;
    // Outlives everything that may talk to it; it ends when the process does.
    FallbackSessionBus sessionBus;
    {
        KivMain kivMain(options);
        if (!kivMain.handOverToRunningInstance()) {
            // Before the event loop, where the toolkit's accessibility bridge asks for the bus.
            QString busError;
            if (!sessionBus.provide(&busError))
                qWarning("no session bus (%s): the keychain and the desktop's services are unavailable",
                    qPrintable(busError));
            TranslationManager::instance();
            QObject::connect(&kivMain, &KivMain::quit, &app, &QCoreApplication::quit);
            kivMain.decideStartup();
            exitCode = app.exec();
        }
    }
    return exitCode;
}
