/*
 * Drives the Themes preferences page with real theme providers behind a local web server and reads
 * the outcome from KivOptions and from the providers. Server, theme manager and providers are
 * built once and shared, while the page's window is opened by the tests that need it and deleted
 * in cleanup, which also puts both providers back on the fallback theme. Themes load
 * asynchronously, so a message handler watches the log for a theme that is broken on purpose, and
 * its failure tells the tests that a list is complete. Throughout, tab 0 stands for chats and tab
 * 1 for group chats.
 */
#include "testregistry.h"

#include "chatviewcon.h"
#include "chatviewthemeprovider.h"
#include "kivoptions.h"
#include "kivthememanager.h"
#include "kivthememodel.h"
#include "metaoptionstab.h"
#include "optionsdlgbase.h"
#include "optionsdlghost.h"
#include "optionstabappearancethemes.h"
#include "pagewalker.h"
#include "testdatadir.h"
#include "testoptionshost.h"
#include "testwait.h"
#include "webserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTreeView>

namespace {

// The theme both providers are expected to run after loadAll, and the one cleanup returns to. Its
// title in the list is "New Classic".
const QString fallbackId = QStringLiteral("kiv/new_classic");
// The themes the program delivers, as the list sorts their titles.
const QStringList deliveredTitles = { QStringLiteral("Bubble"), QStringLiteral("Classic"),
    QStringLiteral("New Classic"), QStringLiteral("Stylized Classic"), QStringLiteral("Velvetin Classic") };

// Set by the message handler and cleared by init. A test that loads a second list clears it again,
// or the first list's failure would count for both.
bool brokenThemeAnswered = false;
// Counts the failures where a flag is not enough: the whole-window test has to see one for each of
// the two theme tabs.
int brokenThemeAnswers = 0;
// The same sign for the theme that pickWithoutCurrentRowIsAChange breaks while it is in use.
bool flakyThemeAnswered = false;
QtMessageHandler previousHandler = nullptr;

// The theme list reports each theme's load; the broken theme's failure is the sign that
// every theme has had its turn.
void watchThemeLoads(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Depends on the exact wording of the log line. If that wording changes, the waits on this
    // flag run into their timeouts.
    if (message.contains(QLatin1String("kiv/Kivora_Broken theme loading status: failure"))) {
        brokenThemeAnswered = true;
        ++brokenThemeAnswers;
    }
    if (message.contains(QLatin1String("kiv/Kivora_Flaky theme loading status: failure")))
        flakyThemeAnswered = true;
    // Messages are passed on, so they still appear in the test output and still reach the handler
    // that was there before.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Creates missing directories and truncates an existing file, so a theme's script can be replaced
// while the test runs. A failed or short write aborts the run, since later results would mean
// nothing.
void writeDataFile(const QString &relativePath, const QByteArray &data)
{
    const QString path = testDataDir() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("Cannot write %s", qPrintable(path));
}

} // namespace

// The Themes page over the web build's two chat-view providers and the delivered themes,
// plus one theme of the user's own whose script fails, driven through its widgets.
class ThemesPageTest : public QObject {
    Q_OBJECT

    QObject *controller = nullptr;
    TestOptionsHost host;
    // Guarded, so cleanup can delete it whether or not the test opened a window, and
    // cleanupTestCase can do so once more.
    QPointer<OptionsDlgBase> window;

    KivThemeProvider *provider(int tab) const
    {
        return host.themes->provider(tab == 0 ? QStringLiteral("chatview") : QStringLiteral("groupchatview"));
    }

    // Gives the key of the theme id; the style is stored under the same key with "-style" added,
    // such as "options.ui.chat.theme-style".
    static QString optionKey(int tab)
    {
        return tab == 0 ? QStringLiteral("options.ui.chat.theme") : QStringLiteral("options.ui.muc.theme");
    }

    static QString option(const QString &key) { return KivOptions::instance()->getOption(key).toString(); }

    // The check macros return from the function they stand in. A failure here marks the test as
    // failed and leaves this helper, not the test function that called it.
    void openPage()
    {
        window = new OptionsDlgBase(&host);
        window->setPages({ new OptionsTabAppearanceThemes(window) });
        window->resize(560, 420);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openTab(QStringLiteral("themes"));
        QCOMPARE(window->currentPageId(), QByteArray("themes"));
    }

