#include "testregistry.h"

#include "accountmanagedlg.h"
#include "interfaces/pluginoptionstab.h"
#include "kivcon.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "metaoptionstab.h"
#include "optionsdlg.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "programinfo.h"
#include "testdatadir.h"
#include "testprofile.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Screenshots go to the build folder, where the other tests put theirs.
QString screenshotPath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

const QString sizeOption = QStringLiteral("options.ui.save.kiv-options-dialog-size");

// A plug-in's settings page with one box, handed to the host as a plug-in would.
class BoxPage : public OAH_PluginOptionsTab {
public:
    explicit BoxPage(const QByteArray &after)
        : after_(after)
    {
    }
    QWidget *widget() override
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        box = new QCheckBox(QStringLiteral("Answer with a joke"), page);
        layout->addWidget(box);
        layout->addStretch();
        return page;
    }
    void applyOptions() override { ++applies; }
    void restoreOptions() override { ++restores; }
    QByteArray id() const override { return "boxpage"; }
    QByteArray nextToId() const override { return after_; }
    QByteArray parentId() const override { return QByteArray(); }
    QString title() const override { return QStringLiteral("Joker"); }
    QIcon tabIcon() const override { return QIcon(); }
    QString description() const override { return QStringLiteral("The joking plug-in"); }
    void setCallbacks(std::function<void()> changed, std::function<void(bool)>, std::function<void(QWidget *)>) override
    {
        dataChanged = changed;
    }

    QPointer<QCheckBox> box;
    std::function<void()> dataChanged;
    int applies = 0;
    int restores = 0;

private:
    QByteArray after_;
};

QAction *generalAction(MainWin *window, const QString &text)
{
    QMenu *menu = window->optionsMenu();
    emit menu->aboutToShow();
    const auto actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QList<OptionsDlg *> openWindows()
{
    QList<OptionsDlg *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<OptionsDlg *>(widget))
            windows << window;
    }
    return windows;
}

QStringList entryIds(OptionsDlg *window)
{
    QStringList ids;
    auto *list = window->findChild<QListWidget *>(QStringLiteral("lv_tabs"));
    for (int row = 0; row < list->count(); ++row)
        ids << list->item(row)->data(Qt::UserRole).toString();
    return ids;
}

} // namespace

// The preferences window in the real program: opened from the main window's menus, one
// at a time, its size kept, applying through the controller.
class PreferencesWindowTest : public QObject {
    Q_OBJECT

private:
    KivCon *controller = nullptr;
    QString testName;

private slots:
    void initTestCase()
    {
        testDataDir();
        // As the program's start names itself.
        testName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(ProgramInfo::programName());
    }

    void cleanupTestCase() { QCoreApplication::setApplicationName(testName); }

