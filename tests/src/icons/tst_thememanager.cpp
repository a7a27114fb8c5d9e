/*
 * Runs the theme manager against two fake providers whose load results and late answers are
 * scripted by the tests. A fresh manager and two providers exist for each test; useProviders()
 * sets the results and registers both, loadAll() starts the run, and emitting themeChanged() or
 * currentLoadFailed() on a provider plays an answer that comes later. Signal spies and the fakes'
 * counters then show how the run ended. The last tests call the static path lookup directly and
 * leave the providers unused.
 */
#include "fakethemes.h"
#include "testdatadir.h"
#include "testimages.h"
#include "testregistry.h"
#include "testwait.h"

#include "kivthememanager.h"
#include "kivthememanager_p.h"
#include "programdirs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using KivoraTest::FakeThemeProvider;
using Result = KivThemeProvider::LoadRestult;

namespace {

// "themes" in the data folder, removed afterwards.
struct DataThemes {
    DataThemes()
        : dataDir(ProgramInfo::baseDir(ProgramInfo::DataDir))
        , path(dataDir + QStringLiteral("/themes"))
    {
    }
    // Runs on early returns too: a failing QVERIFY or QCOMPARE leaves the test function, and the
    // folder must not leak into the next test.
    ~DataThemes()
    {
        // removeRecursively() deletes links, not what they point to.
        QDir(path).removeRecursively();
    }
    // Must stay declared before path, which is built from it in the constructor.
    QString dataDir;
    QString path;
};

} // namespace

class ThemeManagerTest : public QObject {
    Q_OBJECT

private:
    QObject controller;
    std::unique_ptr<KivThemeManager> manager;
    // The test owns both fakes, not the manager: cleanup() deletes them, even after one was
    // unregistered.
    FakeThemeProvider *chatView = nullptr;
    FakeThemeProvider *groupChatView = nullptr;

    // Registers "groupchatview" first, the reverse of type order, so a manager that merely kept
    // the registration order would fail the order checks.
    void useProviders(Result chatResult, bool chatRequired, Result groupResult, bool groupRequired)
    {
        chatView->loadResult = chatResult;
        groupChatView->loadResult = groupResult;
        manager->registerProvider(groupChatView, groupRequired);
        manager->registerProvider(chatView, chatRequired);
    }

private slots:
    // Qt Test calls this once before the tests; if it fails, none of them run.
    void initTestCase() { QVERIFY(!testDataDir().isEmpty()); }

    void init()
    {
        manager = std::make_unique<KivThemeManager>();
        chatView = new FakeThemeProvider("chatview", &controller);
        groupChatView = new FakeThemeProvider("groupchatview", &controller);
    }

    void cleanup()
    {
        // The manager goes first, while the providers it may still have registered are alive.
        manager.reset();
        delete chatView;
        delete groupChatView;
    }

    void withoutProvidersLoadingSucceedsAtOnce()
    {
        QSignalSpy succeeded(manager.get(), &KivThemeManager::currentLoadSuccess);
        QSignalSpy failed(manager.get(), &KivThemeManager::currentLoadFailed);
        QCOMPARE(manager->loadAll(), 1);
        QVERIFY(manager->providers().isEmpty());
        // Gives a late signal time to arrive. With nothing to load, the return value is the whole
        // answer, so neither signal may follow; counts can't be negative, so a sum of 0 clears
        // both.
        KivoraTest::expectNothingFor(50);
        QCOMPARE(succeeded.count() + failed.count(), 0);
    }

    void providersAreAskedInTypeOrder()
    {
        useProviders(KivThemeProvider::LoadSuccess, true, KivThemeProvider::LoadSuccess, true);
        QCOMPARE(manager->providers(), QList<KivThemeProvider *>({ chatView, groupChatView }));
        QCOMPARE(manager->provider(QStringLiteral("groupchatview")), groupChatView);
        QVERIFY(!manager->provider(QStringLiteral("other")));
        QSignalSpy succeeded(manager.get(), &KivThemeManager::currentLoadSuccess);
        QCOMPARE(manager->loadAll(), int(KivThemeProvider::LoadSuccess));
        QCOMPARE(chatView->loadCount, 1);
        QCOMPARE(groupChatView->loadCount, 1);
        // Both providers answered inside loadAll(), so the result is only returned; the signal is
        // for runs that end later.
        QCOMPARE(succeeded.count(), 0);
    }

    void requiredFailureAtOnceStopsTheRun()
    {
        useProviders(KivThemeProvider::LoadFailure, true, KivThemeProvider::LoadSuccess, true);
        QCOMPARE(manager->loadAll(), int(KivThemeProvider::LoadFailure));
        QCOMPARE(manager->failedType(), QStringLiteral("chatview"));
        // "chatview" comes first in type order, and its failure ends the run before
        // "groupchatview" is asked.
        QCOMPARE(groupChatView->loadCount, 0);
    }