    OptionsTabWidget *tabs() const { return window->findChild<OptionsTabWidget *>(); }

    // Clicks the tab itself instead of setting the index, so that the page goes through what a
    // user's click sets off.
    void showTab(int tab)
    {
        QTabBar *bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        QCOMPARE(tabs()->currentIndex(), tab);
    }

    // Both tabs contain widgets with the same object names, so the search starts at the tab's own
    // widget and not at the window.
    QTreeView *view(int tab) const { return tabs()->widget(tab)->findChild<QTreeView *>(QStringLiteral("themeView")); }
    QComboBox *styles(int tab) const
    {
        return tabs()->widget(tab)->findChild<QComboBox *>(QStringLiteral("cmb_style"));
    }

    static QStringList titles(const QTreeView *list)
    {
        QStringList result;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            result << list->model()->index(row, 0).data().toString();
        return result;
    }

    // Every theme has answered and the provider's current one is the list's current row.
    static bool waitForThemes(const QTreeView *list)
    {
        // The broken theme gets no row, so a finished list has as many rows as there are delivered
        // titles. The current row is awaited too, as it may be set after the rows arrive. The
        // result is false after 60 seconds. The flag has to be cleared before the list starts to
        // load, or an earlier failure satisfies it.
        return KivoraTest::waitUntil(
            [list] {
                return brokenThemeAnswered && list->model()->rowCount() == deliveredTitles.size()
                    && list->currentIndex().isValid();
            },
            60000);
    }

    // Apply must be enabled before the click and disabled after it, which shows that the window
    // took the change and is clean again.
    void clickApply()
    {
        QPushButton *apply = window->applyButton();
        QVERIFY(apply->isEnabled());
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(!apply->isEnabled());
    }

private slots:
    void initTestCase()
    {
        // A theme of the user's own whose script throws: it gets no row, the others stay usable.
        writeDataFile(
            QStringLiteral("themes/chatview/kiv/Kivora_Broken/index.html"), "<html><body><p>Kivora</p></body></html>");
        writeDataFile(QStringLiteral("themes/chatview/kiv/Kivora_Broken/load.js"),
            "throw new Error('broken on purpose for example.org');");
        // Installed before the providers exist, so no theme's load report is missed.
        previousHandler = qInstallMessageHandler(watchThemeLoads);

        // Parent of the server and the theme manager; deleting it in cleanupTestCase takes them
        // down together.
        controller = new QObject;
        auto *server = new WebServer(controller);
        QVERIFY2(server->isListening(), qPrintable(server->listenError()));
        ChatViewCon::init(controller, server);
        host.themes = new KivThemeManager(controller);
        ChatViewThemeProvider::createProviders(controller, host.themes);
        for (int tab = 0; tab < 2; ++tab)
            static_cast<ChatViewThemeProvider *>(provider(tab))->setLoadTimeout(30000);
        // The spy is connected before loading starts, so a signal sent during loadAll is recorded
        // as well.
        QSignalSpy loaded(host.themes, &KivThemeManager::currentLoadSuccess);
        const int result = host.themes->loadAll();
        // Loading may finish inside the call or go on in the background. The signal is awaited in
        // the second case; otherwise the result itself has to be success.
        if (result == KivThemeProvider::LoadInProgress)
            QVERIFY(loaded.wait(60000));
        else
            QCOMPARE(result, int(KivThemeProvider::LoadSuccess));
        QCOMPARE(provider(0)->current().id(), fallbackId);
        QCOMPARE(provider(1)->current().id(), fallbackId);
    }

    void cleanupTestCase()
    {
        // The window goes before the controller because its page works on the theme manager that
        // the controller owns.
        delete window;
        delete controller;
        // The themes hand their pages to deleteLater: gone before the engine's profile goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Put back last, so that messages logged while things are being deleted still pass through
        // the watcher.
        qInstallMessageHandler(previousHandler);
    }

    // Runs before each test function and each data row. Loads of an earlier window may have left
    // the flags set, and waitForThemes would then return too early.
    void init()
    {
        brokenThemeAnswered = false;
        flakyThemeAnswered = false;
    }

