/*
 * Drives the status pages of the preferences window with simulated mouse and keyboard input and
 * checks what ends up in the option tree. A test seeds options first, then opens a tab, works on
 * widgets looked up by object name, applies, and reads the options back. The window and the option
 * tree are shared state, so both are torn down after each test and every test starts from the
 * defaults. The free function near the end adds rows to a round-trip table and reuses the same
 * click and type helpers.
 */
#include "testregistry.h"

#include "chatedit.h"
#include "kivoptions.h"
#include "metaoptionstab.h"
#include "modaldriver.h"
#include "optionsdlg.h"
#include "optionsdlghost.h"
#include "roundtriprows.h"
#include "testoptionshost.h"
#include "tunecontrollermanager.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>

#include <memory>

namespace {

// Entries below this key are named m0, m1 and so on; the preset's own name is a leaf called key
// inside its entry, so renaming a preset does not change its path.
const QString presetsKey = QStringLiteral("options.status.presets");
const QString tunePrefix = QStringLiteral("options.extended-presence.tune.");

QVariant statusStored(const QString &key)
{
    return KivOptions::instance()->getOption(key, QVariant());
}

void statusStore(const QString &key, const QVariant &value)
{
    KivOptions::instance()->setOption(key, value);
}

// Writes one preset in its stored layout: storePreset(2, "Meeting", "dnd") sets
// options.status.presets.m2.key to Meeting and m2.status to dnd. No priority leaf is written and
// force-priority is false, so a test that wants a priority has to set both afterwards.
void storePreset(int entry, const QString &name, const QString &status, const QString &message = QString())
{
    const QString prefix = presetsKey + QStringLiteral(".m") + QString::number(entry);
    statusStore(prefix + QStringLiteral(".key"), name);
    statusStore(prefix + QStringLiteral(".status"), status);
    statusStore(prefix + QStringLiteral(".message"), message);
    statusStore(prefix + QStringLiteral(".force-priority"), false);
}

// The entries of the presets map as stored, with their names.
QStringList presetEntries()
{
    QStringList entries;
    // The child names are full paths, so the prefix and its dot are cut off:
    // options.status.presets.m0 with the key Lunch becomes "m0=Lunch".
    for (const QString &entry : KivOptions::instance()->childOptionNames(presetsKey, true, true))
        entries << entry.mid(presetsKey.size() + 1) + QLatin1Char('=')
                + statusStored(entry + QStringLiteral(".key")).toString();
    // Makes the result independent of the order the tree returns. The sort is textual, so m10
    // would come before m2; the expected lists here stop at m2.
    entries.sort();
    return entries;
}

// Screenshots go to the directory in KIVORA_BUILD_DIR, or to the working directory when that
// variable is not set.
QString statusShot(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

// Both the type and the object name must match, so a control that changed its class counts as
// missing too. The result is then null, and the warning tells which name was asked for, which
// helps because many callers use the pointer directly.
template<typename T> T *statusControl(QWidget *page, const char *name)
{
    T *found = page ? page->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!found)
        qWarning("no control %s on the page", name);
    return found;
}

// A failed check returns from this helper only: the failure is recorded, but the calling test
// carries on with its next line.
void statusClick(QAbstractButton *button)
{
    QVERIFY(button && button->isVisible() && button->isEnabled());
    // Aims near the left edge at half height, because a check box can be much wider than its
    // indicator and label, and a click on the blank part to the right of them does not toggle it.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
}

// Replaces the whole content through key events, so validators and change signals take part as
// they do for a user, character by character. An empty text just clears the field.
void statusType(QWidget *field, const QString &text)
{
    QVERIFY(field && field->isEnabled());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

} // namespace

// The Status entry of the preferences window: its presets, automatic status and tune tabs,
// driven through their widgets.
class StatusPagesTest : public QObject {
    Q_OBJECT

    // This platform's tune controllers.
    TuneControllerManager tunes;
    // Declared after tunes and therefore destroyed before it, so the pointer to the controllers
    // that openTab() stores here does not outlive them.
    TestOptionsHost host;
    // Turns null by itself if the window is destroyed elsewhere, which keeps the delete in
    // cleanup() valid in every case.
    QPointer<OptionsDlg> window;
    // Owned by the window and looked up again by each openTab(); it is only usable between that
    // call and cleanup().
    OptionsTabWidget *tabs = nullptr;

