/*
 * Tests three desktop services: measuring user idle time, following suspend and resume over D-Bus,
 * and global hot keys. Most idle tests replace both the time source and the clock, the suspend
 * test plays logind on a private bus, and the X11 tests run against their own Xvfb server, so the
 * user's session is not needed for them. Tests skip themselves when a helper program is missing.
 * The hot key tests all work on the one GlobalShortcutManager instance, which has to be emptied
 * after each test.
 */
#include "testregistry.h"
#include "xvfbserver.h"

#include "globalhotkeys.h"
#include "globalshortcutmanager.h"
#include "idle.h"
#include "idletimesource.h"
#include "keygrabber.h"
#include "systemwatch.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtGui/QCursor>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reports whatever the test last wrote to idle, in milliseconds; -1 plays a failed query.
class FakeIdleSource : public IdleTimeSource {
public:
    qint64 idleMilliseconds() override { return idle; }
    qint64 idle = 0;
};

// Counts how often a hot key reached it. It has to be a QObject with a real slot, because the
// shortcut manager connects by SLOT() string.
class Receiver : public QObject {
    Q_OBJECT

public:
    int hits = 0;

public slots:
    void hit() { ++hits; }
};

} // namespace

class IdleTest : public QObject {
    Q_OBJECT

private:
    // A fixed start makes the results exact. One test object serves all functions, so the time
    // moved forward by one test stays moved in the next; only differences count.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

    // The lambda reads the member at each call, so a test moves the clock simply by assigning to
    // now. It captures this, so the Idle object must not outlive the test object.
    void useClock(Idle &idle)
    {
        idle.setClock([this] { return now; });
    }

private slots:
    // The source already reports an hour of idleness at the start, but the first report may be at
    // most 5 seconds. This test uses the real clock and timer, hence the upper limit in place of
    // an exact value.
    void firstReportIgnoresIdlenessBeforeStart()
    {
        // Held by a shared pointer so the test can go on changing the value after handing the
        // source over.
        auto source = std::make_shared<FakeIdleSource>();
        source->idle = 3600 * 1000;
        Idle idle;
        idle.setIdleSource(source);
        idle.setCheckInterval(10);
        QSignalSpy spy(&idle, &Idle::secondsIdle);
        idle.start();
        QVERIFY(spy.wait(5000));
        QVERIFY(spy.first().first().toInt() <= 5);
        idle.stop();
    }

    // Calls doCheck() by hand after moving clock and source together, so no real time has to pass.
    void activityStartsANewIdlePeriod()
    {
        auto source = std::make_shared<FakeIdleSource>();
        Idle idle;
        idle.setIdleSource(source);
        useClock(idle);
        QSignalSpy spy(&idle, &Idle::secondsIdle);
        // An hour of earlier idleness is the baseline. Five seconds later the source stands at
        // 3605000 ms, and only the 5 seconds since the start are reported.
        source->idle = 3600 * 1000;
        idle.start();
        now = now.addSecs(5);
        source->idle += 5000;
        idle.doCheck();
        QCOMPARE(spy.last().first().toInt(), 5);
        now = now.addSecs(5);
        // The source has fallen from 3605000 to 2000 ms, so there was input 2 seconds ago. From
        // here the source's own value counts, without subtracting the old baseline: 2, then 62
        // after another minute.
        source->idle = 2000;
        idle.doCheck();
        QCOMPARE(spy.last().first().toInt(), 2);
        now = now.addSecs(60);
        source->idle = 62000;
        idle.doCheck();
        QCOMPARE(spy.last().first().toInt(), 62);
        idle.stop();
    }

    // Thirty seconds pass on the clock, but the source answers -1. The report must be 0, neither
    // 30 nor a negative number.
    void failedQueryCountsAsActivity()
    {
        auto source = std::make_shared<FakeIdleSource>();
        Idle idle;
        idle.setIdleSource(source);
        useClock(idle);
        QSignalSpy spy(&idle, &Idle::secondsIdle);
        source->idle = 0;
        idle.start();
        now = now.addSecs(30);
        source->idle = -1;
        idle.doCheck();
        QCOMPARE(spy.last().first().toInt(), 0);
        idle.stop();
    }

