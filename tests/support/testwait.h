#pragma once

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QByteArray>
#include <QtCore/QEventLoop>
#include <QtCore/QIODevice>
#include <QtCore/QTimer>
#include <QtTest/QTest>

namespace KivoraTest {

// Time in the tests: a test waits for what it expects to happen with QTRY_*,
// QSignalSpy::wait or QTest::qWaitFor, which return as soon as it happened. Only a
// check that something does NOT happen needs a fixed window, and it goes through
// expectNothingFor(): the timers under test are set short (setters on the classes), so
// the window stays short too.
constexpr int longestQuietWindowMs = 300;

// How many times slower than the plain build the code under test runs: 3 in the
// sanitizer build. A guard against a stalled event loop scales its limit by it; waits
// need no scaling, as they end when what they wait for happens.
inline int slowdown()
{
    const int factor = qEnvironmentVariableIntValue("KIVORA_TEST_SLOWDOWN");
    return factor > 1 ? factor : 1;
}

// Like QTest::qWaitFor, without its 10 ms naps between passes of the event loop: the
// predicate is checked whenever the loop has nothing left to do, so a login against a
// real server, a few dozen passes, doesn't pay a nap for each.
template<typename Predicate> [[nodiscard]] bool waitUntil(Predicate done, int timeoutMs = 5000)
{
    if (done())
        return true;
    QEventLoop loop;
    // A predicate that runs the event loop itself (a web page's script call) would be
    // checked again from inside its own call.
    bool checking = false;
    const auto check = [&]() {
        if (checking)
            return;
        checking = true;
        if (done())
            loop.quit();
        checking = false;
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    // Also now and then, for a loop that is never idle.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, check);
    tick.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Runs the event loop for ms milliseconds; the caller then checks that nothing happened.
inline void expectNothingFor(int ms)
{
    if (ms > longestQuietWindowMs)
        qFatal("expectNothingFor(%d): make the timer under test shorter instead", ms);
    QTest::qWait(ms);
}

// A scripted peer's read: exactly count bytes from device, waiting up to timeoutMs. When
// they don't come, the test fails here, naming how many came.
inline QByteArray readExactly(QIODevice *device, int count, int timeoutMs = 5000)
{
    QByteArray got;
    const bool came = waitUntil(
        [&]() {
            got += device->read(count - got.size());
            return got.size() >= count;
        },
        timeoutMs);
    if (!came) {
        const QByteArray message = "the peer expected " + QByteArray::number(count) + " bytes, got "
            + QByteArray::number(got.size()) + ": " + got.toHex();
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    }
    return got;
}

// A scripted peer's read up to and with end (an HTTP head, say), failing the test like
// readExactly() when end doesn't come.
inline QByteArray readThrough(QIODevice *device, const QByteArray &end, int timeoutMs = 5000)
{
    QByteArray got;
    const bool came = waitUntil(
        [&]() {
            while (!got.endsWith(end) && device->bytesAvailable() > 0)
                got += device->read(1);
            return got.endsWith(end);
        },
        timeoutMs);
    if (!came) {
        const QByteArray message = "the peer waited for " + end.toHex() + ", got " + got.toHex();
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    }
    return got;
}

} // namespace KivoraTest