    // Opens the window on the Status entry and clicks the tab of that name.
    QWidget *openTab(const QString &tabText)
    {
        // Has to be set before the window is built on this host, so that the controllers are there
        // when the pages ask for them.
        host.tunes = &tunes;
        window = new OptionsDlg(&host);
        window->resize(800, 600);
        window->show();
        // Clicks and isVisible() checks need a window that is really on screen. Failure is
        // reported as a null page, since QVERIFY cannot be used in a function that returns a
        // value; callers check the page instead.
        if (!QTest::qWaitForWindowExposed(window))
            return nullptr;
        window->openTab(QStringLiteral("status"));
        if (window->currentPageId() != "status")
            return nullptr;
        tabs = window->findChild<OptionsTabWidget *>();
        if (!tabs)
            return nullptr;
        QTabBar *bar = tabs->tabBar();
        // Goes through the tab bar as a user would. A text that matches no tab causes no click,
        // and the check after the loop then turns that into a null page.
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == tabText)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        }
        if (tabs->tabText(tabs->currentIndex()) != tabText)
            return nullptr;
        return tabs->currentWidget();
    }

    // The enabled button doubles as the test that the window noticed a change, so this must not be
    // called on an untouched window. After the click it has to be disabled again, meaning that
    // nothing is left to store.
    void apply()
    {
        QPushButton *button = window->applyButton();
        QVERIFY2(button->isEnabled(), "the window saw no change");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
    }

    // Gives an empty list when the control is missing, so the caller's comparison fails instead of
    // the test crashing.
    QStringList listed(QWidget *page)
    {
        QStringList names;
        auto *list = statusControl<QListWidget>(page, "lw_presets");
        for (int row = 0; list && row < list->count(); ++row)
            names << list->item(row)->text();
        return names;
    }