    // With no source, idle time is measured from the last change of the cursor position: 30
    // seconds without movement give 30, and a moved cursor gives 0 at the next check.
    void withoutSourceTheCursorCounts()
    {
        Idle idle;
        idle.setIdleSource(nullptr);
        useClock(idle);
        QSignalSpy spy(&idle, &Idle::secondsIdle);
        QCursor::setPos(10, 10);
        idle.start();
        now = now.addSecs(30);
        idle.doCheck();
        QCOMPARE(spy.last().first().toInt(), 30);
        QCursor::setPos(50, 60);
        // Some platforms ignore setPos(), and the second half would then fail for no fault of the
        // idle code. The first half has been checked by now.
        if (QCursor::pos() != QPoint(50, 60))
            QSKIP("this platform cannot move the cursor");
        now = now.addSecs(5);
        idle.doCheck();
        QCOMPARE(spy.last().first().toInt(), 0);
        idle.stop();
    }

    void x11SourceSeesKeyPresses()
    {
        KivoraTest::XvfbServer server;
        const QString display = server.start();
        if (display.isEmpty())
            QSKIP("Xvfb is missing or did not start (scripts/setup-deps.sh installs it)");
        X11IdleTimeSource source(display);
        QVERIFY2(source.isValid(), "the X server has no screen-saver extension");
        // Waits until the server itself has counted 1.5 seconds without input, so that a smaller
        // value afterwards can only come from the key press.
        QTRY_VERIFY_WITH_TIMEOUT(source.idleMilliseconds() >= 1500, 10000);
        if (!KivoraTest::XvfbServer::xdotool(display, { QStringLiteral("key"), QStringLiteral("space") }))
            QSKIP("xdotool is missing (scripts/setup-deps.sh installs it)");
        const qint64 idle = source.idleMilliseconds();
        QVERIFY(idle >= 0);
        QVERIFY2(idle < 1500, qPrintable(QString::number(idle)));
    }
};

// Stands in for logind on a private bus: hands out delay inhibitors as pipes and announces sleep.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // The write ends were passed on, but the read ends stay with this object and are closed here.
    ~FakeLogind() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }

    // One read end for each inhibitor handed out, in the order of the calls.
    QList<int> readEnds;
    // What each caller asked for, as "what:mode", for example "sleep:delay".
    QStringList modes;

public slots:
    // Exported as a D-Bus method, so the name and the four string parameters must match what the
    // client calls. The two unnamed ones are not checked.
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &, const QString &, const QString &mode)
    {
        modes << what + QLatin1Char(':') + mode;
        int fds[2];
        // Non-blocking, because released() reads from the pipe while a writer may still hold it
        // open and would otherwise hang.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return QDBusUnixFileDescriptor();
        readEnds << fds[0];
        // The descriptor object keeps its own duplicate, so the original is closed right after. If
        // it stayed open here, the pipe would never report its end and released() could not become
        // true.
        QDBusUnixFileDescriptor handed(fds[1]);
        ::close(fds[1]);
        return handed;
    }
};

// Runs service and client in one process and one thread over a private dbus-daemon. Each answer
// needs the event loop, so the test waits with spies and QTRY macros.
class SystemWatchTest : public QObject {
    Q_OBJECT

private:
    QProcess bus;
    QString address;

    // True once every writer of the pipe has closed its end.
    static bool released(int readEnd)
    {
        // Nobody ever writes to these pipes. While a writer is open the read fails with -1, and 0
        // means end of file.
        char byte;
        return ::read(readEnd, &byte, 1) == 0;
    }

