#pragma once

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>

namespace KivoraTest {

// A throw-away X server on a free display, for tests of desktop-wide behaviour and for
// the web engine, which needs a real window system.
class XvfbServer {
public:
    ~XvfbServer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }

    // Empty when Xvfb is missing or did not start. The screen is "widthxheightxdepth".
    QString start(const QString &screen = QStringLiteral("640x480x24"))
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return QString();
        // Xvfb picks a free display and writes its number to the given descriptor.
        process_.start(xvfb,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"), screen });
        if (!process_.waitForStarted())
            return QString();
        QByteArray number;
        while (!number.endsWith('\n') && process_.waitForReadyRead(10000))
            number += process_.readAllStandardOutput();
        number = number.trimmed();
        return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
    }

    // Runs xdotool against the server; false when it is missing or fails.
    static bool xdotool(const QString &display, const QStringList &arguments)
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (tool.isEmpty())
            return false;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

private:
    QProcess process_;
};

} // namespace KivoraTest
