/*
 * Builds status menus and status combo boxes over offline accounts and checks their entries, check
 * marks, signals and the options they write. Each test gets a fresh host, contact list and action
 * list from init(), and cleanup() takes them down again. Options live in one shared instance, so a
 * test sets its options and presets first and then builds the menu from them. Later preset changes
 * reach a filled menu through the host's emitStatusPresetsChanged(), and entries of the Presets
 * submenu also need a pass of the event loop. The helpers turn a menu into text or find an entry
 * by its text, which lets the tests compare whole menus.
 */
#include "testregistry.h"

#include "accountstatusmenu.h"
#include "globalstatusmenu.h"
#include "iconaction.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivconstatus.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "notyetavailable.h"
#include "statuscombobox.h"
#include "statuspreset.h"
#include "testenvironment.h"
#include "useraccount.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

// One line per entry: "-" for a separator, the text of the others, a submenu's entries
// indented after it.
QStringList menuTexts(const QMenu *menu, const QString &indent = QString())
{
    QStringList texts;
    for (QAction *entry : menu->actions()) {
        // Texts are taken raw, so an escaped ampersand stays doubled: a preset called "Tom &
        // Jerry" is listed as "Tom && Jerry".
        texts << (entry->isSeparator() ? indent + QStringLiteral("-") : indent + entry->text());
        if (entry->menu())
            texts += menuTexts(entry->menu(), indent + QStringLiteral("  "));
    }
    return texts;
}