    // Sends the signal as logind does: true before the system sleeps, false after it has resumed.
    static void announceSleep(QDBusConnection &connection, bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << start;
        QVERIFY(connection.send(signal));
    }

private slots:
    void initTestCase()
    {
        // Skipping here skips all tests of this class.
        const QString busPath = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (busPath.isEmpty())
            QSKIP("dbus-daemon is missing (scripts/setup-deps.sh installs it)");
        // Without forking, the daemon stays a child of this process and can be terminated at the
        // end. Its address is printed to standard output, from where it is read below.
        bus.start(
            busPath, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        QVERIFY(bus.waitForStarted());
        // Waits for a whole line, so the address is not cut off in the middle.
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        address = QString::fromUtf8(bus.readLine().trimmed());
        QVERIFY(!address.isEmpty());
    }

    void cleanupTestCase()
    {
        // Both named connections are closed before their bus goes away. After a skipped start the
        // process is not running and there is nothing to stop.
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    }

    void suspendAndResumeGiveSleepThenWakeup()
    {
        // Two names give two separate connections to the same bus, one for each role.
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("logind"));
        QVERIFY(service.isConnected());
        FakeLogind logind;
        // The object is registered before the service name, so whoever sees the name can already
        // call the object.
        QVERIFY(service.registerObject(
            QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.login1")));

        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
        QVERIFY(client.isConnected());
        LogindSystemWatch watch(client);
        // The inhibitor arrives only with the reply to the call, which FakeLogind can give once
        // the event loop runs inside wait().
        QSignalSpy held(&watch, &LogindSystemWatch::inhibitorChanged);
        QVERIFY(held.wait(5000));
        QVERIFY(watch.holdsInhibitor());
        QCOMPARE(logind.modes, QStringList { QStringLiteral("sleep:delay") });
        QCOMPARE(logind.readEnds.size(), 1);
        QVERIFY(!released(logind.readEnds.first()));

        // Collects both signals in one list, which shows their order as well as their number.
        QStringList order;
        connect(&watch, &SystemWatch::sleep, this, [&] {
            order << QStringLiteral("sleep");
            // The system must still be held while the program gets ready for sleep.
            QVERIFY(watch.holdsInhibitor());
        });
        connect(&watch, &SystemWatch::wakeup, this, [&] { order << QStringLiteral("wakeup"); });

        announceSleep(service, true);
        QTRY_COMPARE(order, QStringList { QStringLiteral("sleep") });
        // The inhibitor is let go as soon as the sleep handlers have returned; holding it longer
        // would only delay the suspend.
        QVERIFY(!watch.holdsInhibitor());
        QTRY_VERIFY(released(logind.readEnds.first()));

        announceSleep(service, false);
        QTRY_COMPARE(order, (QStringList { QStringLiteral("sleep"), QStringLiteral("wakeup") }));
        // After waking up the watch must take a new inhibitor, seen as a second pipe, or the next
        // suspend would not wait for the program.
        QTRY_VERIFY(watch.holdsInhibitor());
        QCOMPARE(logind.readEnds.size(), 2);
        // The connection stays open until cleanupTestCase(), but the fake logind lives only in
        // this function, so it is withdrawn first.
        service.unregisterService(QStringLiteral("org.freedesktop.login1"));
        service.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    }
};

class GlobalHotKeysTest : public QObject {
    Q_OBJECT

private slots:
    // Shortcuts and grabber live in a global instance and would leak into the next test. The
    // shortcuts are cleared while the grabber is still there to release their keys.
    void cleanup()
    {
        GlobalShortcutManager::instance()->clear();
        GlobalShortcutManager::instance()->hotKeys()->setKeyGrabber(nullptr);
    }

    // The modifier column holds X11 mask bits: Shift 1, Control 4, Alt 8 and Meta 64, so Ctrl+Alt
    // is 4 | 8 = 12. Letters are expected as the lower-case key symbol, 0x70 for P.
    void keysMapToX11Keys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<uint>("keySym");
        QTest::addColumn<uint>("modifiers");
        QTest::newRow("ctrl+alt+p") << QKeySequence(QStringLiteral("Ctrl+Alt+P")) << 0x70u << (4u | 8u);
        QTest::newRow("meta+f12") << QKeySequence(QStringLiteral("Meta+F12")) << 0xffc9u << 64u;
        QTest::newRow("comma") << QKeySequence(QStringLiteral("Ctrl+,")) << 0x2cu << 4u;
        QTest::newRow("period") << QKeySequence(QStringLiteral("Shift+.")) << 0x2eu << 1u;
        QTest::newRow("slash") << QKeySequence(QStringLiteral("Alt+/")) << 0x2fu << 8u;
        QTest::newRow("escape") << QKeySequence(QStringLiteral("Esc")) << 0xff1bu << 0u;
        // Only the first chord is mapped, so Ctrl+L has no influence on the result.
        QTest::newRow("two chords") << QKeySequence(QStringLiteral("Ctrl+K, Ctrl+L")) << 0x6bu << 4u;
        // A key unknown to X11 gives key symbol 0.
        QTest::newRow("no counterpart") << QKeySequence(Qt::Key_Direction_L) << 0u << 0u;
    }

    void keysMapToX11Keys()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(uint, keySym);
        QFETCH(uint, modifiers);
        const X11Key key = X11KeyGrabber::keyFor(keys[0]);
        QCOMPARE(key.keySym, keySym);
        QCOMPARE(uint(key.modifiers), modifiers);
    }

