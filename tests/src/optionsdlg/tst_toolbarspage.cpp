/*
 * Checks that edits made on the toolbar page reach the option store under one root, and in one
 * test also the main window. Tests that need special settings write them first, because the page
 * is expected to show what was stored when openWindow() ran. They then act with simulated clicks
 * and keys, press Apply and read the options back. The helpers share the controller, window and
 * combo members: init() sets the first, openWindow() the other two, so child(), choose() and
 * apply() may only run after openWindow().
 */
#include "testregistry.h"

#include "actionlist.h"
#include "iconaction.h"
#include "kivcon.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "optionsdlg.h"
#include "programinfo.h"
#include "programstart.h"
#include "testdatadir.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Parent of all toolbar entries; each toolbar is one child such as "m0", with its settings below
// that.
const QString root = QStringLiteral("options.ui.contactlist.toolbars");

// The key brings its own leading dot: stored("m3", ".key") reads
// "options.ui.contactlist.toolbars.m3.key".
QVariant stored(const QString &entry, const char *key)
{
    return KivOptions::instance()->getOption(root + QLatin1Char('.') + entry + QLatin1String(key));
}

// Writes a complete entry. Locked, position 3 and no new line are the opposite of what a toolbar
// added on the page gets (unlocked, 2, new line), so a value that was reset to the defaults
// instead of being kept shows up in the comparison.
void storeToolbar(const QString &entry, const QString &key, const QString &name, const QStringList &actions = {})
{
    OptionsTree *options = KivOptions::instance();
    const QString path = root + QLatin1Char('.') + entry;
    options->setOption(path + QStringLiteral(".key"), key);
    options->setOption(path + QStringLiteral(".name"), name);
    options->setOption(path + QStringLiteral(".visible"), true);
    options->setOption(path + QStringLiteral(".locked"), true);
    options->setOption(path + QStringLiteral(".actions"), actions);
    options->setOption(path + QStringLiteral(".dock.position"), 3);
    options->setOption(path + QStringLiteral(".dock.nl"), false);
}

// The entry holding the toolbar with that name; empty when there is none.
QString entryNamed(const QString &name)
{
    // The child names come back as full paths, so ".name" can be appended directly, and only the
    // last section, for example "m3", is returned for use with stored().
    for (const QString &entry : KivOptions::instance()->childOptionNames(root, true, true)) {
        if (KivOptions::instance()->getOption(entry + QStringLiteral(".name")).toString() == name)
            return entry.section(QLatin1Char('.'), -1);
    }
    return QString();
}

} // namespace

// The Toolbars page of the preferences window in the running program, driven through its
// widgets; applying rebuilds the main window's tool bars.
class ToolbarsPageTest : public QObject {
    Q_OBJECT

    KivCon *controller = nullptr;
    // Turns null by itself if the dialog is deleted elsewhere, which keeps the delete in cleanup()
    // valid in either case.
    QPointer<OptionsDlg> window;
    // Belongs to the dialog and is valid only as long as the dialog lives; openWindow() sets it
    // anew for each test.
    QComboBox *combo = nullptr;

