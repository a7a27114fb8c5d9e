/*
 * Exercises QCA's logger and its directory and file watchers with real objects: a log device that
 * stores what reaches it, and files in a temporary directory. The logger is shared by the whole
 * process, so the logging test puts back the level it found. The watcher tests run the event loop
 * while they wait for changed(), up to three seconds at a time.
 */
#include "testregistry.h"

#include <QtCrypto>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

class Collector : public QCA::AbstractLogDevice {
    Q_OBJECT
public:
    Collector()
        : QCA::AbstractLogDevice(QStringLiteral("collector"))
    {
    }
    void logTextMessage(const QString &message, int severity) override
    {
        // Severity comes first, so an error "kept" is stored as "4:kept" and one comparison checks
        // level and text together.
        lines += QStringLiteral("%1:%2").arg(severity).arg(message);
    }
    QStringList lines;
};

} // namespace

class TestQcaSupport : public QObject {
    Q_OBJECT

private:
    QCA::Initializer m_init;

private Q_SLOTS:
    void loggerHonoursItsLevel()
    {
        Collector dev;
        QCA::Logger *log = QCA::logger();
        const QCA::Logger::Severity old = log->level();
        log->registerLogDevice(&dev);
        QVERIFY(log->currentLogDevices().contains(QStringLiteral("collector")));
        // Higher numbers are less severe: at Warning an Error (4) passes and a Debug (8) is
        // dropped.
        log->setLevel(QCA::Logger::Warning);
        log->logTextMessage(QStringLiteral("kept"), QCA::Logger::Error);
        log->logTextMessage(QStringLiteral("dropped"), QCA::Logger::Debug);
        log->setLevel(QCA::Logger::Debug);
        log->logTextMessage(QStringLiteral("now kept"), QCA::Logger::Debug);
        // Unregistered before dev leaves scope; the "after" message must then add no line.
        log->unregisterLogDevice(QStringLiteral("collector"));
        log->logTextMessage(QStringLiteral("after"), QCA::Logger::Error);
        log->setLevel(old);
        QCOMPARE(dev.lines, (QStringList { "4:kept", "8:now kept" }));
    }

    void dirWatchReportsNewFiles()
    {
        QTemporaryDir dir;
        QCA::DirWatch watch(dir.path());
        QCOMPARE(watch.dirName(), dir.path());
        QSignalSpy changed(&watch, &QCA::DirWatch::changed);
        QFile f(dir.filePath(QStringLiteral("plugin.so")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(changed.wait(3000));
    }

    void fileWatchSeesCreationChangeAndRemoval()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tune.txt"));
        QCA::FileWatch watch(path);
        QSignalSpy changed(&watch, &QCA::FileWatch::changed);
        QFile f(path);
        // Opening for writing creates the file, so the watch began on a path that did not exist
        // yet.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a");
        f.close();
        QVERIFY(changed.wait(3000));
        changed.clear();
        QVERIFY(f.open(QIODevice::Append));
        f.write("more");
        f.close();
        QVERIFY(changed.wait(3000));
        changed.clear();
        QVERIFY(QFile::remove(path));
        QVERIFY(changed.wait(3000));
    }
};

KIVORA_TEST(TestQcaSupport)
#include "tst_support.moc"
