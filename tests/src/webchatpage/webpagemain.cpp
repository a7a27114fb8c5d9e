// The main() of the page tests until the shared web test main is available: a private
// Xvfb, the xcb platform, software rendering and no sandbox for root, then every
// registered test class on a QApplication.
#include "testregistry.h"

#include <QtCore/QProcess>
#include <QtCore/QScopedPointer>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <unistd.h>

namespace KivoraTest {
QList<RegisteredTest> &registeredTests()
{
    // The list is made on the first call, so code running before main() can add to it whatever the
    // order of static initialisation.
    static QList<RegisteredTest> tests;
    return tests;
}
} // namespace KivoraTest

namespace {

QString startXvfb(QProcess &process)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QString();
    // With -displayfd 1 Xvfb picks a free display itself and writes its number and a newline to
    // standard output, so parallel runs don't collide.
    process.start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24") });
    if (!process.waitForStarted())
        return QString();
    QByteArray number;
    // The number may come in pieces: read up to the newline, or until ten seconds pass without
    // output. "42\n" ends up as ":42".
    while (!number.endsWith('\n') && process.waitForReadyRead(10000))
        number += process.readAllStandardOutput();
    number = number.trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace

int main(int argc, char **argv)
{
    QProcess xvfb;
    const QString display = startXvfb(xvfb);
    if (display.isEmpty()) {
        qWarning("Xvfb is missing or did not start");
        return 1;
    }
    // The platform plugin and the web engine read these variables as they start, so they are set
    // before the QApplication exists.
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    int failures = 0;
    {
        // The inner block destroys the application while its X display still runs.
        QApplication app(argc, argv);
        QStringList args = app.arguments();
        QString onlyClass;
        // The class name is taken out because qExec would read it as the name of a test function.
        if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-')))
            onlyClass = args.takeAt(1);
        for (const KivoraTest::RegisteredTest &test : KivoraTest::registeredTests()) {
            if (!onlyClass.isEmpty() && onlyClass != QLatin1String(test.metaObject->className()))
                continue;
            QScopedPointer<QObject> object(test.create());
            failures += QTest::qExec(object.data(), args);
        }
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    // An exit status keeps only eight bits: 256 failures would read as 0, a success.
    return qMin(failures, 127);
}