    // Leaves window and combo set. A failing QVERIFY in here returns from this helper only, so the
    // calling test still runs on after the failure is recorded.
    void openWindow()
    {
        // From the main window's menu, as the user opens it.
        QMenu *menu = controller->mainWin()->optionsMenu();
        // The menu is never popped up here, so the signal is sent by hand to let its listeners
        // bring the entries up to date before they are searched.
        emit menu->aboutToShow();
        QAction *entry = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QLatin1String("Configure Tool&bars"))
                entry = action;
        }
        QVERIFY(entry && entry->isEnabled());
        entry->trigger();
        // Triggering the action hands back no pointer, so the dialog is looked up among the
        // top-level windows.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<OptionsDlg *>(top))
                window = found;
        }
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->currentPageId(), QByteArray("toolbars"));
        combo = window->findChild<QComboBox *>(QStringLiteral("cb_toolbars"));
        QVERIFY(combo);
    }

    // Finds a widget of the page by object name and type; null when either does not match.
    template<typename Widget> Widget *child(const char *name)
    {
        return window->findChild<Widget *>(QString::fromLatin1(name));
    }

    // Requires an enabled button, so each click also checks that the page offers that action at
    // this moment.
    void click(QAbstractButton *button)
    {
        QVERIFY(button && button->isEnabled());
        // A check box may be laid out much wider than its indicator and label, and a click in the
        // middle could then miss both. Four pixels from the left edge, at half height, hits the
        // indicator.
        if (qobject_cast<QCheckBox *>(button))
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
        else
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // Home goes to the first entry and each Down moves one further, so choose(2) sends Home, Down,
    // Down. The final comparison catches an index beyond the end, where the box would stop early.
    void choose(int index)
    {
        // Keyboard choice in the closed combo box, as a user would.
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(combo->currentIndex(), index);
    }

    // Reads the internal names from the item data and not the texts shown. Hidden rows are
    // included, which the tests for hidden actions rely on.
    QStringList currentNames()
    {
        QStringList names;
        auto *list = child<QListWidget>("lw_selectedActions");
        for (int row = 0; row < list->count(); ++row)
            names << list->item(row)->data(Qt::UserRole).toString();
        return names;
    }

    // The tree row of the named action; null when the tree does not show it.
    QTreeWidgetItem *treeRow(const QString &name)
    {
        auto *tree = child<QTreeWidget>("tw_availActions");
        // Actions sit exactly one level below the top-level rows, which stand for the action
        // lists; the top-level rows themselves are not compared.
        for (int top = 0; top < tree->topLevelItemCount(); ++top) {
            QTreeWidgetItem *list = tree->topLevelItem(top);
            for (int row = 0; row < list->childCount(); ++row) {
                if (list->child(row)->data(0, Qt::UserRole).toString() == name)
                    return list->child(row);
            }
        }
        return nullptr;
    }

    // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
    // list widget. The row must be visible, because a hidden one has no area to hit.
    void selectEntry(int row)
    {
        auto *list = child<QListWidget>("lw_selectedActions");
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).topLeft() + QPoint(8, 4));
        QCOMPARE(list->currentRow(), row);
    }

    // Goes through click(), so it fails when Apply is disabled, that is when the page has noticed
    // no change.
    void apply() { click(window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)); }