    void init()
    {
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("prefs")));
        controller = new KivCon;
        QVERIFY(controller->init());
        controller->mainWin()->show();
    }

    void cleanup()
    {
        delete controller;
        controller = nullptr;
        KivOptions::reset();
    }

    void generalOptionsOpensOneWindow()
    {
        QAction *options = generalAction(controller->mainWin(), QStringLiteral("&Options"));
        QVERIFY(options && options->isEnabled());
        options->trigger();
        QCOMPARE(openWindows().size(), 1);
        QPointer<OptionsDlg> window = openWindows().constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), ProgramInfo::programName() + QStringLiteral(": Options"));
        QCOMPARE(window->currentPageId(), QByteArray("application"));
        window->openTab(QStringLiteral("accounts"));
        QCOMPARE(window->size(), QSize(800, 600));
        auto *manager = window->findChild<AccountManageDlg *>();
        QVERIFY(manager && manager->isVisible());
        QVERIFY(window->grab().save(screenshotPath(QStringLiteral("options-accounts.png"))));

        // Ctrl+F shows the raw editor with its warning.
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(window->currentPageId(), QByteArray("tree"));
        auto *warning = window->findChild<QLabel *>(QStringLiteral("lb_warning"));
        QVERIFY(warning && warning->isVisible());
        QVERIFY(window->grab().save(screenshotPath(QStringLiteral("options-tree.png"))));

        // A second click raises the same window on the page it shows.
        window->resize(700, 500);
        options->trigger();
        QCOMPARE(openWindows().size(), 1);
        QCOMPARE(openWindows().constFirst(), window.data());
        QCOMPARE(window->currentPageId(), QByteArray("tree"));
        // Manage Accounts switches it to the Accounts page.
        QAction *accounts = generalAction(controller->mainWin(), QStringLiteral("&Manage Accounts"));
        QVERIFY(accounts);
        accounts->trigger();
        QCOMPARE(openWindows().size(), 1);
        QCOMPARE(window->currentPageId(), QByteArray("accounts"));

        // Cancel keeps the size and deletes the window.
        QSignalSpy applied(controller, &KivCon::emitOptionsUpdate);
        QTest::mouseClick(window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QTRY_VERIFY(!window);
        QCOMPARE(applied.size(), 0);
        QCOMPARE(KivOptions::instance()->getOption(sizeOption).toSize(), QSize(700, 500));
        // The next window opens at that size.
        options->trigger();
        QCOMPARE(openWindows().size(), 1);
        QCOMPARE(openWindows().constFirst()->size(), QSize(700, 500));
        openWindows().constFirst()->close();
    }

    // The status menu's "Edit presets..." opens the Status page; its PEP tab offers the
    // program's own tune controllers, none of the Windows players'.
    void statusPresetsOpenTheStatusPage()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.extended-presence.tune.publish"), true);
        controller->doOptions();
        QPointer<OptionsDlg> window = openWindows().value(0);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->currentPageId(), QByteArray("application"));
        // "Edit presets..." of the main window's status menu switches the window.
        QAction *edit = nullptr;
        for (QAction *action : controller->mainWin()->findChildren<QAction *>()) {
            if (action->text() == QLatin1String("Edit presets..."))
                edit = action;
        }
        QVERIFY(edit && edit->isEnabled());
        edit->trigger();
        QCOMPARE(openWindows().size(), 1);
        QCOMPARE(window->currentPageId(), QByteArray("status"));
        auto *tabs = window->findChild<OptionsTabWidget *>();
        QVERIFY(tabs);
        tabs->setCurrentIndex(2);
        QCOMPARE(tabs->tabText(2), QStringLiteral("PEP"));
        QStringList offered;
        for (QCheckBox *box : tabs->currentWidget()->findChildren<QCheckBox *>())
            offered << box->objectName();
        QCOMPARE(offered, QStringList { QStringLiteral("Kiv File") });
        window->close();
        QTRY_VERIFY(!window);
    }

    void trayMenuOpensTheWindow()
    {
        MainWin *mainWin = controller->mainWin();
        mainWin->setTrayIconEnabled(true);
        QMenu *tray = mainWin->trayMenu();
        QVERIFY(tray);
        emit tray->aboutToShow();
        QAction *entry = nullptr;
        const auto actions = tray->actions();
        for (QAction *action : actions) {
            if (action->text() == QLatin1String("&Options"))
                entry = action;
        }
        QVERIFY(entry && entry->isEnabled());
        entry->trigger();
        QCOMPARE(openWindows().size(), 1);
        openWindows().constFirst()->close();
    }

    void pluginPagesJoinAndLeaveTheOpenWindow()
    {
        PluginManager *plugins = PluginManager::instance();
        BoxPage early { QByteArray() };
        plugins->addPluginOptionsPage(&early);
        controller->doOptions();
        QPointer<OptionsDlg> window = openWindows().value(0);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // A page registered before the window is listed before Advanced.
        QCOMPARE(entryIds(window),
            (QStringList { "application", "accounts", "roster", "chat", "events", "popups", "status", "appearance",
                "sound", "toolbars", "plugins", "boxpage", "shortcuts", "misc", "tree" }));
        plugins->removePluginOptionsPage(&early);
        QCOMPARE(entryIds(window),
            (QStringList { "application", "accounts", "roster", "chat", "events", "popups", "status", "appearance",
                "sound", "toolbars", "plugins", "shortcuts", "misc", "tree" }));

        // One registered while the window is open follows its insert-after entry.
        BoxPage late { "accounts" };
        plugins->addPluginOptionsPage(&late);
        QCOMPARE(entryIds(window),
            (QStringList { "application", "accounts", "boxpage", "roster", "chat", "events", "popups", "status",
                "appearance", "sound", "toolbars", "plugins", "shortcuts", "misc", "tree" }));
        window->openTab(QStringLiteral("boxpage"));
        QVERIFY(late.box);
        QCOMPARE(late.restores, 1);
        QVERIFY(!window->applyButton()->isEnabled());
        QVERIFY(window->grab().save(screenshotPath(QStringLiteral("options-boxpage.png"))));
        // Ticking its box enables Apply, and applying reaches the controller.
        QTest::mouseClick(late.box, Qt::LeftButton, {}, QPoint(4, late.box->height() / 2));
        QVERIFY(window->applyButton()->isEnabled());
        QSignalSpy applied(controller, &KivCon::emitOptionsUpdate);
        QTest::mouseClick(window->applyButton(), Qt::LeftButton);
        QCOMPARE(applied.size(), 1);
        QCOMPARE(late.applies, 1);

        // The page goes while shown: the selection moves on and the entry is gone.
        plugins->removePluginOptionsPage(&late);
        QCOMPARE(entryIds(window),
            (QStringList { "application", "accounts", "roster", "chat", "events", "popups", "status", "appearance",
                "sound", "toolbars", "plugins", "shortcuts", "misc", "tree" }));
        QCOMPARE(window->currentPageId(), QByteArray("roster"));
        window->close();
        QTRY_VERIFY(!window);
        // The plug-in keeps its page; its later calls reach no window.
        late.dataChanged();
    }

    // A real plug-in loaded while the window is open brings its page, and unloading it
    // takes the page away.
    void loadedPluginBringsItsPage()
    {
        PluginManager *plugins = PluginManager::instance();
        plugins->setLoadQuestion([](const PluginLoadQuestion &) { return true; });
        // The manager follows the option tree of its birth; the cases before made new ones.
        connect(KivOptions::instance(), &OptionsTree::optionChanged, plugins, &PluginManager::optionChanged,
            Qt::UniqueConnection);
        QVERIFY(!PluginTest::installPlugin(QStringLiteral("tp_alpha")).isEmpty());
        plugins->dirsChanged();
        QTRY_VERIFY_WITH_TIMEOUT(plugins->knownPlugins().contains(QStringLiteral("alpha")), 5000);
        controller->doOptions();
        QPointer<OptionsDlg> window = openWindows().value(0);
        QVERIFY(window);
        QCOMPARE(entryIds(window),
            (QStringList { "application", "accounts", "roster", "chat", "events", "popups", "status", "appearance",
                "sound", "toolbars", "plugins", "shortcuts", "misc", "tree" }));
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.alpha"), true);
        QVERIFY(plugins->isPluginEnabled(QStringLiteral("alpha")));
        QCOMPARE(entryIds(window),
            (QStringList { "application", "accounts", "roster", "chat", "events", "popups", "status", "appearance",
                "sound", "toolbars", "plugins", "shortcuts", "misc", "tree", "tp_alpha" }));
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.alpha"), false);
        QVERIFY(!plugins->isPluginEnabled(QStringLiteral("alpha")));
        QCOMPARE(entryIds(window),
            (QStringList { "application", "accounts", "roster", "chat", "events", "popups", "status", "appearance",
                "sound", "toolbars", "plugins", "shortcuts", "misc", "tree" }));
        window->close();
        QTRY_VERIFY(!window);
        plugins->setLoadQuestion(nullptr);
    }
};

KIVORA_TEST(PreferencesWindowTest)
#include "tst_preferenceswindow.moc"