private slots:
    // Qt Test calls this after every test function and every data row, also after a failed one.
    // The window goes first, so no page is alive while the option tree is reset.
    void cleanup()
    {
        delete window;
        KivOptions::reset();
    }

    void presetsAreWrittenAgainInListOrder()
    {
        // The entry numbers 0, 2 and 10 have gaps on purpose: the gaps must not matter on loading
        // and must be gone after the apply.
        storePreset(0, QStringLiteral("Lunch"), QStringLiteral("away"), QStringLiteral("Eating"));
        storePreset(2, QStringLiteral("Meeting"), QStringLiteral("dnd"));
        // A priority that is not forced is an old value the preset no longer carries.
        statusStore(presetsKey + QStringLiteral(".m2.priority"), 5);
        storePreset(10, QStringLiteral("Free"), QStringLiteral("chat"));
        // A forced priority of 0 is a real value and has to stay apart from having no priority at
        // all.
        statusStore(presetsKey + QStringLiteral(".m10.force-priority"), true);
        statusStore(presetsKey + QStringLiteral(".m10.priority"), 0);
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        // Sorted by number, so m10 comes after m2.
        QCOMPARE(
            listed(page), (QStringList { QStringLiteral("Lunch"), QStringLiteral("Meeting"), QStringLiteral("Free") }));
        QVERIFY(!statusControl<QPushButton>(page, "pb_spEdit")->isEnabled());
        QVERIFY(!statusControl<QGroupBox>(page, "gbSelectedPreset")->isEnabled());

        // The presets themselves are not touched. Any change on the page enables the apply, which
        // then writes the preset list anew along with the rest.
        statusClick(statusControl<QCheckBox>(page, "ck_askOnline"));
        apply();
        // The entries m0, m2 and m10 are renumbered to m0, m1 and m2 in list order.
        QCOMPARE(presetEntries(),
            (QStringList { QStringLiteral("m0=Lunch"), QStringLiteral("m1=Meeting"), QStringLiteral("m2=Free") }));
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m0.message")).toString(), QStringLiteral("Eating"));
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m1.force-priority")).toBool(), false);
        // Looks for the leaf among the child names instead of reading its value, because the point
        // is that it is no longer stored at all.
        QVERIFY(!KivOptions::instance()
                     ->childOptionNames(presetsKey + QStringLiteral(".m1"), true)
                     .contains(presetsKey + QStringLiteral(".m1.priority")));
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m2.force-priority")).toBool(), true);
        // Before the apply m2 was Meeting with a leftover priority of 5; now it is Free. Reading 0
        // here shows that nothing of the old entry shines through under the reused number.
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m2.priority")), QVariant(0));
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m2.status")).toString(), QStringLiteral("chat"));
        QCOMPARE(statusStored(QStringLiteral("options.status.ask-for-message-on-online")).toBool(), true);
    }

    void aNewPresetIsEditedWithTheRestOfTheWindowLocked()
    {
        storePreset(0, QStringLiteral("Lunch"), QStringLiteral("away"));
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        statusClick(statusControl<QPushButton>(page, "pb_spNew"));
        QVERIFY(statusControl<QGroupBox>(page, "gbSelectedPreset")->isEnabled());
        QVERIFY(!statusControl<QGroupBox>(page, "gbPresets")->isEnabled());
        QVERIFY(!statusControl<QGroupBox>(page, "gbPrompts")->isEnabled());
        QVERIFY(!statusControl<QGroupBox>(page, "gbStatusMenus")->isEnabled());
        QVERIFY(!window->applyButton()->isEnabled());
        // Only direct children are searched, because the page has a button box of its own,
        // bb_selPreset, which a recursive search could return instead.
        QVERIFY(!window->findChild<QDialogButtonBox *>(QString(), Qt::FindDirectChildrenOnly)->isEnabled());
        QVERIFY(!window->findChild<QListWidget *>(QStringLiteral("lv_tabs"))->isEnabled());
        // The tab that holds the editor has to stay enabled, or the edit could not be finished.
        QVERIFY(tabs->isTabEnabled(0));
        QVERIFY(!tabs->isTabEnabled(1));
        QVERIFY(!tabs->isTabEnabled(2));
        QVERIFY(window->grab().save(statusShot(QStringLiteral("options-status_general-editing.png"))));

        statusType(statusControl<QLineEdit>(page, "le_spName"), QStringLiteral("Gym"));
        statusType(statusControl<ChatEdit>(page, "te_sp"), QStringLiteral("Back at six"));
        // Typing a priority is what makes it forced: both the priority and the force-priority leaf
        // are checked below.
        statusType(statusControl<QLineEdit>(page, "le_sp_priority"), QStringLiteral("-5"));
        auto *status = statusControl<QComboBox>(page, "cb_sp_status");
        // The entry is picked by its visible text, while the option stores the short form dnd.
        status->setCurrentIndex(status->findText(QStringLiteral("Do not Disturb")));
        // This Ok ends the edit and puts the preset into the list. The option tree is written
        // later, by the window's own apply.
        statusClick(statusControl<QDialogButtonBox>(page, "bb_selPreset")->button(QDialogButtonBox::Ok));

        QVERIFY(!statusControl<QGroupBox>(page, "gbSelectedPreset")->isEnabled());
        QVERIFY(statusControl<QGroupBox>(page, "gbPresets")->isEnabled());
        QVERIFY(window->findChild<QListWidget *>(QStringLiteral("lv_tabs"))->isEnabled());
        QVERIFY(tabs->isTabEnabled(1) && tabs->isTabEnabled(2));
        QCOMPARE(listed(page), (QStringList { QStringLiteral("Lunch"), QStringLiteral("Gym") }));
        apply();
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m1.key")).toString(), QStringLiteral("Gym"));
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m1.message")).toString(), QStringLiteral("Back at six"));
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m1.status")).toString(), QStringLiteral("dnd"));
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m1.priority")), QVariant(-5));
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m1.force-priority")).toBool(), true);
    }

    void cancelledNewPresetLeavesNothing()
    {
        storePreset(0, QStringLiteral("Lunch"), QStringLiteral("away"));
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        auto *list = statusControl<QListWidget>(page, "lw_presets");
        // A row is selected first so the test can tell that cancelling returns to it, both in the
        // list and in the editor fields.
        list->setCurrentRow(0);
        statusClick(statusControl<QPushButton>(page, "pb_spNew"));
        statusType(statusControl<QLineEdit>(page, "le_spName"), QStringLiteral("Gym"));
        statusClick(statusControl<QDialogButtonBox>(page, "bb_selPreset")->button(QDialogButtonBox::Cancel));
        QCOMPARE(listed(page), QStringList { QStringLiteral("Lunch") });
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(statusControl<QLineEdit>(page, "le_spName")->text(), QStringLiteral("Lunch"));
        // The row added by New and removed by Cancel must not count as a change.
        QVERIFY(!window->applyButton()->isEnabled());
    }

    void refusedNamesKeepTheEdit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // Three spaces count as blank, so the check for an empty name ignores surrounding white
        // space.
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("Can't create a blank preset!");
        QTest::newRow("taken") << QStringLiteral("Lunch")
                               << QStringLiteral("You already have a preset with that name!");
    }

    void refusedNamesKeepTheEdit()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        storePreset(0, QStringLiteral("Lunch"), QStringLiteral("away"));
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        statusClick(statusControl<QPushButton>(page, "pb_spNew"));
        statusType(statusControl<QLineEdit>(page, "le_spName"), name);

        KivoraTest::ModalDriver modals;
        // The answer is prepared before the click, because a modal message box keeps the click
        // call from returning until somebody closes it.
        modals.thenClick(QMessageBox::Ok);
        statusClick(statusControl<QDialogButtonBox>(page, "bb_selPreset")->button(QDialogButtonBox::Ok));
        QTRY_VERIFY_WITH_TIMEOUT(modals.done(), 10000);
        QCOMPARE(modals.titles, QStringList { QStringLiteral("Error") });
        QCOMPARE(modals.texts, QStringList { message });
        // Still editing, and nothing stored.
        QVERIFY(statusControl<QGroupBox>(page, "gbSelectedPreset")->isEnabled());
        QVERIFY(!tabs->isTabEnabled(1));
        // The new preset already has its row while it is being edited; the empty text is that row,
        // not a stored name.
        QCOMPARE(listed(page), (QStringList { QStringLiteral("Lunch"), QString() }));

        // Its own name is always accepted, even with spaces around another one.
        statusType(statusControl<QLineEdit>(page, "le_spName"), QStringLiteral(" Lunch "));
        statusClick(statusControl<QDialogButtonBox>(page, "bb_selPreset")->button(QDialogButtonBox::Ok));
        // Names are compared and kept with their spaces: " Lunch " is a different name from
        // "Lunch" and is listed as typed.
        QCOMPARE(listed(page), (QStringList { QStringLiteral("Lunch"), QStringLiteral(" Lunch ") }));
        QVERIFY(window->applyButton()->isEnabled());
    }

    void anApplyWhileEditingDropsTheEdit()
    {
        storePreset(0, QStringLiteral("Lunch"), QStringLiteral("away"), QStringLiteral("Eating"));
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        auto *list = statusControl<QListWidget>(page, "lw_presets");
        // An ordinary change made before the edit begins. The apply below must store it even
        // though it throws the edit away.
        statusClick(statusControl<QCheckBox>(page, "ck_showReconnect"));
        list->setCurrentRow(0);
        statusClick(statusControl<QPushButton>(page, "pb_spEdit"));
        statusType(statusControl<ChatEdit>(page, "te_sp"), QStringLiteral("Not eating"));
        // The window's buttons are locked; an apply that comes all the same drops the edit.
        window->doApply();
        QVERIFY(!statusControl<QGroupBox>(page, "gbSelectedPreset")->isEnabled());
        QVERIFY(window->findChild<QListWidget *>(QStringLiteral("lv_tabs"))->isEnabled());
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m0.message")).toString(), QStringLiteral("Eating"));
        QCOMPARE(statusStored(QStringLiteral("options.status.show-reconnect")).toBool(), true);
    }

    void draggingAPresetIsAChange()
    {
        storePreset(0, QStringLiteral("Lunch"), QStringLiteral("away"));
        storePreset(1, QStringLiteral("Meeting"), QStringLiteral("dnd"));
        storePreset(2, QStringLiteral("Gym"), QStringLiteral("xa"));
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        auto *list = statusControl<QListWidget>(page, "lw_presets");
        // With this mode, dragging inside the list moves a row instead of copying it.
        QCOMPARE(list->dragDropMode(), QAbstractItemView::InternalMove);
        QVERIFY(!window->applyButton()->isEnabled());
        // The list's own drop moves the row in its model, as here.
        QVERIFY(list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
        // The destination 3 of the move means "before row 3", which is past the last of the rows 0
        // to 2, so Lunch goes from the top to the end.
        QCOMPARE(
            listed(page), (QStringList { QStringLiteral("Meeting"), QStringLiteral("Gym"), QStringLiteral("Lunch") }));
        // Reordering is the only change made, so the enabled button inside apply() is itself part
        // of what is tested.
        apply();
        QCOMPARE(presetEntries(),
            (QStringList { QStringLiteral("m0=Meeting"), QStringLiteral("m1=Gym"), QStringLiteral("m2=Lunch") }));
    }

    void deletingPresetsDirtiesAndEmptiesTheEditor()
    {
        storePreset(0, QStringLiteral("Lunch"), QStringLiteral("away"));
        storePreset(1, QStringLiteral("Meeting"), QStringLiteral("dnd"));
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        auto *list = statusControl<QListWidget>(page, "lw_presets");
        list->setCurrentRow(0);
        statusClick(statusControl<QPushButton>(page, "pb_spDelete"));
        // After a deletion the next preset becomes current, so the second delete click needs no
        // new selection.
        QCOMPARE(list->currentItem()->text(), QStringLiteral("Meeting"));
        QVERIFY(window->applyButton()->isEnabled());
        statusClick(statusControl<QPushButton>(page, "pb_spDelete"));
        QCOMPARE(list->count(), 0);
        QVERIFY(!statusControl<QPushButton>(page, "pb_spEdit")->isEnabled());
        QVERIFY(!statusControl<QPushButton>(page, "pb_spDelete")->isEnabled());
        QVERIFY(statusControl<QLineEdit>(page, "le_spName")->text().isEmpty());
        // Applying an empty list has to remove the stored entries, not skip the write because
        // there is nothing to list.
        apply();
        QVERIFY(presetEntries().isEmpty());
    }

    // A type the status menus do not offer shows as the nearest one but stays stored.
    void presetsOfHiddenTypesKeepTheirType_data()
    {
        QTest::addColumn<QString>("menuSwitch");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("shown");
        QTest::newRow("xa") << QStringLiteral("xa") << QStringLiteral("xa") << QStringLiteral("Away");
        QTest::newRow("chat") << QStringLiteral("chat") << QStringLiteral("chat") << QStringLiteral("Online");
        QTest::newRow("invisible") << QStringLiteral("invisible") << QStringLiteral("invisible")
                                   << QStringLiteral("Do not Disturb");
    }

    void presetsOfHiddenTypesKeepTheirType()
    {
        QFETCH(QString, menuSwitch);
        QFETCH(QString, type);
        QFETCH(QString, shown);
        // Takes the type out of the status menus before the window opens, so that the editor's
        // combo box does not offer it.
        statusStore(QStringLiteral("options.ui.menu.status.") + menuSwitch, false);
        storePreset(0, QStringLiteral("Hidden"), type);
        storePreset(1, QStringLiteral("Plain"), QStringLiteral("away"));
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        // Selecting the preset loads it into the editor, where the combo box can only show a
        // substitute. That display must not flow back into the preset.
        statusControl<QListWidget>(page, "lw_presets")->setCurrentRow(0);
        QCOMPARE(statusControl<QComboBox>(page, "cb_sp_status")->currentText(), shown);
        // Deleting the other preset provides a change to apply without editing the hidden one.
        statusControl<QListWidget>(page, "lw_presets")->setCurrentRow(1);
        statusClick(statusControl<QPushButton>(page, "pb_spDelete"));
        apply();
        QCOMPARE(presetEntries(), QStringList { QStringLiteral("m0=Hidden") });
        // For the first row the combo box showed Away, yet the stored type is still xa.
        QCOMPARE(statusStored(presetsKey + QStringLiteral(".m0.status")).toString(), type);
    }

    void promptGridFollowsTheOfferedTypes()
    {
        statusStore(QStringLiteral("options.ui.menu.status.chat"), false);
        statusStore(QStringLiteral("options.ui.menu.status.xa"), false);
        // Set for a type whose check box will be hidden, to see further down that applying does
        // not clear it.
        statusStore(QStringLiteral("options.status.ask-for-message-on-xa"), true);
        QWidget *page = openTab(QStringLiteral("General"));
        QVERIFY(page);
        QVERIFY(!statusControl<QCheckBox>(page, "ck_askXa")->isVisible());
        QVERIFY(!statusControl<QCheckBox>(page, "ck_askChat")->isVisible());
        // Two columns: Online, Away / Do not Disturb, Offline.
        auto *online = statusControl<QCheckBox>(page, "ck_askOnline");
        QCOMPARE(statusControl<QCheckBox>(page, "ck_askAway")->y(), online->y());
        QCOMPARE(statusControl<QCheckBox>(page, "ck_askDnd")->x(), online->x());
        QVERIFY(statusControl<QCheckBox>(page, "ck_askDnd")->y() > online->y());
        // "No" presets in the menus: there is no "Edit presets..." to show.
        auto *menus = statusControl<QComboBox>(page, "cb_presetsMenus");
        // The End key picks the last choice of the combo box without opening its popup.
        menus->setFocus();
        QTest::keyClick(menus, Qt::Key_End);
        QVERIFY(!statusControl<QCheckBox>(page, "ck_showEditPresets")->isEnabled());
        apply();
        QCOMPARE(
            statusStored(QStringLiteral("options.status.presets-in-status-menus")).toString(), QStringLiteral("no"));
        QCOMPARE(statusStored(QStringLiteral("options.status.ask-for-message-on-xa")).toBool(), true);
        // Disabling the "Edit presets..." box does not clear it: the option stays true and takes
        // effect again once presets are back in the menus.
        QCOMPARE(statusStored(QStringLiteral("options.status.show-edit-presets")).toBool(), true);
    }

    void editingOnlyTheAutoAwayMessageIsAChange()
    {
        QWidget *page = openTab(QStringLiteral("Auto status and priority"));
        QVERIFY(page);
        QVERIFY(window->grab().save(statusShot(QStringLiteral("options-status_auto-window.png"))));
        // Opening the tab and filling its widgets must not look like a change by itself.
        QVERIFY(!window->applyButton()->isEnabled());
        statusType(statusControl<ChatEdit>(page, "te_asMessage"), QStringLiteral("Out for a walk"));
        apply();
        QCOMPARE(statusStored(QStringLiteral("options.status.auto-away.message")).toString(),
            QStringLiteral("Out for a walk"));
        // The built-in rule stays: away after ten minutes, with the account's own priority.
        QCOMPARE(statusStored(QStringLiteral("options.status.auto-away.force-priority")).toBool(), false);
        QCOMPARE(statusStored(QStringLiteral("options.status.auto-away.priority")), QVariant(0));
    }

    void autoStatusPrioritiesAndHiddenRows()
    {
        statusStore(QStringLiteral("options.ui.menu.status.xa"), false);
        // The xa pair is forced but its row is hidden; the other pair holds a 9 that is not
        // forced. The first has to survive the apply, the second is to be replaced by 0.
        statusStore(QStringLiteral("options.status.auto-away.force-xa-priority"), true);
        statusStore(QStringLiteral("options.status.auto-away.xa-priority"), 3);
        statusStore(QStringLiteral("options.status.auto-away.force-priority"), false);
        statusStore(QStringLiteral("options.status.auto-away.priority"), 9);
        QWidget *page = openTab(QStringLiteral("Auto status and priority"));
        QVERIFY(page);
        // A priority that is not forced is not shown.
        QVERIFY(statusControl<QLineEdit>(page, "le_asPriority")->text().isEmpty());
        QVERIFY(!statusControl<QCheckBox>(page, "ck_asXa")->isVisible());
        QVERIFY(!statusControl<QSpinBox>(page, "sb_dpXa")->isVisible());
        // Four pairs left (invisible is not offered either): two rows of two.
        auto *online = statusControl<QSpinBox>(page, "sb_dpOnline");
        // Of six types xa and invisible are left out, which leaves Online and Chat in the first
        // row and Away below Online at the start of the second.
        QCOMPARE(statusControl<QSpinBox>(page, "sb_dpChat")->y(), online->y());
        QVERIFY(statusControl<QSpinBox>(page, "sb_dpAway")->y() > online->y());
        QCOMPARE(statusControl<QSpinBox>(page, "sb_dpAway")->x(), online->x());

        // The priority editor takes no more than a priority.
        auto *priority = statusControl<QLineEdit>(page, "le_asPriority");
        statusType(priority, QStringLiteral("200"));
        // The keys arrive one at a time: 2 and 20 are accepted, and the third would make 200,
        // above the highest presence priority of 127, so it is refused.
        QCOMPARE(priority->text(), QStringLiteral("20"));
        // A lone minus sign is let through as the start of a negative number but is no number yet,
        // so applying it stores an unforced 0.
        statusType(priority, QStringLiteral("-"));
        apply();
        QCOMPARE(statusStored(QStringLiteral("options.status.auto-away.force-priority")).toBool(), false);
        QCOMPARE(statusStored(QStringLiteral("options.status.auto-away.priority")), QVariant(0));
        QCOMPARE(statusStored(QStringLiteral("options.status.auto-away.xa-priority")), QVariant(3));
        QCOMPARE(statusStored(QStringLiteral("options.status.auto-away.force-xa-priority")).toBool(), true);
    }

    // Traced for the first row: "MP4, avi;avi" splits into MP4, avi and avi, the duplicate goes,
    // and MP4 sorts before avi because capitals have lower character codes; lower-casing then
    // gives "mp4 avi". Lower-casing first would have given "avi mp4".
    void tuneFilterIsStoredNormalised_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Sorted before lower-casing, so upper-case entries come first.
        QTest::newRow("mixed separators") << QStringLiteral("MP4, avi;avi") << QStringLiteral("mp4 avi");
        // Separators at the ends leave no empty entries behind; the two remaining ones are sorted.
        QTest::newRow("edge separators") << QStringLiteral(" ;ogg mp3 ") << QStringLiteral("mp3 ogg");
        // Brackets, slashes and dots separate just like spaces. The pieces are b, flv, b and mkv,
        // and the second b is dropped as a duplicate.
        QTest::newRow("markup is no extension") << QStringLiteral("<b>flv</b> ../mkv") << QStringLiteral("b flv mkv");
    }

    void tuneFilterIsStoredNormalised()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // The extension field is visible only while tunes are published, and typing into it needs
        // it on screen.
        statusStore(tunePrefix + QStringLiteral("publish"), true);
        QWidget *page = openTab(QStringLiteral("PEP"));
        QVERIFY(page);
        auto *field = statusControl<QLineEdit>(page, "tuneExtensions");
        QVERIFY(field->isVisible());
        statusType(field, typed);
        apply();
        QCOMPARE(statusStored(tunePrefix + QStringLiteral("url-filter")).toString(), expected);
        // The field itself also shows the normalised text after the apply, so screen and store
        // agree.
        QCOMPARE(field->text(), expected);
        QCOMPARE(statusStored(tunePrefix + QStringLiteral("controller-filter")).toString(), QStringLiteral("WinAmp"));
    }

    void onlyThisPlatformsControllersAreOffered()
    {
        statusStore(tunePrefix + QStringLiteral("publish"), true);
        QWidget *page = openTab(QStringLiteral("PEP"));
        QVERIFY(page);
        QVERIFY(window->grab().save(statusShot(QStringLiteral("options-status_tunes-publishing.png"))));
        // Joins object name and label of each box so that one comparison covers both, and an extra
        // controller would fail it.
        QStringList boxes;
        for (QCheckBox *box : statusControl<QGroupBox>(page, "rightGroupBox")->findChildren<QCheckBox *>())
            boxes << box->objectName() + QLatin1Char('=') + box->text();
        QCOMPARE(boxes, QStringList { QStringLiteral("Kiv File=Kiv File controller") });
        auto *file = statusControl<QCheckBox>(page, "Kiv File");
        // The filter names the controllers that are switched off: a checked box is absent from it,
        // and unchecking the box appends its name after the comma.
        QVERIFY(file->isChecked());
        statusClick(file);
        apply();
        // The stored name of a controller this platform lacks is kept.
        QCOMPARE(statusStored(tunePrefix + QStringLiteral("controller-filter")).toString(),
            QStringLiteral("WinAmp,Kiv File"));
        // The untouched filter is the built-in list in sorted order.
        QCOMPARE(statusStored(tunePrefix + QStringLiteral("url-filter")).toString(),
            QStringLiteral("3gp asf asx avi dat flv ifo mkv mp4 mpe mpeg mpg mpg2 mst ogv rm rst rv swf vob wmv"));
    }

    void unpublishedTunesShowOnlyTheBox()
    {
        QWidget *page = openTab(QStringLiteral("PEP"));
        QVERIFY(page);
        auto *box = statusControl<QGroupBox>(page, "groupBox");
        QVERIFY(!box->isChecked());
        QVERIFY(!statusControl<QLineEdit>(page, "tuneExtensions")->isVisible());
        QVERIFY(!statusControl<QGroupBox>(page, "rightGroupBox")->isVisible());
        // Hits the check indicator in the title of the group box; a click in the middle of the box
        // would not toggle it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(box->isChecked());
        QVERIFY(statusControl<QLineEdit>(page, "tuneExtensions")->isVisible());
        // Switching on and off again ends at the stored state, but the window still counts it as a
        // change, since apply() requires the button to be enabled.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
        apply();
        QCOMPARE(statusStored(tunePrefix + QStringLiteral("publish")).toBool(), false);
        // With publishing off, the extension list must equal the default exactly as it stands,
        // without the sorting that an apply does while publishing is on.
        QCOMPARE(statusStored(tunePrefix + QStringLiteral("url-filter")).toString(),
            KivOptions::defaults()->getOption(tunePrefix + QStringLiteral("url-filter")).toString());
    }
};