    // Without a grabber the hot key is registered but not grabbed, and activate() still reaches
    // the receiver. Programs on other platforms can therefore bind shortcuts without a special
    // case.
    void withoutX11ConnectingWorks()
    {
        Receiver receiver;
        const QKeySequence keys(QStringLiteral("Ctrl+Alt+P"));
        GlobalShortcutManager::instance()->connect(keys, &receiver, SLOT(hit()));
        QVERIFY(GlobalShortcutManager::instance()->hotKeys()->registeredHotKeys().contains(keys));
        QVERIFY(!GlobalShortcutManager::instance()->hotKeys()->isGrabbed(keys));
        GlobalShortcutManager::instance()->hotKeys()->activate(keys);
        QCOMPARE(receiver.hits, 1);
    }

    // A key stays registered as long as one receiver is left. Binding the same receiver twice
    // counts once, so a single disconnect is enough to remove it.
    void lastReceiverGoneReleasesTheKey()
    {
        Receiver first;
        Receiver second;
        const QKeySequence keys(QStringLiteral("Ctrl+Alt+Q"));
        GlobalShortcutManager *manager = GlobalShortcutManager::instance();
        manager->connect(keys, &first, SLOT(hit()));
        manager->connect(keys, &second, SLOT(hit()));
        // Bound again, as on every re-application of the shortcuts: still one call a press.
        manager->connect(keys, &second, SLOT(hit()));
        GlobalShortcutManager::instance()->hotKeys()->activate(keys);
        QCOMPARE(first.hits, 1);
        QCOMPARE(second.hits, 1);
        manager->disconnect(keys, &first, SLOT(hit()));
        QVERIFY(GlobalShortcutManager::instance()->hotKeys()->registeredHotKeys().contains(keys));
        manager->disconnect(keys, &second, SLOT(hit()));
        QVERIFY(!GlobalShortcutManager::instance()->hotKeys()->registeredHotKeys().contains(keys));
        // Activating a key that is no longer registered does nothing, so the count stays at 1.
        GlobalShortcutManager::instance()->hotKeys()->activate(keys);
        QCOMPARE(second.hits, 1);
    }

