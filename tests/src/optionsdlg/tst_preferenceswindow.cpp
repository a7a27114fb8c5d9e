/*
 * Runs the preferences window inside a started controller: tests open it through menu actions or
 * controller calls, then check its pages, buttons, size and side windows through Qt's object tree.
 * The helpers in the unnamed namespace look up live widgets, menu entries and list rows, while
 * BoxPage stands in for a plug-in and counts what the host asks of it. Tests share one controller
 * pointer, created in init() and deleted in cleanup(), which then resets the options so that no
 * test inherits another's settings. Windows are held in QPointer because closing one deletes it,
 * sometimes only after the event loop has run.
 */
#include "testregistry.h"

#include "accountadddlg.h"
#include "accountmanagedlg.h"
#include "iconselectpopup.h"
#include "iconsetfactory.h"
#include "interfaces/pluginoptionstab.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "kivoptionseditor.h"
#include "mainwin.h"
#include "metaoptionstab.h"
#include "optionsdlg.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "programinfo.h"
#include "programstart.h"
#include "testdatadir.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Screenshots go to the build folder, where the other tests put theirs.
QString screenshotPath(const QString &name)
{
    // With the variable unset the picture lands in the working directory, for example
    // ./options-tree.png. The folder isn't created here; saving into an absent one returns false
    // and fails the QVERIFY around the save.
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

// Holds a QSize, written when the window is cancelled and used as the size of the next one.
const QString sizeOption = QStringLiteral("options.ui.save.kiv-options-dialog-size");

// A plug-in's settings page with one box, handed to the host as a plug-in would.
class BoxPage : public OAH_PluginOptionsTab {
public:
    // The id of the entry this page should follow: "accounts" puts it right behind Accounts, while
    // an empty id leaves the place to the window, which lists it between "plugins" and
    // "shortcuts".
    explicit BoxPage(const QByteArray &after)
        : after_(after)
    {
    }
    // Builds a new page on each call and hands it out without a parent, so the receiver has to own
    // it. The box member follows the page built last.
    QWidget *widget() override
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        box = new QCheckBox(QStringLiteral("Answer with a joke"), page);
        layout->addWidget(box);
        layout->addStretch();
        return page;
    }
    // Counts calls instead of storing a value, so a test can tell one apply from none or two.
    void applyOptions() override { ++applies; }
    void restoreOptions() override { ++restores; }
    // Both pages used in the test below share this id. The first must be removed before the second
    // is registered, or the list and openTab() couldn't tell them apart.
    QByteArray id() const override { return "boxpage"; }
    QByteArray nextToId() const override { return after_; }
    QByteArray parentId() const override { return QByteArray(); }
    QString title() const override { return QStringLiteral("Joker"); }
    QIcon tabIcon() const override { return QIcon(); }
    QString description() const override { return QStringLiteral("The joking plug-in"); }
    void setCallbacks(std::function<void()> changed, std::function<void(bool)>, std::function<void(QWidget *)>) override
    {
        // Keeps the change callback alone; the other two callbacks are dropped.
        dataChanged = changed;
    }

    // Null until widget() has run, and null again once the page holding the box is destroyed,
    // since the page can go before this object does.
    QPointer<QCheckBox> box;
    // Empty until setCallbacks() has run, and calling an empty std::function throws. Nothing in
    // this class calls it, so ticking the box doesn't report a change through it.
    std::function<void()> dataChanged;
    int applies = 0;
    int restores = 0;

private:
    QByteArray after_;
};

// An emoticon iconset of the user's with one icon for the given text.
bool writeEmoticonSet(const QString &name, const QString &text)
{
    // The folder name is also the name by which the option "options.iconsets.emoticons" selects
    // the set.
    const QString folder = testDataDir() + QStringLiteral("/iconsets/emoticons/") + name;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QFile def(folder + QStringLiteral("/icondef.xml"));
    // The order matters: the folder has to exist before the picture and the definition can be
    // written into it. Building the QFile above is fine before that, as it touches the disk only
    // when opened.
    if (!QDir().mkpath(folder) || !image.save(folder + QStringLiteral("/wink.png")) || !def.open(QIODevice::WriteOnly))
        return false;
    // Both values are filled in by one arg() call, so a "%2" inside the name would stay as it is.
    // They go into the XML unescaped, so neither may contain "<" or "&".
    def.write(QStringLiteral("<icondef><meta><name>%1</name><size>16</size></meta><icon><text>%2</text>"
                             "<object mime='image/png'>wink.png</object></icon></icondef>")
                  .arg(name, text)
                  .toUtf8());
    return true;
}

