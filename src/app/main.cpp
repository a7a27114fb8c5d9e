#include "programinfo.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

namespace {

void setUpCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QApplication::translate("KivCli", "Desktop instant-messaging client for XMPP."));
    parser.addHelpOption();
    parser.addVersionOption();
}

QString versionText()
{
    return QStringLiteral("%1 %2\nQt %3\n")
               .arg(ProgramInfo::programName(), ProgramInfo::programVersion(), QString::fromLatin1(qVersion()))
        + QApplication::translate("KivCli", "Compiled with Qt %1", "%1 will contain Qt version number")
              .arg(QStringLiteral(QT_VERSION_STR))
        + QLatin1Char('\n');
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef KIVORA_WEB_ENGINE
    ProgramInfo::setWebEngineBuild(true);
#endif
    QCoreApplication::setApplicationName(ProgramInfo::programName());
    QCoreApplication::setApplicationVersion(ProgramInfo::programVersion());

    // Help and version need no display, so answer them before the GUI exists.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        QCommandLineParser parser;
        setUpCommandLine(parser);
        parser.parse(arguments);
        if (parser.isSet(QStringLiteral("help"))) {
            QTextStream(stdout) << parser.helpText();
            return 0;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            QTextStream(stdout) << versionText();
            return 0;
        }
    }

#ifdef KIVORA_WEB_ENGINE
    // The web-engine chat view shares its GL context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);

    QMainWindow window;
    window.setObjectName(QStringLiteral("mainWindow"));
    window.setWindowTitle(ProgramInfo::programName() + QLatin1Char(' ') + ProgramInfo::programVersion());
    window.resize(320, 560);
    window.show();

    return app.exec();
}