// The Status entry's rows of the preferences window's round-trip table.
void addStatusPageRoundTrips()
{
    const QString status = QStringLiteral("status");
    const QStringList general { QStringLiteral("status_general") };
    const QStringList autoTab { QStringLiteral("status_auto") };
    const QString autoPrefix = QStringLiteral("options.status.auto-away.");
    // A new profile gets its auto-away message when it is made; the tree here starts bare.
    const QVariantMap profile { { autoPrefix + QStringLiteral("message"), QStringLiteral("Auto Status (idle)") } };
    // Each row gives the entry, its tab, the options to seed, the action on the page, and then the
    // option to read with the value expected there.
    QTest::addRow("status general: prompt on online")
        << status << general << QVariantMap() << Drive { [](QWidget *page) {
               statusClick(statusControl<QCheckBox>(page, "ck_askOnline"));
           } }
        << QStringLiteral("options.status.ask-for-message-on-online") << QVariant(true);
    QTest::addRow("status general: unknown menu choice becomes submenu")
        << status << general << QVariantMap { { QStringLiteral("options.status.presets-in-status-menus"), "maybe" } }
        << Drive { [](QWidget *page) {
               // An unknown stored value selects the first choice. The click after it only makes
               // the page dirty, so that the apply replaces "maybe" with the value of that choice.
               QCOMPARE(statusControl<QComboBox>(page, "cb_presetsMenus")->currentIndex(), 0);
               statusClick(statusControl<QCheckBox>(page, "ck_showReconnect"));
           } }
        << QStringLiteral("options.status.presets-in-status-menus") << QVariant(QStringLiteral("submenu"));
    QTest::addRow("status auto: negative priority") << status << autoTab << profile << Drive { [](QWidget *page) {
        statusType(statusControl<QLineEdit>(page, "le_asPriority"), QStringLiteral("-5"));
    } } << autoPrefix + QStringLiteral("priority") << QVariant(-5);
    // A spin box limited to two digits would refuse the last key and end at 15.
    QTest::addRow("status auto: idle beyond 99 minutes") << status << autoTab << profile << Drive { [](QWidget *page) {
        statusType(statusControl<QSpinBox>(page, "sb_asAway"), QStringLiteral("150"));
    } } << autoPrefix + QStringLiteral("away-after") << QVariant(150);
    // Starts from a forced 7, which the field must show. Emptying the field is the way to stop
    // forcing a priority.
    QTest::addRow("status auto: cleared priority is not forced")
        << status << autoTab
        << QVariantMap { { autoPrefix + QStringLiteral("force-priority"), true },
               { autoPrefix + QStringLiteral("priority"), 7 },
               { autoPrefix + QStringLiteral("message"), QStringLiteral("Auto Status (idle)") } }
        << Drive { [](QWidget *page) {
               QCOMPARE(statusControl<QLineEdit>(page, "le_asPriority")->text(), QStringLiteral("7"));
               statusType(statusControl<QLineEdit>(page, "le_asPriority"), QString());
           } }
        << autoPrefix + QStringLiteral("force-priority") << QVariant(false);
    // Unchecking the row disables its spin box, but the number in it is still stored, so the
    // minutes are kept for when the row is checked again.
    QTest::addRow("status auto: disabled row still writes")
        << status << autoTab << profile << Drive { [](QWidget *page) {
               statusClick(statusControl<QCheckBox>(page, "ck_asAway"));
               QVERIFY(!statusControl<QSpinBox>(page, "sb_asAway")->isEnabled());
           } }
        << autoPrefix + QStringLiteral("away-after") << QVariant(10);
    // The lowest priority a presence can carry has to be accepted, not clamped.
    QTest::addRow("status auto: default priority") << status << autoTab << profile << Drive { [](QWidget *page) {
        statusType(statusControl<QSpinBox>(page, "sb_dpDnd"), QStringLiteral("-128"));
    } } << QStringLiteral("options.status.default-priority.dnd")
                                                   << QVariant(-128);
}

// The include that follows is needed because a class with Q_OBJECT is defined in a .cpp file: its
// meta-object code has to be compiled right here, after the class.
KIVORA_TEST(StatusPagesTest)
#include "tst_statuspages.moc"