// The texts the picker's grid offers, as a user gets them by clicking each cell.
QStringList pickerTexts(IconSelectPopup *picker)
{
    QStringList texts;
    // A picker without such a grid gives an empty list, which looks the same as a grid with no
    // cells.
    auto *grid = picker->findChild<QWidget *>(QStringLiteral("emotsSelect"));
    if (!grid)
        return texts;
    // The lambda holds a reference to a local list, so this connection must not outlive the
    // function; the disconnect below sees to that.
    QObject::connect(picker, &IconSelectPopup::textSelected, picker, [&texts](const QString &text) { texts << text; });
    // Nested buttons are left out. The list is taken before the first click, so the loop doesn't
    // depend on what a click does to the grid.
    const auto buttons = grid->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAbstractButton *button : buttons)
        button->click();
    // A null method cuts every connection from this signal to the picker itself, while listeners
    // with another receiver keep theirs. Without this step a second call would also write into the
    // first call's dead list.
    QObject::disconnect(picker, &IconSelectPopup::textSelected, picker, nullptr);
    return texts;
}

// Finds an entry by its exact text, mnemonic "&" included, and returns null if there is none. The
// menu is never popped up here, so aboutToShow is emitted by hand to let it bring its entries up
// to date.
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

// Visibility isn't checked, so a window that is closed but not yet deleted still counts. Tests
// that compare the size with 1 rely on no such leftover.
QList<OptionsDlg *> openWindows()
{
    QList<OptionsDlg *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<OptionsDlg *>(widget))
            windows << window;
    }
    return windows;
}

