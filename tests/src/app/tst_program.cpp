#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtTest/QTest>

// Runs the built programs as a user would from a terminal.
class ProgramTest : public QObject {
    Q_OBJECT

private:
    static QString programPath(const QString &name)
    {
        return qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/") + name;
    }

    static QStringList programs()
    {
        QStringList names { QStringLiteral("kivora") };
#ifdef KIVORA_WEB_BUILT
        names.append(QStringLiteral("kivora-web"));
#endif
        return names;
    }

    static QByteArray run(const QString &program, const QStringList &arguments, int *exitCode)
    {
        QProcess process;
        // No display at all: these options must not need one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.start(programPath(program), arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return process.readAllStandardOutput();
    }

private Q_SLOTS:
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
        QVERIFY2(output.contains(expected), qPrintable(output));
    }

    void webBuildSaysSoInItsVersion()
    {
#ifndef KIVORA_WEB_BUILT
        QSKIP("kivora-web is not built");
#else
        int exitCode = -1;
        QVERIFY(QString::fromUtf8(run(QStringLiteral("kivora-web"), { QStringLiteral("--version") }, &exitCode))
                    .contains(QStringLiteral(", webengine)")));
        QVERIFY(!QString::fromUtf8(run(QStringLiteral("kivora"), { QStringLiteral("--version") }, &exitCode))
                     .contains(QStringLiteral("webengine")));
#endif
    }

    void plainBuildStartsAndKeepsRunning()
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Qt's repaint log says when the event loop runs and paints the main window.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
        process.setProcessEnvironment(env);
        QByteArray errors;
        connect(&process, &QProcess::readyReadStandardError, this,
            [&process, &errors]() { errors += process.readAllStandardError(); });
        process.start(programPath(QStringLiteral("kivora")), {});
        QVERIFY(process.waitForStarted());
        QVERIFY2(
            QTest::qWaitFor(
                [&]() { return errors.contains("Syncing dirty widgets") || process.state() == QProcess::NotRunning; },
                20000),
            errors.constData());
        KivoraTest::expectNothingFor(300);
        QVERIFY2(process.state() == QProcess::Running, errors.constData());
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
    }
};

KIVORA_TEST(ProgramTest)
#include "tst_program.moc"
