/*
 * Tests ProcessQuit, which turns termination signals into one Qt signal. The cases cover creation
 * from several threads, repeated signals and the return of the former signal handlers. Each one
 * ends by releasing the instance, so the next starts with a new object.
 */
#include "processquit.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <csignal>

using namespace XMPP;

class ProcessQuitTest : public QObject {
    Q_OBJECT

private slots:
    void instanceIsCreatedOnceAcrossThreads()
    {
        ProcessQuit *fromThreads[2] = { nullptr, nullptr };
        QThread *a = QThread::create([&]() { fromThreads[0] = ProcessQuit::instance(); });
        QThread *b = QThread::create([&]() { fromThreads[1] = ProcessQuit::instance(); });
        a->start();
        b->start();
        // The main thread is blocked here, so instance() has to finish in the workers without help
        // from the main event loop.
        QVERIFY(a->wait(3000));
        QVERIFY(b->wait(3000));
        delete a;
        delete b;
        QVERIFY(fromThreads[0]);
        QCOMPARE(fromThreads[0], fromThreads[1]);
        QCOMPARE(ProcessQuit::instance(), fromThreads[0]);
        // The object belongs to the main thread even though a worker asked for it first.
        QCOMPARE(ProcessQuit::instance()->thread(), QThread::currentThread());
        ProcessQuit::releaseInstance();
    }

    void repeatedSignalsGiveOneQuit()
    {
        ProcessQuit *quit = ProcessQuit::instance();
        QSignalSpy spy(quit, &ProcessQuit::quit);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        // Two different signals raised back to back still give one quit.
        QTRY_COMPARE(spy.count(), 1);
        ::raise(SIGINT);
        // The count is already 1, so a wait for that value would return at once; letting time pass
        // is what would expose a second quit.
        KivoraTest::expectNothingFor(50);
        QCOMPARE(spy.count(), 1);
        ProcessQuit::releaseInstance();
    }

    void teardownRestoresPreviousHandlers()
    {
        struct sigaction before = {};
        // A null new action only reads the current handler and changes nothing.
        sigaction(SIGTERM, nullptr, &before);
        ProcessQuit::instance();
        struct sigaction during = {};
        sigaction(SIGTERM, nullptr, &during);
        QVERIFY(during.sa_handler != before.sa_handler);
        ProcessQuit::releaseInstance();
        struct sigaction after = {};
        sigaction(SIGTERM, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
        // A second release is harmless.
        ProcessQuit::releaseInstance();
    }
};

KIVORA_TEST(ProcessQuitTest)

#include "tst_processquit.moc"