// Reads the ids in row order from the items' user data, so comparing the result checks both which
// pages are there and how they are sorted. The window must already have its lv_tabs list.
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
    // Owned by this class. Whoever deletes it early has to set it to null, because cleanup()
    // deletes it again.
    KivCon *controller = nullptr;
    // The application name found at the start, put back at the end for whatever runs later in the
    // same process.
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
        // If the start fails, QVERIFY leaves init() and Qt Test skips the test function, which is
        // why the tests use the pointer without checking it.
        controller = KivoraTest::startProgram(QStringLiteral("prefs"));
        QVERIFY(controller);
        controller->mainWin()->show();
    }

    void cleanup()
    {
        // The controller goes before the options are reset, so none of its objects is left working
        // with them. Deleting null is harmless, which covers the test that has already shut the
        // program down.
        delete controller;
        controller = nullptr;
        KivOptions::reset();
    }

    // One window is followed through opening, reuse, page switches and Cancel. The steps build on
    // each other: the 700 x 500 set halfway is the size that Cancel must store and the next window
    // must take.
    void generalOptionsOpensOneWindow()
    {
        QAction *options = generalAction(controller->mainWin(), QStringLiteral("&Options"));
        QVERIFY(options && options->isEnabled());
        options->trigger();
        QCOMPARE(openWindows().size(), 1);
        // The QPointer turns null when the window is deleted, which is how the end of this test
        // sees that Cancel did more than hide it.
        QPointer<OptionsDlg> window = openWindows().constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), ProgramInfo::programName() + QStringLiteral(": Options"));
        QCOMPARE(window->currentPageId(), QByteArray("application"));
        window->openTab(QStringLiteral("accounts"));
        // The size of a window with none stored yet; it has to be read before the resize further
        // down.
        QCOMPARE(window->size(), QSize(800, 600));
        auto *manager = window->findChild<AccountManageDlg *>();
        // isVisible() is true only if the parents are shown too, so this also proves that the
        // Accounts page is the one in front.
        QVERIFY(manager && manager->isVisible());
        QVERIFY(window->grab().save(screenshotPath(QStringLiteral("options-accounts.png"))));

        // Ctrl+F shows the raw editor with its warning.
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        // QTest delivers the key press directly, so the page has changed by the time keyClick()
        // returns and no waiting is needed.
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
        // The window may be deleted only when the event loop runs again, so the check is repeated
        // for a while instead of made once.
        QTRY_VERIFY(!window);
        // The spy was set up before the click, so an update sent while cancelling would have been
        // counted.
        QCOMPARE(applied.size(), 0);
        QCOMPARE(KivOptions::instance()->getOption(sizeOption).toSize(), QSize(700, 500));
        // The next window opens at that size.
        options->trigger();
        QCOMPARE(openWindows().size(), 1);
        QCOMPARE(openWindows().constFirst()->size(), QSize(700, 500));
        openWindows().constFirst()->close();
    }

    // The Accounts page follows "options.ui.account.single": the one account can be
    // modified but not removed or reordered, and one is added only while there is none.
    void singleAccountModeFollowsTheOption()
    {
        KivOptions *options = KivOptions::instance();
        const QString single = QStringLiteral("options.ui.account.single");
        // Set before the window opens, so the page has to start in this mode; the switches at the
        // end cover changes while it is open.
        options->setOption(single, true);
        controller->doAccounts();
        // value(0) gives null for an empty list, so a missing window fails the next check instead
        // of crashing as constFirst() could.
        QPointer<OptionsDlg> window = openWindows().value(0);
        QVERIFY(window);
        QCOMPARE(window->currentPageId(), QByteArray("accounts"));
        auto *manager = window->findChild<AccountManageDlg *>();
        QVERIFY(manager && manager->isVisible());
        // No account yet: only adding is possible, and the page says why.
        QVERIFY(manager->noAccountLabel->isVisible());
        QVERIFY(manager->pb_add->isEnabled());
        QVERIFY(!manager->pb_modify->isEnabled());
        QVERIFY(!manager->pb_remove->isEnabled());
        QVERIFY(window->grab().save(screenshotPath(QStringLiteral("options-accounts-none.png"))));

        UserAccount settings;
        settings.name = QStringLiteral("solo");
        settings.jid = QStringLiteral("solo@example.org");
        settings.enabled = false;
        QVERIFY(controller->contactList()->createAccount(settings));
        // The account is created through the contact list, not the page, so this shows that an
        // open page picks up new accounts by itself.
        QCOMPARE(manager->lv_accs->topLevelItemCount(), 1);
        // With an account selected, the disabled Remove below comes from the mode and not from an
        // empty selection: the same selection leaves Remove enabled once the option is off.
        manager->lv_accs->setCurrentItem(manager->lv_accs->topLevelItem(0));
        QVERIFY(!manager->noAccountLabel->isVisible());
        QVERIFY(!manager->pb_add->isEnabled());
        QVERIFY(manager->pb_modify->isEnabled());
        QVERIFY(!manager->pb_remove->isEnabled());
        // Removal can be reached through the button and through this action, so both must be
        // blocked.
        QVERIFY(!manager->act_remove->isEnabled());
        QVERIFY(!manager->lv_accs->isEnabled());
        QVERIFY(window->grab().save(screenshotPath(QStringLiteral("options-accounts-single.png"))));

        // Leaving single-account mode applies while the page is open.
        options->setOption(single, false);
        // No events are processed between the option change and this check, so the page has to
        // react within setOption() itself.
        QVERIFY(manager->lv_accs->isEnabled());
        QVERIFY(manager->pb_add->isEnabled());
        QVERIFY(manager->pb_remove->isEnabled());
        QVERIFY(manager->pb_modify->isEnabled());
        options->setOption(single, true);
        QVERIFY(!manager->pb_remove->isEnabled());
        window->close();
    }

    // The manager's Add opens an add-account dialog that the controller lists among its
    // windows and deletes when it shuts down.
    void addAccountDialogIsOneOfTheProgramsWindows()
    {
        controller->doAccounts();
        QPointer<OptionsDlg> window = openWindows().value(0);
        QVERIFY(window);
        auto *manager = window->findChild<AccountManageDlg *>();
        QVERIFY(manager);
        // Takes in visible dialogs only, unlike openWindows().
        const auto addDialogs = [] {
            QList<AccountAddDlg *> found;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<AccountAddDlg *>(widget); dialog && dialog->isVisible())
                    found << dialog;
            }
            return found;
        };
        // Noting the dialogs present before the click lets the loop below pick out the one the
        // click made.
        const QList<AccountAddDlg *> before = addDialogs();
        QTest::mouseClick(manager->pb_add, Qt::LeftButton);
        QPointer<AccountAddDlg> added;
        for (AccountAddDlg *dialog : addDialogs()) {
            if (!before.contains(dialog))
                added = dialog;
        }
        QVERIFY(added);
        // The dialog must also be known to the controller, or the shutdown below would have no
        // reason to delete it.
        QVERIFY(controller->findDialog<AccountAddDlg>());
        delete controller;
        // Keeps cleanup() from deleting the controller a second time. The check that follows runs
        // without an event loop, so the dialog has to be gone by the end of the controller's
        // destructor.
        controller = nullptr;
        QVERIFY(!added);
    }

    // The emoticon picker the windows share offers every chosen emoticon iconset, and
    // follows a new choice of sets.
    void emoticonPickerOffersEveryChosenSet()
    {
        // The files are written first, because the option set next names this folder.
        QVERIFY(writeEmoticonSet(QStringLiteral("kivorafaces"), QStringLiteral(":kivora:")));
        KivOptions *options = KivOptions::instance();
        const QString sets = QStringLiteral("options.iconsets.emoticons");
        options->setOption(sets, QStringList { QStringLiteral("default"), QStringLiteral("kivorafaces") });
        IconSelectPopup *picker = controller->iconSelectPopup();
        QVERIFY(picker);
        QStringList texts = pickerTexts(picker);
        QVERIFY(texts.contains(QStringLiteral(":kivora:")));
        // This text comes from the "default" set. Finding it beside ":kivora:" shows that the two
        // sets are merged and neither hides the other.
        QVERIFY(texts.contains(QStringLiteral("\U0001F60A")));

        options->setOption(sets, QStringList { QStringLiteral("kivorafaces") });
        // The picker is shared, so a new choice has to refill the same object; a replacement would
        // leave its users with a stale pointer.
        QCOMPARE(controller->iconSelectPopup(), picker);
        texts = pickerTexts(picker);
        // An exact comparison: the set has one icon, so one text must be left and nothing of
        // "default" may remain.
        QCOMPARE(texts, QStringList { QStringLiteral(":kivora:") });
        options->setOption(sets, QStringList { QStringLiteral("default") });
        QVERIFY(!pickerTexts(picker).contains(QStringLiteral(":kivora:")));
    }

    // The raw option editor's detach button and the window it opens carry the iconset's
    // "Advanced" icons; the button says what it does beside its icon.
    void detachedOptionEditorHasItsIcons()
    {
        controller->doOptions();
        QPointer<OptionsDlg> window = openWindows().value(0);
        QVERIFY(window);
        window->openTab(QStringLiteral("tree"));
        auto *detach = window->findChild<QToolButton *>(QStringLiteral("detachButton"));
        QVERIFY(detach && detach->isVisible());
        QCOMPARE(detach->text(), QStringLiteral("Open in Window"));
        QCOMPARE(detach->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        // Wider than the text alone, so the label isn't cut off to make room for the icon.
        QVERIFY(detach->width() > detach->fontMetrics().horizontalAdvance(detach->text()));
        // QIcon has no comparison of its own, so both icons are drawn at 16 x 16 and their pixels
        // compared. The null checks matter because two missing icons would give equal empty
        // images.
        const auto sameImage = [](const QIcon &icon, const QString &name) {
            const QImage expected = IconsetFactory::icon(name).icon().pixmap(16, 16).toImage();
            return !icon.isNull() && !expected.isNull() && icon.pixmap(16, 16).toImage() == expected;
        };
        QVERIFY(sameImage(detach->icon(), QStringLiteral("kiv/advanced")));
        QVERIFY(window->grab().save(screenshotPath(QStringLiteral("options-tree-detach.png"))));

        QList<QWidget *> before = QApplication::topLevelWidgets();
        detach->click();
        QPointer<KivOptionsEditor> detached;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // The editor inside the preferences window is a child and not a top-level widget, so
            // it can't be mistaken for the detached one.
            if (auto *editor = qobject_cast<KivOptionsEditor *>(widget); editor && !before.contains(editor))
                detached = editor;
        }
        QVERIFY(detached && detached->isVisible());
        QVERIFY(sameImage(detached->windowIcon(), QStringLiteral("kiv/advanced-plus")));
        // The detached editor must not offer to detach again.
        QVERIFY(!detached->findChild<QToolButton *>(QStringLiteral("detachButton")));
        detached->close();
        QTRY_VERIFY(!detached);
        window->close();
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
        // Makes sure the window isn't on the Status page already, which would let the switch below
        // pass without doing anything.
        QCOMPARE(window->currentPageId(), QByteArray("application"));
        // "Edit presets..." of the main window's status menu switches the window.
        QAction *edit = nullptr;
        // The search covers the main window's whole object tree, so the menu doesn't have to be
        // opened. With several matches the last one is used.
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
        // The boxes' object names identify the tune controllers. The exact list fails on an extra
        // controller as well as on a missing one.
        QCOMPARE(offered, QStringList { QStringLiteral("Kiv File") });
        window->close();
        QTRY_VERIFY(!window);
    }

    void trayMenuOpensTheWindow()
    {
        MainWin *mainWin = controller->mainWin();
        // The icon is switched on before the menu is asked for, and aboutToShow is again sent by
        // hand because the menu never pops up.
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
        PluginManager *plugins = controller->pluginManager();
        // Both pages live on the stack while the manager is given their addresses, so each is
        // removed before the function ends.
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
        // The box exists only after widget() has been called, so this shows that the window has
        // built the page by the time its tab is open.
        QVERIFY(late.box);
        // Opening the page restores it once, and the next check shows that this doesn't count as a
        // change by the user.
        QCOMPARE(late.restores, 1);
        QVERIFY(!window->applyButton()->isEnabled());
        QVERIFY(window->grab().save(screenshotPath(QStringLiteral("options-boxpage.png"))));
        // Ticking its box enables Apply, and applying reaches the controller.
        QTest::mouseClick(late.box, Qt::LeftButton, {}, QPoint(4, late.box->height() / 2));
        // BoxPage doesn't report the tick itself, so the window must have noticed it by watching
        // the page's widgets.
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
        // The removed page stood between "accounts" and "roster", so the selection has moved to
        // the entry that came after it.
        QCOMPARE(window->currentPageId(), QByteArray("roster"));
        window->close();
        // The wait matters for the last step: the callback has to run when the window is really
        // gone, not just closed.
        QTRY_VERIFY(!window);
        // The plug-in keeps its page; its later calls reach no window.
        late.dataChanged();
    }

    // A real plug-in loaded while the window is open brings its page, and unloading it
    // takes the page away.
    void loadedPluginBringsItsPage()
    {
        PluginManager *plugins = controller->pluginManager();
        // Answers yes to each load question, so loading goes on without a user. The answer is
        // taken back at the end of the test.
        plugins->setLoadQuestion([](const PluginLoadQuestion &) { return true; });
        // The manager follows the option tree of its birth; the cases before made new ones.
        connect(KivOptions::instance(), &OptionsTree::optionChanged, plugins, &PluginManager::optionChanged,
            Qt::UniqueConnection);
        QVERIFY(!PluginTest::installPlugin(QStringLiteral("tp_alpha")).isEmpty());
        // Tells the manager directly that its folders changed, instead of relying on the file
        // system to report it. The plug-in may still turn up later, hence the wait of up to five
        // seconds.
        plugins->dirsChanged();
        QTRY_VERIFY_WITH_TIMEOUT(plugins->knownPlugins().contains(QStringLiteral("alpha")), 5000);
        controller->doOptions();
        QPointer<OptionsDlg> window = openWindows().value(0);
        QVERIFY(window);
        // The plug-in is known but not loaded at this point, so it has no page yet.
        QCOMPARE(entryIds(window),
            (QStringList { "application", "accounts", "roster", "chat", "events", "popups", "status", "appearance",
                "sound", "toolbars", "plugins", "shortcuts", "misc", "tree" }));
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.alpha"), true);
        // Setting the auto-load option loads the plug-in at once, through the connection made
        // above; no event loop runs in between.
        QVERIFY(plugins->isPluginEnabled(QStringLiteral("alpha")));
        // Three names are in play: the file and the page are "tp_alpha", the plug-in itself is
        // "alpha". This page is placed last, behind "tree", unlike the box page with its empty id.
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

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included here,
// after the definition, or the test slots would have no meta-object code.
KIVORA_TEST(PreferencesWindowTest)
#include "tst_preferenceswindow.moc"