    void runEndsWhenTheLastProviderFinishes()
    {
        useProviders(KivThemeProvider::LoadInProgress, true, KivThemeProvider::LoadInProgress, true);
        QSignalSpy succeeded(manager.get(), &KivThemeManager::currentLoadSuccess);
        QSignalSpy failed(manager.get(), &KivThemeManager::currentLoadFailed);
        QCOMPARE(manager->loadAll(), int(KivThemeProvider::LoadInProgress));
        // Two providers are pending. The first answer leaves one, and the repeated one must leave
        // it at one; plain counting down would reach zero and report success too early.
        emit chatView->themeChanged();
        emit chatView->themeChanged(); // a second answer of the same provider is not the other's
        QCOMPARE(succeeded.count(), 0);
        emit groupChatView->themeChanged();
        QCOMPARE(succeeded.count(), 1);
        // The run is over: later theme changes are not the manager's business.
        emit groupChatView->themeChanged();
        // Even a required provider's failure leaves failedType() empty once the run has ended.
        emit chatView->currentLoadFailed();
        QCOMPARE(succeeded.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(manager->failedType().isEmpty());
    }

    void requiredFailureLaterCancelsTheOthers()
    {
        useProviders(KivThemeProvider::LoadInProgress, true, KivThemeProvider::LoadInProgress, true);
        QSignalSpy succeeded(manager.get(), &KivThemeManager::currentLoadSuccess);
        QSignalSpy failed(manager.get(), &KivThemeManager::currentLoadFailed);
        QCOMPARE(manager->loadAll(), int(KivThemeProvider::LoadInProgress));
        emit groupChatView->currentLoadFailed();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(manager->failedType(), QStringLiteral("groupchatview"));
        // The cancel reaches every provider of the run, including the one that just failed.
        QCOMPARE(chatView->cancelCount, 1);
        QCOMPARE(groupChatView->cancelCount, 1);
        // Late answers of a cancelled run change nothing: no second failure, no success, and the
        // first failed type stays.
        emit chatView->themeChanged();
        emit chatView->currentLoadFailed();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(succeeded.count(), 0);
        QCOMPARE(manager->failedType(), QStringLiteral("groupchatview"));
    }

    void optionalProviderFailingDoesNotHoldTheRun_data()
    {
        // The enum travels as int, which needs no metatype registration; the test casts it back to
        // Result.
        QTest::addColumn<int>("optionalResult");
        QTest::addColumn<bool>("failsLater");
        QTest::newRow("fails at once") << int(KivThemeProvider::LoadFailure) << false;
        QTest::newRow("fails later") << int(KivThemeProvider::LoadInProgress) << true;
    }

    void optionalProviderFailingDoesNotHoldTheRun()
    {
        QFETCH(int, optionalResult);
        QFETCH(bool, failsLater);
        useProviders(Result(optionalResult), false, KivThemeProvider::LoadSuccess, true);
        QSignalSpy succeeded(manager.get(), &KivThemeManager::currentLoadSuccess);
        QSignalSpy failed(manager.get(), &KivThemeManager::currentLoadFailed);
        const int result = manager->loadAll();
        if (failsLater) {
            QCOMPARE(result, int(KivThemeProvider::LoadInProgress));
            // "groupchatview" has already succeeded, so this was the last pending answer. As the
            // provider is optional, its failure completes the run with success.
            emit chatView->currentLoadFailed();
            QCOMPARE(succeeded.count(), 1);
        } else {
            QCOMPARE(result, int(KivThemeProvider::LoadSuccess));
        }
        QCOMPARE(failed.count(), 0);
        QVERIFY(manager->failedType().isEmpty());
        QCOMPARE(groupChatView->loadCount, 1);
    }

    void failureAtOnceEndsTheProvidersAlreadyWaiting()
    {
        // "chatview" waits, then "groupchatview" fails at once: the run has failed, so
        // the waiting provider is stopped and its answer brings no success afterwards.
        useProviders(KivThemeProvider::LoadInProgress, true, KivThemeProvider::LoadFailure, true);
        QSignalSpy succeeded(manager.get(), &KivThemeManager::currentLoadSuccess);
        QSignalSpy failed(manager.get(), &KivThemeManager::currentLoadFailed);
        QCOMPARE(manager->loadAll(), int(KivThemeProvider::LoadFailure));
        QCOMPARE(manager->failedType(), QStringLiteral("groupchatview"));
        QCOMPARE(chatView->cancelCount, 1);
        emit chatView->themeChanged();
        QCOMPARE(succeeded.count(), 0);
        // The failure was already returned by loadAll(), so it isn't signalled as well.
        QCOMPARE(failed.count(), 0);
    }

    void queuedAnswersFromOtherThreadsFinishTheRun()
    {
        useProviders(KivThemeProvider::LoadInProgress, true, KivThemeProvider::LoadSuccess, true);
        QSignalSpy succeeded(manager.get(), &KivThemeManager::currentLoadSuccess);
        QCOMPARE(manager->loadAll(), int(KivThemeProvider::LoadInProgress));
        // The signal is emitted outside the manager's thread, so its handling is queued there.
        // wait() blocks without running the event loop; QTRY_COMPARE then spins it until the
        // answer is delivered.
        std::unique_ptr<QThread> worker(QThread::create([this]() { emit chatView->themeChanged(); }));
        worker->start();
        QVERIFY(worker->wait(5000));
        QTRY_COMPARE(succeeded.count(), 1);
    }

    void unregisteringUnloadsAndHandsTheProviderBack()
    {
        useProviders(KivThemeProvider::LoadSuccess, true, KivThemeProvider::LoadSuccess, true);
        QCOMPARE(manager->unregisterProvider(QStringLiteral("chatview")), chatView);
        QCOMPARE(chatView->unloadCount, 1);
        // A type that is no longer registered gives null.
        QVERIFY(!manager->unregisterProvider(QStringLiteral("chatview")));
        QCOMPARE(manager->providers(), QList<KivThemeProvider *>({ groupChatView }));
    }

    void themePathPrefersTheBuiltInThemes()
    {
        const DataThemes dataThemesFolder;
        const QString &dataThemes = dataThemesFolder.path;
        // This name exists in both places, and the resource path must win; "user" exists only in
        // the data folder, so the lookup falls through to it.
        QVERIFY(KivoraTest::writeFile(dataThemes + QStringLiteral("/chatview/builtin/index.html"), "user"));
        QVERIFY(KivoraTest::writeFile(dataThemes + QStringLiteral("/chatview/user/index.html"), "user"));
        QCOMPARE(KivThemeManager::Private::themePath(QStringLiteral("chatview/builtin")),
            QStringLiteral(":/themes/chatview/builtin"));
        QCOMPARE(KivThemeManager::Private::themePath(QStringLiteral("chatview/user/index.html")),
            dataThemes + QStringLiteral("/chatview/user/index.html"));
    }

    void themePathSkipsTheWorkingDirectory()
    {
        QTemporaryDir work;
        QVERIFY(KivoraTest::writeFile(work.filePath(QStringLiteral("themes/chatview/planted/index.html")), "x"));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        // Has to be set before the call; the test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "KivThemeManager::Private::themePath(\"chatview/planted\"): not found");
        const QString found = KivThemeManager::Private::themePath(QStringLiteral("chatview/planted"));
        // Restored before the check, since a failing QVERIFY would return with the process still
        // in the temporary folder.
        QDir::setCurrent(before);
        QVERIFY(found.isEmpty());
    }

    void themePathRefusesNamesLeavingTheThemes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../iconsets";
        // "chatview/.." cancels out and the second ".." climbs above the themes, so this equals
        // the row before.
        QTest::newRow("parent inside") << "chatview/../../iconsets";
        QTest::newRow("absolute") << "/etc";
        QTest::newRow("resource") << ":/iconsets";
        QTest::newRow("empty") << "";
    }

    void themePathRefusesNamesLeavingTheThemes()
    {
        QFETCH(QString, name);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^KivThemeManager::Private::themePath")));
        QVERIFY(KivThemeManager::Private::themePath(name).isEmpty());
    }

    void themePathRefusesLinksOutOfTheThemes()
    {
        const DataThemes dataThemesFolder;
        const QString &dataThemes = dataThemesFolder.path;
        // QFile::link() doesn't create missing parent folders.
        QVERIFY(QDir().mkpath(dataThemes + QStringLiteral("/chatview")));
        // The name itself stays inside the themes and its target exists, so only resolving the
        // link shows that it leads out.
        QVERIFY(QFile::link(QDir::tempPath(), dataThemes + QStringLiteral("/chatview/escape")));
        QTest::ignoreMessage(QtWarningMsg, "KivThemeManager::Private::themePath(\"chatview/escape\"): not found");
        QVERIFY(KivThemeManager::Private::themePath(QStringLiteral("chatview/escape")).isEmpty());
    }
};

// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs it after
// the class definition.
KIVORA_TEST(ThemeManagerTest)
#include "tst_thememanager.moc"
