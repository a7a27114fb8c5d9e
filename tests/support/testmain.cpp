#include "testregistry.h"

#include <QtCore/QMetaObject>
#include <QtCore/QScopedPointer>
#include <QtTest/QTest>

#include <cstdio>

#if defined(KIVORA_TEST_WEB)
#include "webenginegraphics.h"
#include "xvfbserver.h"

#include <QtWidgets/QApplication>
#include <unistd.h>
using TestApplication = QApplication;
#elif defined(KIVORA_TEST_GUI)
#include <QtWidgets/QApplication>
using TestApplication = QApplication;
#else
#include <QtCore/QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace KivoraTest {

QList<RegisteredTest> &registeredTests()
{
    static QList<RegisteredTest> tests;
    return tests;
}

// "dir/report.xml,xml" becomes "dir/report-Class.xml,xml"; "-" (standard output) stays.
QString reportFileFor(const QString &spec, const QString &className)
{
    const int comma = int(spec.lastIndexOf(QLatin1Char(',')));
    const QString file = comma < 0 ? spec : spec.left(comma);
    const QString format = comma < 0 ? QString() : spec.mid(comma);
    if (file == QLatin1String("-"))
        return spec;
    const int nameStart = int(file.lastIndexOf(QLatin1Char('/'))) + 1;
    const int dot = int(file.lastIndexOf(QLatin1Char('.')));
    const int at = dot > nameStart ? dot : int(file.size());
    return file.left(at) + QLatin1Char('-') + className + file.mid(at) + format;
}

// Each class writes its own report: qExec would otherwise overwrite one file per class.
QStringList argumentsFor(QStringList args, const QString &className)
{
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-o")) {
            ++i;
            args[i] = reportFileFor(args.at(i), className);
        }
    }
    return args;
}

#ifdef KIVORA_TEST_WEB
// The web engine draws through a real window system: a private X server, software
// rendering, and no sandbox when the tests run as root (Chromium refuses it then).
bool prepareWebEngine(XvfbServer &xvfb)
{
    const QString display = xvfb.start(QStringLiteral("1280x1024x24"));
    if (display.isEmpty()) {
        qWarning("Xvfb is missing or did not start (scripts/setup-deps.sh installs it)");
        return false;
    }
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu"))
        flags = flags.isEmpty() ? QByteArray("--disable-gpu") : flags + " --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // As the program does: the GL context is made for the first web view.
    WebEngineGraphics::reserveShareContext();
    return true;
}
#endif

} // namespace KivoraTest

// Runs every registered test class. "tst_x ClassName [qtest args]" runs one class only.
// The exit status is non-zero when any test of any class failed.
int main(int argc, char **argv)
{
    // Nothing a test starts may wait on the runner's input: a terminal or a pipe left open
    // by whoever started ctest would hold it (seen with gpg under the OpenPGP plug-in).
    if (!std::freopen("/dev/null", "r", stdin))
        std::perror("testmain: /dev/null as standard input");
#ifdef KIVORA_TEST_WEB
    // Declared first so the X server outlives the application's windows.
    KivoraTest::XvfbServer xvfb;
    if (!KivoraTest::prepareWebEngine(xvfb))
        return 1;
#endif
    TestApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH

    QStringList args = app.arguments();
    QString onlyClass;
    if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-')) && !args.at(1).contains(QLatin1Char('(')))
        onlyClass = args.takeAt(1);

    QList<KivoraTest::RegisteredTest> tests;
    for (const KivoraTest::RegisteredTest &test : KivoraTest::registeredTests()) {
        if (onlyClass.isEmpty() || onlyClass == QLatin1String(test.metaObject->className()))
            tests.append(test);
    }
    if (tests.isEmpty() && !onlyClass.isEmpty()) {
        qWarning("No test class named %s", qPrintable(onlyClass));
        return 1;
    }

    int failures = 0;
    for (const KivoraTest::RegisteredTest &test : std::as_const(tests)) {
        QScopedPointer<QObject> object(test.create());
        const QString className = QLatin1String(test.metaObject->className());
        failures += QTest::qExec(object.data(), tests.size() > 1 ? KivoraTest::argumentsFor(args, className) : args);
    }
    // A sum of counts could wrap to zero in the 8 bits of an exit status.
    return qMin(failures, 127);
}