    void x11KeyPressFiresTheHotKey()
    {
        KivoraTest::XvfbServer server;
        const QString display = server.start();
        if (display.isEmpty())
            QSKIP("Xvfb is missing or did not start (scripts/setup-deps.sh installs it)");
        auto grabber = std::make_unique<X11KeyGrabber>(display);
        QVERIFY(grabber->isValid());
        // Ownership moves to the hot keys, and the local pointer is empty from here on.
        GlobalShortcutManager::instance()->hotKeys()->setKeyGrabber(std::move(grabber));

        // Another program holding the combination keeps it; the hot key exists but never fires.
        X11KeyGrabber otherProgram(display);
        // Must come before the shortcut is connected: X11 gives a combination to the first client
        // that grabs it, and this grabber has to be first.
        QVERIFY(otherProgram.grab(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_H)));
        Receiver taken;
        const QKeySequence takenKeys(QStringLiteral("Ctrl+Alt+H"));
        GlobalShortcutManager::instance()->connect(takenKeys, &taken, SLOT(hit()));
        QVERIFY(GlobalShortcutManager::instance()->hotKeys()->registeredHotKeys().contains(takenKeys));
        QVERIFY(!GlobalShortcutManager::instance()->hotKeys()->isGrabbed(takenKeys));

        Receiver receiver;
        Receiver comma;
        const QKeySequence keys(QStringLiteral("Ctrl+Alt+P"));
        GlobalShortcutManager::instance()->connect(keys, &receiver, SLOT(hit()));
        // Besides testing punctuation, this hot key serves as a marker further down.
        GlobalShortcutManager::instance()->connect(QKeySequence(QStringLiteral("Ctrl+,")), &comma, SLOT(hit()));
        QVERIFY(GlobalShortcutManager::instance()->hotKeys()->isGrabbed(keys));

        // A missing tool is found out here, at the first use; later failures of xdotool count as
        // errors.
        if (!KivoraTest::XvfbServer::xdotool(display, { QStringLiteral("key"), QStringLiteral("ctrl+alt+p") }))
            QSKIP("xdotool is missing (scripts/setup-deps.sh installs it)");
        QTRY_COMPARE(receiver.hits, 1);
        QVERIFY(KivoraTest::XvfbServer::xdotool(display, { QStringLiteral("key"), QStringLiteral("ctrl+comma") }));
        QTRY_COMPARE(comma.hits, 1);
        // Without its modifiers the key is not ours; the events arrive in order, so the
        // comma's hit shows that the bare key has been seen.
        QVERIFY(KivoraTest::XvfbServer::xdotool(display, { QStringLiteral("key"), QStringLiteral("p") }));
        QVERIFY(KivoraTest::XvfbServer::xdotool(display, { QStringLiteral("key"), QStringLiteral("ctrl+comma") }));
        QTRY_COMPARE(comma.hits, 2);
        QCOMPARE(receiver.hits, 1);

        // Clearing must also give the keys back to the X server, not just forget the receivers.
        GlobalShortcutManager::instance()->clear();
        QVERIFY(!GlobalShortcutManager::instance()->hotKeys()->isGrabbed(keys));
        Receiver other;
        GlobalShortcutManager::instance()->connect(QKeySequence(QStringLiteral("Ctrl+Alt+O")), &other, SLOT(hit()));
        // The old combination is pressed before the new one. Once Ctrl+Alt+O has arrived,
        // Ctrl+Alt+P would have arrived too, so the unchanged count proves its release without a
        // fixed delay.
        QVERIFY(KivoraTest::XvfbServer::xdotool(display, { QStringLiteral("key"), QStringLiteral("ctrl+alt+p") }));
        QVERIFY(KivoraTest::XvfbServer::xdotool(display, { QStringLiteral("key"), QStringLiteral("ctrl+alt+o") }));
        QTRY_COMPARE(other.hits, 1);
        QCOMPARE(receiver.hits, 1);
    }
};

KIVORA_TEST(IdleTest)
KIVORA_TEST(SystemWatchTest)
KIVORA_TEST(GlobalHotKeysTest)
#include "tst_desktopservices.moc"