    void cleanup()
    {
        delete window;
        // Back to the delivered default for the next test, waiting for the reload.
        for (int tab = 0; tab < 2; ++tab) {
            KivThemeProvider *themes = provider(tab);
            // Setting the theme that is already current sends no themeChanged, as
            // untouchedPageWritesNothing shows, so waiting for it would use up the whole timeout.
            if (themes->current().id() == fallbackId && themes->current().style().isEmpty())
                continue;
            QSignalSpy changed(themes, &KivThemeProvider::themeChanged);
            themes->setCurrentTheme(fallbackId, QString());
            QVERIFY(changed.wait(60000));
        }
    }

    // Applies the page twice without a user's change, once before the themes have loaded and once
    // after. Neither may write an option or reload a theme.
    void untouchedPageWritesNothing()
    {
        // The spies are in place before the page opens, so a write made while it is being set up
        // would be counted too.
        QSignalSpy written(KivOptions::instance(), &OptionsTree::optionChanged);
        QSignalSpy chatReloaded(provider(0), &KivThemeProvider::themeChanged);
        QSignalSpy groupChatReloaded(provider(1), &KivThemeProvider::themeChanged);
        openPage();
        OptionsTab *page = window->pages().constFirst();
        QCOMPARE(tabs()->count(), 2);
        QCOMPARE(tabs()->tabText(0), QStringLiteral("Chat Message Style"));
        QCOMPARE(tabs()->tabText(1), QStringLiteral("Groupchat Message Style"));
        QCOMPARE(tabs()->tabToolTip(1), QStringLiteral("Configure your groupchat theme here"));

        // The themes start loading once the event loop runs: nothing is current yet, and
        // applying now writes nothing.
        QCOMPARE(view(0)->model()->rowCount(), 0);
        // Calls the page directly, since the window's Apply button is not enabled without a
        // change.
        page->applyOptions();
        QCOMPARE(written.size(), 0);

        QVERIFY(waitForThemes(view(0)));
        QCOMPARE(titles(view(0)), deliveredTitles);
        QCOMPARE(view(0)->currentIndex().data().toString(), QStringLiteral("New Classic"));
        // The current theme has no styles.
        QCOMPARE(styles(0)->count(), 0);
        // Selecting the current theme by itself is no change of the user's.
        QVERIFY(!window->isDirty());

        // The second tab loads a list of its own; the flag still holds the answer from the first.
        brokenThemeAnswered = false;
        showTab(1);
        QVERIFY(waitForThemes(view(1)));
        QCOMPARE(view(1)->currentIndex().data().toString(), QStringLiteral("New Classic"));
        QVERIFY(!window->isDirty());

        // What Apply does: the providers get their current theme and style again.
        page->applyOptions();
        QCOMPARE(written.size(), 0);
        QCOMPARE(option(optionKey(0)), fallbackId);
        QCOMPARE(option(optionKey(1)), fallbackId);
        // A reload would be reported later from the event loop, so some quiet time has to pass
        // before a count of zero means anything.
        KivoraTest::expectNothingFor(KivoraTest::longestQuietWindowMs);
        QCOMPARE(chatReloaded.size(), 0);
        QCOMPARE(groupChatReloaded.size(), 0);
    }

    // An empty pickedStyle leaves the style that the list gives for the theme, and storedStyle is
    // what must end up in the options. In the second row nothing is picked for Bubble, and "Light"
    // is expected to be stored.
    void choosingAThemeWritesItsKeys_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("styleList");
        QTest::addColumn<QString>("pickedStyle");
        QTest::addColumn<QString>("storedStyle");
        // In the order the combo box shows them, with Light first, so one press of the Down key
        // leads to Dark.
        const QStringList bubbleStyles = { QStringLiteral("Light"), QStringLiteral("Dark") };
        QTest::newRow("chat, another style") << 0 << "Bubble"
                                             << "kiv/bubble" << bubbleStyles << "Dark"
                                             << "Dark";
        QTest::newRow("group chat, the theme's own style") << 1 << "Bubble"
                                                           << "kiv/bubble" << bubbleStyles << ""
                                                           << "Light";
        QTest::newRow("chat, theme without styles") << 0 << "Classic"
                                                    << "kiv/classic" << QStringList() << ""
                                                    << "";
        QTest::newRow("group chat, theme without styles") << 1 << "Velvetin Classic"
                                                          << "kiv/Velvetin_Classic" << QStringList() << ""
                                                          << "";
    }