// Searches depth first and returns the first exact match, testing an entry before the contents of
// its submenu. A preset inside "Presets" is therefore found from the top menu, but a top-level
// entry with the same text placed earlier would win. Returns null when nothing matches, so a
// caller that dereferences the result at once relies on the entry being there.
QAction *entryNamed(const QMenu *menu, const QString &text)
{
    for (QAction *entry : menu->actions()) {
        if (entry->text() == text)
            return entry;
        if (entry->menu()) {
            if (QAction *inner = entryNamed(entry->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// Null both when no entry is called "Presets", as with inline presets, and when that entry carries
// no submenu.
QMenu *presetsMenu(const QMenu *menu)
{
    QAction *presets = entryNamed(menu, QStringLiteral("Presets"));
    return presets ? presets->menu() : nullptr;
}

// Stores the preset in the shared options only. A menu that is already filled learns of it when
// the caller has the host emit statusPresetsChanged. Without a priority argument the preset's
// priority is left unset, which is a different case from priority 0.
void addPreset(const QString &name, const QString &message, XMPP::Status::Type type, std::optional<int> priority = {})
{
    StatusPreset preset(name, message, type);
    if (priority)
        preset.setPriority(*priority);
    preset.toOptions(KivOptions::instance());
}

// Changes the shared options instance, so the value lasts until the reset in the next init().
void setOption(const char *name, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(name), value);
}

QVariant menuOption(const char *name)
{
    return KivOptions::instance()->getOption(QLatin1String(name));
}

} // namespace

// The status menus: what they offer under the options, the presets in them, what a
// choice reports and writes, and that a change of the presets keeps each menu's own
// entries. The host is the program's own, over a contact list of offline accounts.
class StatusMenusTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> environment;
    // A plain pointer that is not deleted through this class: the list is built on the
    // environment, and cleanup() only clears the pointer once the environment is gone.
    KivContactList *contactList = nullptr;
    std::unique_ptr<KivConStatus> host;
    std::unique_ptr<KivActionList> actions;

    KivAccount *addAccount(const QString &name)
    {
        UserAccount record;
        record.id = name;
        record.name = name;
        record.jid = name.toLower() + QStringLiteral("@example.org");
        return new KivAccount(record, contactList);
    }

    // Returns a filled menu that the caller owns. Options and presets have to be in place before
    // the call, because the entries are made here. The menu refers to the host and the actions, so
    // it must be gone before cleanup() resets them; a local variable in the test ensures that.
    std::unique_ptr<GlobalStatusMenu> globalMenu()
    {
        auto menu = std::make_unique<GlobalStatusMenu>(nullptr, host.get(), actions.get());
        menu->fill();
        // The Presets submenu takes its entries from the event loop.
        QCoreApplication::processEvents();
        return menu;
    }

private slots:
    void init()
    {
        // Comes first so that everything built below starts from the default options and no preset
        // of an earlier test remains.
        KivOptions::reset();
        // A failure here ends init(), and Qt Test then skips the test function instead of running
        // it without icons.
        QVERIFY(KivIconset::instance()->loadAll());
        environment = std::make_unique<TestEnvironment>();
        contactList = new KivContactList(environment.get(), environment.get());
        host = std::make_unique<KivConStatus>(nullptr, contactList);
        // The environment holds a plain pointer to the host, which is why cleanup() clears it
        // before destroying the host.
        environment->status = host.get();
        actions = std::make_unique<KivActionList>(contactList);
    }

    void cleanup()
    {
        // Takes things down in reverse order of creation: the actions and the host were given the
        // contact list, so they go before the environment it was built on.
        actions.reset();
        environment->status = nullptr;
        host.reset();
        environment.reset();
        contactList = nullptr;
    }

    void globalMenuOffersTheDefaultEntriesInOrder()
    {
        addPreset(QStringLiteral("Lunch"), QStringLiteral("Out eating"), XMPP::Status::Away);
        addPreset(QStringLiteral("Tom & Jerry"), QStringLiteral("Cartoons"), XMPP::Status::DND);
        auto menu = globalMenu();
        QCOMPARE(menuTexts(menu.get()),
            QStringList({ "Online", "Free for Chat", "-", "Away", "Not Available", "Do not Disturb", "Offline", "-",
                "Presets", "  Lunch", "  Tom && Jerry", "  Edit presets...", "Choose..." }));
        // "Choose..." is the registry's own action, which the main window wires.
        QCOMPARE(entryNamed(menu.get(), QStringLiteral("Choose...")),
            actions->actionsForType(2).action(QStringLiteral("choose_status")));
        // The options dialog that edits presets is not there yet: the entry says so.
        QAction *edit = entryNamed(menu.get(), QStringLiteral("Edit presets..."));
        QVERIFY(!edit->isEnabled());
        QVERIFY(NotYetAvailable::isMarked(edit));
        QCOMPARE(edit->toolTip(), NotYetAvailable::text());
        // QMenu does not show the tooltips of its actions unless told to, so without this flag the
        // explanation on the disabled entry would never appear.
        QVERIFY(presetsMenu(menu.get())->toolTipsVisible());
        // Offline is checked while no account is logged in.
        QVERIFY(entryNamed(menu.get(), QStringLiteral("Offline"))->isChecked());
    }

    void entriesFollowTheOptions_data()
    {
        QTest::addColumn<QString>("optionName");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("texts");

        // Each row changes one option from its default and gives the complete resulting menu,
        // which also pins the separators. init() runs again for every row, so options do not add
        // up. Here the away group goes together with its separator.
        QTest::newRow("only online and offline")
            << "options.status.show-only-online-offline" << QVariant(true)
            << QStringList({ "Online", "Offline", "-", "Presets", "  Edit presets...", "Choose..." });
        // Offering invisible adds a second separator, which sets Invisible and Offline apart from
        // the away group.
        QTest::newRow("invisible offered")
            << "options.ui.menu.status.invisible" << QVariant(true)
            << QStringList({ "Online", "Free for Chat", "-", "Away", "Not Available", "Do not Disturb", "-",
                   "Invisible", "Offline", "-", "Presets", "  Edit presets...", "Choose..." });
        QTest::newRow("no extended away") << "options.ui.menu.status.xa" << QVariant(false)
                                          << QStringList({ "Online", "Free for Chat", "-", "Away", "Do not Disturb",
                                                 "Offline", "-", "Presets", "  Edit presets...", "Choose..." });
        // Inline presets have no "Presets" entry and no indentation. No preset is stored in this
        // row, so only the edit entry stands in their place.
        QTest::newRow("presets inline") << "options.status.presets-in-status-menus" << QVariant(QStringLiteral("yes"))
                                        << QStringList({ "Online", "Free for Chat", "-", "Away", "Not Available",
                                               "Do not Disturb", "Offline", "-", "Edit presets...", "Choose..." });
        // The separator before the presets goes with them, so "Choose..." follows Offline
        // directly.
        QTest::newRow("no presets") << "options.status.presets-in-status-menus" << QVariant(QStringLiteral("no"))
                                    << QStringList({ "Online", "Free for Chat", "-", "Away", "Not Available",
                                           "Do not Disturb", "Offline", "Choose..." });
        // With no preset stored and the edit entry off, the submenu is empty but "Presets" is
        // still listed.
        QTest::newRow("submenu without the edit entry")
            << "options.status.show-edit-presets" << QVariant(false)
            << QStringList({ "Online", "Free for Chat", "-", "Away", "Not Available", "Do not Disturb", "Offline", "-",
                   "Presets", "Choose..." });
        QTest::newRow("reconnect") << "options.status.show-reconnect" << QVariant(true)
                                   << QStringList({ "Online", "Free for Chat", "-", "Away", "Not Available",
                                          "Do not Disturb", "Offline", "-", "Presets", "  Edit presets...", "Choose...",
                                          "Reconnect" });
    }

    void entriesFollowTheOptions()
    {
        QFETCH(QString, optionName);
        QFETCH(QVariant, value);
        QFETCH(QStringList, texts);
        KivOptions::instance()->setOption(optionName, value);
        // The temporary menu lives until the end of the full expression, long enough for
        // menuTexts() to copy the texts out.
        QCOMPARE(menuTexts(globalMenu().get()), texts);
    }

    // A right-button release asks for the status dialog instead of choosing: the menu stays
    // open and the entry is not triggered.
    void rightReleaseAsksForTheDialog()
    {
        addPreset(QStringLiteral("Lunch"), QStringLiteral("Out eating"), XMPP::Status::Away);
        auto menu = globalMenu();
        QSignalSpy selected(menu.get(), &StatusMenu::statusSelected);
        QSignalSpy presetSelected(menu.get(), &StatusMenu::statusPresetSelected);
        QSignalSpy forced(menu.get(), &StatusMenu::statusPresetDialogForced);
        // popup() returns at once, where exec() would block the test. The menu has to be on screen
        // before the click, since the click is aimed at the geometry of an entry.
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        QAction *away = entryNamed(menu.get(), QStringLiteral("Away"));
        QTest::mouseClick(menu.get(), Qt::RightButton, {}, menu->actionGeometry(away).center());
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), int(XMPP::Status::Away));
        // The second argument tells a request for the dialog (true) from a direct choice (false,
        // checked at the end of this test).
        QCOMPARE(selected.at(0).at(1).toBool(), true);
        QVERIFY(menu->isVisible());
        QVERIFY(!away->isChecked());
        // "Choose..." has nothing of its own for the right button.
        QTest::mouseRelease(menu.get(), Qt::RightButton, {},
            menu->actionGeometry(entryNamed(menu.get(), QStringLiteral("Choose..."))).center());
        // Still one signal, the one from "Away".
        QCOMPARE(selected.size(), 1);
        menu->hide();

        QMenu *presets = presetsMenu(menu.get());
        presets->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(presets));
        // The click goes to the submenu in its own coordinates, yet the signal is expected from
        // the outer menu, which the spies watch. It carries the name of the preset.
        QTest::mouseClick(presets, Qt::RightButton, {},
            presets->actionGeometry(entryNamed(presets, QStringLiteral("Lunch"))).center());
        QCOMPARE(forced.size(), 1);
        QCOMPARE(forced.at(0).at(0).toString(), QStringLiteral("Lunch"));
        QVERIFY(presetSelected.isEmpty());
        QVERIFY(presets->isVisible());
        presets->hide();

        // The left button chooses.
        away->trigger();
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.at(1).at(1).toBool(), false);
    }

    // In the global menu a click never moves a check mark, in both the status and the
    // preset entries; only the status it is told does. After the presets change the
    // rebuilt menu keeps to that, and the account menu keeps "Ignore global actions".
    void menusKeepTheirOwnEntriesAfterPresetsChange()
    {
        KivAccount *account = addAccount(QStringLiteral("Work"));
        auto global = globalMenu();
        AccountStatusMenu accountMenu(nullptr, host.get(), account);
        accountMenu.fill();
        const QStringList accountTexts = menuTexts(&accountMenu);
        // Takes the last three texts, so the check does not depend on what comes before them.
        QCOMPARE(accountTexts.mid(accountTexts.size() - 3), QStringList({ "Choose...", "-", "Ignore global actions" }));

        addPreset(QStringLiteral("Lunch"), QStringLiteral("Out eating"), XMPP::Status::Away);
        host->emitStatusPresetsChanged();
        QCoreApplication::processEvents();
        QVERIFY(menuTexts(global.get()).contains(QStringLiteral("  Lunch")));
        QVERIFY(menuTexts(&accountMenu).contains(QStringLiteral("  Lunch")));

        for (const QString &text : { QStringLiteral("Away"), QStringLiteral("Lunch") }) {
            // Looked up after the rebuild, because a pointer taken earlier may belong to a
            // replaced entry.
            QAction *entry = entryNamed(global.get(), text);
            QVERIFY2(entry, qPrintable(text));
            QVERIFY(!entry->isChecked());
            entry->trigger();
            // QAction::trigger() flips a checkable action by itself, so an unchanged mark means
            // the menu does not let the click stand.
            QVERIFY2(!entry->isChecked(), qPrintable(text));
        }
        QVERIFY(entryNamed(global.get(), QStringLiteral("Offline"))->isChecked());
        // Type and message both match the preset, so "Lunch" is checked in place of the plain
        // "Away". With the message "elsewhere" below, only the type matches and the mark moves to
        // "Away".
        global->statusChanged(XMPP::Status(XMPP::Status::Away, QStringLiteral("Out eating")));
        QVERIFY(entryNamed(global.get(), QStringLiteral("Lunch"))->isChecked());
        QVERIFY(!entryNamed(global.get(), QStringLiteral("Away"))->isChecked());
        global->statusChanged(XMPP::Status(XMPP::Status::Away, QStringLiteral("elsewhere")));
        QVERIFY(!entryNamed(global.get(), QStringLiteral("Lunch"))->isChecked());
        QVERIFY(entryNamed(global.get(), QStringLiteral("Away"))->isChecked());

        QAction *ignore = entryNamed(&accountMenu, QStringLiteral("Ignore global actions"));
        QVERIFY(ignore);
        QVERIFY(ignore->isCheckable());
        QVERIFY(!ignore->isChecked());
        QCOMPARE(ignore->toolTip(),
            QStringLiteral("Ignore all global actions for this account. For example, autostatus, mood, activity etc."));
        // Triggering the entry writes the setting to the account, which is what lets the mark
        // survive the next rebuild.
        ignore->trigger();
        QVERIFY(account->storedSettings().ignoreGlobalActions);
        // Rebuilt again, the entry reads the account's setting.
        host->emitStatusPresetsChanged();
        // The entry sits in the account menu itself, not in the Presets submenu, so no pass of the
        // event loop is needed before looking it up.
        ignore = entryNamed(&accountMenu, QStringLiteral("Ignore global actions"));
        QVERIFY(ignore);
        QVERIFY(ignore->isChecked());
    }

    void presetChangesLeaveMenusWithoutPresetsAlone()
    {
        setOption("options.status.presets-in-status-menus", QStringLiteral("no"));
        auto menu = globalMenu();
        QAction *first = menu->actions().first();
        addPreset(QStringLiteral("Lunch"), QStringLiteral("Out eating"), XMPP::Status::Away);
        host->emitStatusPresetsChanged();
        // Compares pointers, not texts: the same object at the front shows that the entries were
        // not rebuilt.
        QCOMPARE(menu->actions().first(), first);
    }

    // With the built-in options an invisible preset is offered as do-not-disturb, while
    // the status box falls back to offline; choosing the preset still sends invisible.
    void invisibleIsOfferedInItsPlace()
    {
        addPreset(QStringLiteral("Hidden"), QStringLiteral("not here"), XMPP::Status::Invisible);
        auto menu = globalMenu();
        QAction *hidden = entryNamed(menu.get(), QStringLiteral("Hidden"));
        QVERIFY(hidden);
        // The entry carries the offered type, do-not-disturb, while the stored preset keeps
        // invisible. The check mark follows the offered type, so a status of DND with the preset's
        // message checks it, and triggering it reports the stored type.
        QCOMPARE(hidden->property("status").toInt(), int(XMPP::Status::DND));
        QCOMPARE(static_cast<IconAction *>(hidden)->kivIcon()->name(), QStringLiteral("status/dnd"));
        menu->statusChanged(XMPP::Status(XMPP::Status::DND, QStringLiteral("not here")));
        QVERIFY(hidden->isChecked());
        QSignalSpy chosen(menu.get(), &StatusMenu::statusPresetSelected);
        hidden->trigger();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).value<XMPP::Status>().type(), XMPP::Status::Invisible);

        StatusComboBox box(nullptr, XMPP::Status::Online);
        // findData() gives -1 for a value that is not in the box, so invisible is not among the
        // items and filling for it has to select something else.
        QCOMPARE(box.findData(int(XMPP::Status::Invisible)), -1);
        fillStatusCombo(&box, XMPP::Status::Invisible);
        QCOMPARE(currentStatusType(&box), XMPP::Status::Offline);
        // Set before the next box is built, since its items are chosen on construction. Free for
        // chat then falls back to online.
        setOption("options.ui.menu.status.chat", false);
        StatusComboBox noChat(nullptr, XMPP::Status::FreeForChat);
        QCOMPARE(currentStatusType(&noChat), XMPP::Status::Online);
        QCOMPARE(noChat.count(), 5);
        QSignalSpy changed(&noChat, &StatusComboBox::statusChanged);
        // The spy was attached after construction, so only this change is counted. The index
        // really moves, from online to do-not-disturb; setting the current index again would emit
        // nothing.
        noChat.setCurrentIndex(noChat.findData(int(XMPP::Status::DND)));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<XMPP::Status::Type>(), XMPP::Status::DND);
    }

    // Choosing a preset sends its stored status and remembers it as the last used one only
    // while "by-template" says so.
    void choosingAPresetSendsItsStatus_data()
    {
        QTest::addColumn<bool>("byTemplate");
        QTest::addColumn<QVariant>("priority");
        // An invalid QVariant in the priority column stands for a preset without a priority and
        // becomes std::nullopt when the preset is added.
        QTest::newRow("remembered, with priority") << true << QVariant(5);
        QTest::newRow("remembered, without priority") << true << QVariant();
        QTest::newRow("not remembered") << false << QVariant(5);
    }

    void choosingAPresetSendsItsStatus()
    {
        QFETCH(bool, byTemplate);
        QFETCH(QVariant, priority);
        setOption("options.status.last-overwrite.by-template", byTemplate);
        // Known earlier values make both outcomes visible: "online", "before" and "1" must survive
        // when the choice is not remembered and be replaced when it is.
        setOption("options.status.last-status", QStringLiteral("online"));
        setOption("options.status.last-message", QStringLiteral("before"));
        setOption("options.status.last-priority", QStringLiteral("1"));
        addPreset(QStringLiteral("Greece"), QStringLiteral("far away"), XMPP::Status::XA,
            priority.isValid() ? std::optional<int>(priority.toInt()) : std::nullopt);
        auto menu = globalMenu();
        QSignalSpy chosen(menu.get(), &StatusMenu::statusPresetSelected);
        entryNamed(menu.get(), QStringLiteral("Greece"))->trigger();
        QCOMPARE(chosen.size(), 1);
        const auto status = chosen.at(0).at(0).value<XMPP::Status>();
        QCOMPARE(status.type(), XMPP::Status::XA);
        QCOMPARE(status.status(), QStringLiteral("far away"));
        // The second argument says whether the preset has a priority of its own, so the number in
        // the status is compared only in that case.
        QCOMPARE(chosen.at(0).at(1).toBool(), priority.isValid());
        if (priority.isValid())
            QCOMPARE(status.priority(), 5);
        QCOMPARE(chosen.at(0).at(2).toBool(), true);
        QCOMPARE(menuOption("options.status.last-status").toString(),
            byTemplate ? QStringLiteral("xa") : QStringLiteral("online"));
        QCOMPARE(menuOption("options.status.last-message").toString(),
            byTemplate ? QStringLiteral("far away") : QStringLiteral("before"));
        // A remembered preset without a priority also clears the earlier "1", so a stale priority
        // does not stay beside the new status and message.
        QCOMPARE(menuOption("options.status.last-priority").toString(),
            byTemplate ? (priority.isValid() ? QStringLiteral("5") : QString()) : QStringLiteral("1"));
    }

    void accountMenuChecksTheAccountsStatus()
    {
        KivAccount *account = addAccount(QStringLiteral("Home"));
        AccountStatusMenu menu(nullptr, host.get(), account);
        menu.fill();
        QVERIFY(entryNamed(&menu, QStringLiteral("Offline"))->isChecked());
        QSignalSpy reconnect(&menu, &AccountStatusMenu::reconnectActivated);
        // The menu was filled before this option changed. The rebuild that follows the signal
        // reads the options again, and that is how "Reconnect" appears.
        setOption("options.status.show-reconnect", true);
        host->emitStatusPresetsChanged();
        QAction *again = entryNamed(&menu, QStringLiteral("Reconnect"));
        QVERIFY(again);
        again->trigger();
        QCOMPARE(reconnect.size(), 1);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
KIVORA_TEST(StatusMenusTest)
#include "tst_statusmenus.moc"