private slots:
    void initTestCase()
    {
        testDataDir();
        QCoreApplication::setApplicationName(ProgramInfo::programName());
    }

    // Runs before each test function, so each one starts with its own program instance and no open
    // dialog.
    void init()
    {
        controller = KivoraTest::startProgram(QStringLiteral("toolbars"));
        QVERIFY(controller);
        controller->mainWin()->show();
    }

    // The dialog goes first, then the program it belongs to, and the options are reset last, so
    // that no settings reach the next test. Deleting null is harmless, which covers tests that
    // failed before opening the window.
    void cleanup()
    {
        delete window;
        delete controller;
        controller = nullptr;
        KivOptions::reset();
    }

    // Stores entries with gaps in their numbers (m0, m2, m5, m7) and expects Apply to write them
    // back as m0 to m3 in the same order, with a foreign entry beside them untouched.
    void entriesAreRenumberedAndOthersKept()
    {
        // The stock toolbars must go, or the exact counts and indexes below would not hold.
        KivOptions::instance()->removeOption(root, true);
        storeToolbar(
            QStringLiteral("m0"), QStringLiteral("{a}"), QStringLiteral("Chat"), { QStringLiteral("chat_clear") });
        storeToolbar(QStringLiteral("m2"), QStringLiteral("{b}"), QStringLiteral("Groupchat"));
        storeToolbar(QStringLiteral("m5"), QStringLiteral("{c}"), QStringLiteral("Buttons"));
        // Not a toolbar of this page: neither hangs the reader nor goes on Apply.
        KivOptions::instance()->setOption(root + QStringLiteral(".extra.note"), QStringLiteral("kept"));
        // An entry without id gets a new one.
        KivOptions::instance()->setOption(root + QStringLiteral(".m7.name"), QStringLiteral("Keyless"));
        // Has to be announced before the window opens, since reading the entry without a key logs
        // this warning. The test also fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "broken toolbar setting: options.ui.contactlist.toolbars.m7");
        openWindow();
        // Opening alone is no change, even though the entries will be renumbered later.
        QVERIFY(!window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->isEnabled());
        // Four toolbars; "extra" is not among them.
        QCOMPARE(combo->count(), 4);
        QCOMPARE(combo->itemText(3), QStringLiteral("Keyless"));
        QCOMPARE(combo->itemText(0), QStringLiteral("Chat"));
        QCOMPARE(combo->itemText(2), QStringLiteral("Buttons"));

        // The chat toolbars are neither renamed, locked nor deleted.
        for (int index : { 0, 1 }) {
            choose(index);
            QVERIFY(!child<QPushButton>("pb_deleteToolbar")->isEnabled());
            QVERIFY(!child<QWidget>("w_toolbarName")->isVisible());
            QVERIFY(!child<QCheckBox>("ck_toolbarLocked")->isVisible());
        }
        // Index 2 is "Buttons", the first one that may be edited.
        choose(2);
        QVERIFY(child<QPushButton>("pb_deleteToolbar")->isEnabled());
        QCOMPARE(child<QLineEdit>("le_toolbarName")->text(), QStringLiteral("Buttons"));
        QVERIFY(child<QCheckBox>("ck_toolbarLocked")->isChecked());
        // Clears the lock set by storeToolbar(). This is the single edit of the test, and it is
        // what enables Apply.
        click(child<QCheckBox>("ck_toolbarLocked"));
        apply();

        // Sorting makes the comparison independent of the order in which the store lists its
        // children; "extra" then comes before the "m" entries.
        QStringList entries = KivOptions::instance()->childOptionNames(root, true, true);
        entries.sort();
        QCOMPARE(entries,
            (QStringList { root + QStringLiteral(".extra"), root + QStringLiteral(".m0"), root + QStringLiteral(".m1"),
                root + QStringLiteral(".m2"), root + QStringLiteral(".m3") }));
        // The keyless toolbar moved from m7 to m3 and received a generated key in braces.
        QVERIFY(stored(QStringLiteral("m3"), ".key").toString().startsWith(QLatin1Char('{')));
        const QStringList keys { QStringLiteral("{a}"), QStringLiteral("{b}"), QStringLiteral("{c}") };
        const QStringList names { QStringLiteral("Chat"), QStringLiteral("Groupchat"), QStringLiteral("Buttons") };
        // Follows the three keyed toolbars to their new places: m0 stays, m2 becomes m1 and m5
        // becomes m2, each with its own key and name.
        for (int i = 0; i < 3; ++i) {
            const QString entry = QStringLiteral("m%1").arg(i);
            QCOMPARE(stored(entry, ".key").toString(), keys[i]);
            QCOMPARE(stored(entry, ".name").toString(), names[i]);
            QCOMPARE(stored(entry, ".dock.position").toInt(), 3);
            QCOMPARE(stored(entry, ".dock.nl").toBool(), false);
            // Only the unlocked one changed; the chat toolbars keep theirs as read.
            QCOMPARE(stored(entry, ".locked").toBool(), i != 2);
        }
        QCOMPARE(stored(QStringLiteral("m0"), ".actions").toStringList(), QStringList { QStringLiteral("chat_clear") });
        QCOMPARE(
            KivOptions::instance()->getOption(root + QStringLiteral(".extra.note")).toString(), QStringLiteral("kept"));
    }

    void newToolbarsAreUnnamedAndHidden()
    {
        openWindow();
        // The program's own toolbars stay in this test, so positions are counted from however many
        // there are.
        const int stock = combo->count();
        // Placeholder names take the lowest free number, starting at 0.
        click(child<QPushButton>("pb_addToolbar"));
        QCOMPARE(combo->currentText(), QStringLiteral("<unnamed0>"));
        // The name field has the focus right away, so the user can type a name without another
        // click.
        QVERIFY(child<QLineEdit>("le_toolbarName")->hasFocus());
        click(child<QPushButton>("pb_addToolbar"));
        QCOMPARE(combo->currentText(), QStringLiteral("<unnamed1>"));
        // Saves a picture of the page to the build directory, or to the current one if the
        // variable is not set. The test fails if the file cannot be written.
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/options-toolbars.png")));
        // The first goes; the next new one takes its name again.
        choose(stock);
        // With two stock toolbars, <unnamed0> is at index 2 and <unnamed1> at 3. Deleting index 2
        // moves <unnamed1> down to 2, and the next new toolbar is appended at 3 as <unnamed0>, so
        // the entries become m2 and m3.
        click(child<QPushButton>("pb_deleteToolbar"));
        QCOMPARE(combo->count(), stock + 1);
        click(child<QPushButton>("pb_addToolbar"));
        QCOMPARE(combo->currentText(), QStringLiteral("<unnamed0>"));
        apply();

        const QString entry = entryNamed(QStringLiteral("<unnamed0>"));
        QCOMPARE(entry, QStringLiteral("m%1").arg(stock + 1));
        // Compared as variants on purpose: a missing option would turn into false with toBool()
        // and pass unnoticed.
        QCOMPARE(stored(entry, ".visible"), QVariant(false));
        QCOMPARE(stored(entry, ".locked"), QVariant(false));
        QCOMPARE(stored(entry, ".dock.position"), QVariant(2));
        QCOMPARE(stored(entry, ".dock.nl"), QVariant(true));
        QVERIFY(!stored(entry, ".key").toString().isEmpty());
        QCOMPARE(entryNamed(QStringLiteral("<unnamed1>")), QStringLiteral("m%1").arg(stock));
    }

    // Moves pass over hidden entries; actions that come and go while the page is shown
    // come and go in its lists.
    void actionsMoveAndFollowTheRegistry()
    {
        KivOptions::instance()->setOption(root + QStringLiteral(".m2.key"), QStringLiteral("{moves}"));
        KivOptions::instance()->setOption(root + QStringLiteral(".m2.name"), QStringLiteral("Moves"));
        const QStringList actions { QStringLiteral("menu_add_contact"), QStringLiteral("menu_disco"),
            QStringLiteral("kivora_helper"), QStringLiteral("menu_options") };
        // "kivora_helper" names an action that is not registered yet, and its place between two
        // known ones is what the test checks later.
        KivOptions::instance()->setOption(root + QStringLiteral(".m2.actions"), actions);
        const ActionList all = controller->actionList()->actionsForType(3);
        IconAction *disco = all.action(QStringLiteral("menu_disco"));
        QVERIFY(disco);
        // Hidden before the window opens, so the page meets it as a hidden action when it first
        // fills its lists.
        disco->setVisible(false);
        openWindow();
        choose(2);
        QCOMPARE(combo->currentText(), QStringLiteral("Moves"));
        // The helper does not exist yet and is not shown; the hidden entry is there.
        QCOMPARE(currentNames(),
            (QStringList {
                QStringLiteral("menu_add_contact"), QStringLiteral("menu_disco"), QStringLiteral("menu_options") }));
        // The two lists treat a hidden action differently: the toolbar's list keeps a hidden row
        // so the name is not lost, while the tree has no row for it at all.
        QVERIFY(child<QListWidget>("lw_selectedActions")->item(1)->isHidden());
        QVERIFY(!treeRow(QStringLiteral("menu_disco")));

        // A new action of a main-window list shows in the tree and takes its place.
        ActionList *menus = controller->actionList()->actionLists(2).constFirst();
        auto *helper = new IconAction(QStringLiteral("Kivora helper"), nullptr, QString());
        // No reload is asked for; the checks follow directly, so the page must update during this
        // call.
        menus->addAction(QStringLiteral("kivora_helper"), helper);
        QTreeWidgetItem *row = treeRow(QStringLiteral("kivora_helper"));
        QVERIFY(row);
        QCOMPARE(row->parent()->indexOfChild(row), 0);
        QCOMPARE(row->text(0), QStringLiteral("Kivora helper"));
        // The action lands between its stored neighbours and not at the end, so the page has
        // remembered the position of a name it could not show.
        QCOMPARE(currentNames(),
            (QStringList { QStringLiteral("menu_add_contact"), QStringLiteral("menu_disco"),
                QStringLiteral("kivora_helper"), QStringLiteral("menu_options") }));
        // And goes again with its action.
        delete helper;
        QVERIFY(!treeRow(QStringLiteral("kivora_helper")));
        QCOMPARE(currentNames(),
            (QStringList {
                QStringLiteral("menu_add_contact"), QStringLiteral("menu_disco"), QStringLiteral("menu_options") }));
        // Up from the last passes the hidden entry; nothing visible above the first.
        selectEntry(2);
        click(child<QToolButton>("tb_up"));
        QCOMPARE(currentNames(),
            (QStringList {
                QStringLiteral("menu_options"), QStringLiteral("menu_add_contact"), QStringLiteral("menu_disco") }));
        QVERIFY(!child<QToolButton>("tb_up")->isEnabled());
        QVERIFY(child<QToolButton>("tb_down")->isEnabled());
        // Row 1 is now "menu_add_contact". Only the hidden action is below it, so there is nowhere
        // visible to move.
        selectEntry(1);
        QVERIFY(!child<QToolButton>("tb_down")->isEnabled());

        // Removing an entry rewrites the names from the list.
        selectEntry(0);
        // Takes "menu_options" out. Of the four stored names two remain: the hidden action is
        // still saved, while the deleted helper is dropped for good.
        click(child<QToolButton>("tb_left"));
        apply();
        QCOMPARE(stored(QStringLiteral("m2"), ".actions").toStringList(),
            (QStringList { QStringLiteral("menu_add_contact"), QStringLiteral("menu_disco") }));
        disco->setVisible(true);
    }

    // Follows one toolbar from creation to the visible result: add, name, switch on, give it an
    // action, apply, then look for the button in the main window.
    void addedActionShowsOnTheMainWindow()
    {
        openWindow();
        click(child<QPushButton>("pb_addToolbar"));
        auto *name = child<QLineEdit>("le_toolbarName");
        // Selecting the placeholder makes the typed text replace it. The combo box shows the new
        // name without Apply.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Kivora tools"));
        QCOMPARE(combo->currentText(), QStringLiteral("Kivora tools"));
        // New toolbars start hidden, so without this the check for a visible tool bar at the end
        // would fail.
        click(child<QCheckBox>("ck_toolbarOn"));

        auto *tree = child<QTreeWidget>("tw_availActions");
        QVERIFY(tree->topLevelItemCount() > 0);
        QTreeWidgetItem *options = nullptr;
        // Both loops stop at the first match, which matters if the same action is listed under
        // more than one top-level row.
        for (int top = 0; top < tree->topLevelItemCount() && !options; ++top) {
            QTreeWidgetItem *list = tree->topLevelItem(top);
            for (int row = 0; row < list->childCount() && !options; ++row) {
                if (list->child(row)->data(0, Qt::UserRole).toString() == QLatin1String("menu_options"))
                    options = list->child(row);
            }
        }
        QVERIFY(options);
        // Nothing is selected in the tree yet, so there is nothing to add.
        QVERIFY(!child<QToolButton>("tb_right")->isEnabled());
        // Opens the parent row and brings the item into view; otherwise its rectangle could be
        // empty or outside the viewport and the click would miss it.
        tree->scrollToItem(options);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(options).topLeft() + QPoint(8, 4));
        QCOMPARE(tree->currentItem(), options);
        click(child<QToolButton>("tb_right"));
        auto *current = child<QListWidget>("lw_selectedActions");
        QCOMPARE(current->count(), 1);
        QCOMPARE(current->item(0)->data(Qt::UserRole).toString(), QStringLiteral("menu_options"));
        apply();

        const QString entry = entryNamed(QStringLiteral("Kivora tools"));
        QVERIFY(!entry.isEmpty());
        QCOMPARE(stored(entry, ".actions").toStringList(), QStringList { QStringLiteral("menu_options") });
        // The object name of the tool bar ends in the toolbar's key, which was generated on the
        // page and is therefore read back from the options.
        QToolBar *toolbar = controller->mainWin()->findChild<QToolBar *>(
            QStringLiteral("mainwin-toolbar-") + stored(entry, ".key").toString());
        QVERIFY(toolbar);
        // Given time in the event loop, as the tool bar need not be on screen when Apply returns.
        QTRY_VERIFY(toolbar->isVisible());
        bool shown = false;
        // A tool bar can hold buttons without a default action, such as Qt's own extension button,
        // so the pointer is tested before its name is read.
        for (QToolButton *button : toolbar->findChildren<QToolButton *>())
            shown = shown || (button->defaultAction() && button->defaultAction()->objectName() == "menu_options");
        QVERIFY(shown);
    }
};

KIVORA_TEST(ToolbarsPageTest)

#include "tst_toolbarspage.moc"