    // Follows one choice through the page: click a theme, perhaps change its style, apply, then
    // check the stored options and at last the provider.
    void choosingAThemeWritesItsKeys()
    {
        QFETCH(int, tab);
        QFETCH(QString, title);
        QFETCH(QString, id);
        QFETCH(QStringList, styleList);
        QFETCH(QString, pickedStyle);
        QFETCH(QString, storedStyle);
        openPage();
        // The first tab is already in front when the page opens; the other one has to be shown
        // before its list can be waited for.
        if (tab != 0)
            showTab(tab);
        QTreeView *list = view(tab);
        QVERIFY(waitForThemes(list));
        QVERIFY(!window->isDirty());

        // A title that is not in the list gives row -1 and so an invalid index, which the next
        // check catches.
        const QModelIndex row = list->model()->index(int(titles(list).indexOf(title)), 0);
        QVERIFY(row.isValid());
        QCOMPARE(row.data(KivThemeModel::IdRole).toString(), id);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        QCOMPARE(list->currentIndex(), row);
        QVERIFY(window->isDirty());

        // The chosen theme's styles, with the one the list gives for it selected.
        QComboBox *combo = styles(tab);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        QCOMPARE(shown, styleList);
        QCOMPARE(combo->currentText(), row.data(KivThemeModel::StyleRole).toString());
        if (!pickedStyle.isEmpty()) {
            combo->setFocus();
            // The number of presses is limited by the number of styles, so a missing style ends
            // the loop and fails the comparison below instead of hanging.
            for (int i = 0; i < combo->count() && combo->currentText() != pickedStyle; ++i)
                QTest::keyClick(combo, Qt::Key_Down);
            QCOMPARE(combo->currentText(), pickedStyle);
        }
        // True for the first data row alone, so one picture is written, with the style box filled.
        if (tab == 0 && !styleList.isEmpty()) {
            QVERIFY(window->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/options-themes.png")));
        }

        KivThemeProvider *themes = provider(tab);
        // Created before Apply is clicked, so the reload cannot slip past it.
        QSignalSpy reloaded(themes, &KivThemeProvider::themeChanged);
        clickApply();
        QCOMPARE(option(optionKey(tab)), id);
        QCOMPARE(option(optionKey(tab) + QLatin1String("-style")), storedStyle);
        // The other provider keeps its theme.
        QCOMPARE(option(optionKey(1 - tab)), fallbackId);
        // Apply writes the options at once, but the provider changes over when the new theme has
        // loaded. Its id and style are therefore read after the signal.
        QVERIFY(reloaded.wait(60000));
        QCOMPARE(themes->current().id(), id);
        QCOMPARE(themes->current().style(), storedStyle);
    }

    // Keeps the selected theme and changes nothing but its style, which must be enough to make the
    // window dirty and to reload the provider.
    void choosingAStyleAloneIsAChange()
    {
        KivThemeProvider *themes = provider(0);
        // One spy serves both reloads: wait() looks for a further signal after it is called, so
        // the one from the preparation does not satisfy the later wait.
        QSignalSpy reloaded(themes, &KivThemeProvider::themeChanged);
        // The provider is moved to Bubble before the page opens, so the page starts with Bubble
        // and Light as its unchanged state.
        themes->setCurrentTheme(QStringLiteral("kiv/bubble"), QStringLiteral("Light"));
        QVERIFY(reloaded.wait(60000));
        openPage();
        QVERIFY(waitForThemes(view(0)));
        QCOMPARE(view(0)->currentIndex().data().toString(), QStringLiteral("Bubble"));
        QComboBox *combo = styles(0);
        QCOMPARE(combo->currentText(), QStringLiteral("Light"));
        QVERIFY(!window->isDirty());

        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(combo->currentText(), QStringLiteral("Dark"));
        QVERIFY(window->isDirty());
        clickApply();
        QCOMPARE(option(QStringLiteral("options.ui.chat.theme")), QStringLiteral("kiv/bubble"));
        QCOMPARE(option(QStringLiteral("options.ui.chat.theme-style")), QStringLiteral("Dark"));
        QVERIFY(reloaded.wait(60000));
        QCOMPARE(themes->current().style(), QStringLiteral("Dark"));
    }

    void pickWithoutCurrentRowIsAChange()
    {
        // The chat provider runs a theme of the user's own whose files then break: the list
        // has no row for the current theme, so nothing is selected for the user.
        const QString flaky = QStringLiteral("themes/chatview/kiv/Kivora_Flaky/");
        writeDataFile(flaky + QStringLiteral("index.html"), "<html><body><p>Kivora</p></body></html>");
        // A working script at first: the theme has to load so that the provider can make it
        // current.
        writeDataFile(flaky + QStringLiteral("load.js"), "srvLoader.setMetaData({ name: 'Kivora Flaky' });");
        KivThemeProvider *themes = provider(0);
        QSignalSpy reloaded(themes, &KivThemeProvider::themeChanged);
        themes->setCurrentTheme(QStringLiteral("kiv/Kivora_Flaky"), QString());
        QVERIFY(reloaded.wait(60000));
        // The provider goes on with the theme it has loaded, while the list loads the files afresh
        // and fails on the new script.
        writeDataFile(flaky + QStringLiteral("load.js"), "throw new Error('changed on disk');");

        openPage();
        QTreeView *list = view(0);
        // waitForThemes would not do here, because it also wants a current row, and this test
        // needs there to be none.
        QVERIFY(KivoraTest::waitUntil(
            [list] { return brokenThemeAnswered && list->model()->rowCount() == deliveredTitles.size(); }, 60000));
        // The flaky theme answers in its own time; its failure leaves it out as well.
        QVERIFY(KivoraTest::waitUntil([] { return flakyThemeAnswered; }, 60000));
        QCOMPARE(titles(list), deliveredTitles);
        // Without a current row the page shows no styles and stays clean, so the click below is
        // the first change.
        QVERIFY(!list->currentIndex().isValid());
        QCOMPARE(styles(0)->count(), 0);
        QVERIFY(!window->isDirty());

        // An index into the delivered titles can serve as a row number, because the list was just
        // found equal to them.
        const QModelIndex bubble = list->model()->index(int(deliveredTitles.indexOf(QStringLiteral("Bubble"))), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(bubble).center());
        QCOMPARE(list->currentIndex(), bubble);
        QVERIFY(window->isDirty());
        clickApply();
        QCOMPARE(option(QStringLiteral("options.ui.chat.theme")), QStringLiteral("kiv/bubble"));
        QVERIFY(reloaded.wait(60000));
        // Removed after the provider has changed over to Bubble, so the lists of later tests do
        // not find the theme again.
        QDir(testDataDir() + QLatin1Char('/') + flaky).removeRecursively();
    }

    // The page selects the current theme when its row arrives. That must not override a row the
    // user has picked in the meantime.
    void lateCurrentRowKeepsTheUsersPick()
    {
        openPage();
        QTreeView *list = view(0);
        QVERIFY(waitForThemes(list));
        const QModelIndex current = list->currentIndex();
        QCOMPARE(current.data().toString(), QStringLiteral("New Classic"));
        const QModelIndex classic = list->model()->index(int(deliveredTitles.indexOf(QStringLiteral("Classic"))), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(classic).center());
        QCOMPARE(list->currentIndex(), classic);

        // The current theme's row reported once more, as when it arrives after the pick.
        auto *themesPage = static_cast<OptionsTabAppearanceThemes *>(window->pages().constFirst());
        // The first child page belongs to the chat tab, whose list was clicked above.
        auto *chatPage = qobject_cast<OptionsTabAppearanceTheme *>(themesPage->children().constFirst());
        QVERIFY(chatPage);
        // Reports a single row, first and last being the same, exactly where New Classic already
        // stands. The model is not changed; the page's handler is simply run a second time.
        chatPage->modelRowsInserted(QModelIndex(), current.row(), current.row());
        QCOMPARE(list->currentIndex(), classic);
        QVERIFY(window->isDirty());
    }

    // Covers a host with providers, no host at all, and a host whose theme manager has no
    // providers.
    void availableOnlyWithProviders()
    {
        QVERIFY(OptionsTabAppearanceThemes::isAvailable(&host));
        QVERIFY(!OptionsTabAppearanceThemes::isAvailable(nullptr));
        TestOptionsHost empty;
        KivThemeManager none;
        empty.themes = &none;
        QVERIFY(!OptionsTabAppearanceThemes::isAvailable(&empty));
        // Without providers the page has no tabs.
        OptionsTabAppearanceThemes page(nullptr);
        page.setData(&empty, nullptr);
        QVERIFY(page.children().isEmpty());
    }

    void moreThemesLinkSaysItIsNotThereYet()
    {
        openPage();
        auto *link = tabs()->widget(0)->findChild<QLabel *>(QStringLiteral("lbl_morethemes"));
        QVERIFY(link);
        // Looks for the words inside the text, so markup around them does not matter.
        QVERIFY(link->text().contains(QLatin1String("More themes")));
        QVERIFY(!link->isEnabled());
        QVERIFY(!link->toolTip().isEmpty());
    }

    // The web build's whole preferences window: Appearance shows the Themes tab with a tab
    // per provider, and no page or tab cuts its texts at the first window's size.
    void wholeWindowShowsTheThemesTab()
    {
        // init does not reset this counter, so failures from earlier windows are dropped here
        // before loading begins.
        brokenThemeAnswers = 0;
        // Kept in a local and not in the window member, so cleanup does not delete it; the test
        // does so itself below.
        QPointer<OptionsDlg> full = new OptionsDlg(&host);
        full->show();
        QVERIFY(QTest::qWaitForWindowExposed(full));
        // Whether a text is cut depends on the window's size, so that size is checked first.
        QCOMPARE(full->size(), QSize(800, 600));
        QStringList seen;
        QStringList clipped;
        PageWalker::visitEveryPage(full, [&](const QByteArray &id, QWidget *shown) {
            const QString name = QString::fromLatin1(id);
            // The Messages entry and its Chat tab share the id "chat".
            const QString file = seen.contains(name) ? QStringLiteral("options-web-%1-tab.png").arg(name)
                                                     : QStringLiteral("options-web-%1.png").arg(name);
            // Added after the file name is chosen: the first visit to "chat" saves
            // options-web-chat.png and the second options-web-chat-tab.png.
            seen << name;
            // A theme tab lists its themes as they load.
            if (auto *view = shown->findChild<QTreeView *>(QStringLiteral("themeView")))
                QTRY_VERIFY_WITH_TIMEOUT(view->model() && view->model()->rowCount() >= deliveredTitles.size(), 30000);
            // Gathered over the whole walk and reported together, so one run names the cut texts
            // of different pages.
            for (const QString &text : PageWalker::clippedTexts(shown))
                clipped << name + QStringLiteral(": ") + text;
            full->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + file);
        });
        // Each of the two theme tabs has loaded every theme before the window goes: the
        // engine's pages of a load still running would outlive the test's profile.
        QTRY_VERIFY_WITH_TIMEOUT(brokenThemeAnswers >= 2, 60000);
        delete full;
        // Checked after the window is deleted, because a failing check leaves the function at once
        // and would skip the deletion.
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        const int appearance = int(seen.indexOf(QStringLiteral("appearance")));
        QVERIFY(appearance >= 0);
        // The eleven visits from "appearance" to "themes" have to follow one another in this
        // order.
        QCOMPARE(seen.mid(appearance, 11),
            QStringList({ QStringLiteral("appearance"), QStringLiteral("appearance_general"),
                QStringLiteral("iconsets"), QStringLiteral("iconset_emoticons"), QStringLiteral("iconset_moods"),
                QStringLiteral("iconset_activities"), QStringLiteral("iconset_clients"),
                QStringLiteral("iconset_roster"), QStringLiteral("iconset_system"),
                QStringLiteral("iconset_affiliations"), QStringLiteral("themes") }));
        // "themes" stands at offset 10, so offsets 11 and 12 are left for two more visits,
        // matching the two tabs inside the Themes page. Their ids are not compared.
        QCOMPARE(seen.at(appearance + 13), QStringLiteral("appearance_misc"));
    }
};

KIVORA_TEST(ThemesPageTest)

#include "tst_themespage.moc"
