/*
 * Checks the registry of named window actions: which names each list type holds, the tool tips,
 * the items that options leave out, and the options that reach actions already built. Each test
 * builds its own KivActionList after init() has reset the shared KivOptions instance, so option
 * values set by one test do not reach the next. Actions are looked up by name in the merged list
 * that actionsForType() returns for a type mask.
 */
#include "testregistry.h"

#include "iconaction.h"
#include "kivactionlist.h"
#include "kivoptions.h"

#include <QtTest/QTest>

class KivActionListTest : public QObject {
    Q_OBJECT

    static QString toolTipOf(const KivActionList &registry, const QString &name)
    {
        // The mask sets the low eight bits, so a name is found whichever of the tested list types
        // it belongs to.
        const ActionList all = registry.actionsForType(0xff);
        IconAction *action = all.action(name);
        // An unknown name gives a marker text, so the comparison in texts() fails with a readable
        // value instead of using a null pointer.
        return action ? action->toolTip() : QStringLiteral("<missing>");
    }

private slots:
    // QtTest runs this before each test function and each data row, so the registries built there
    // start from the default options.
    void init() { KivOptions::reset(); }

    void holdsEveryNamedActionPerType()
    {
        KivActionList registry(nullptr);
        const ActionList common = registry.actionsForType(KivActionList::ListTypeCommon);
        const ActionList main = registry.actionsForType(KivActionList::ListTypeMainWindow);
        const ActionList chat = registry.actionsForType(KivActionList::ListTypeChat);
        const ActionList groupchat = registry.actionsForType(KivActionList::ListTypeGroupchat);
        QCOMPARE(common.actionNames(), QStringList({ "separator", "spacer" }));
        // Every name finds its action, and the main window's are not the chat windows'.
        for (const ActionList *list : { &main, &chat, &groupchat }) {
            // An empty list would pass the loop below without a single check.
            QVERIFY(!list->actionNames().isEmpty());
            for (const QString &name : list->actionNames()) {
                QVERIFY2(list->action(name), qPrintable(name));
                // The second operand exempts the main window's list, which naturally finds its own
                // names; for the two chat lists the lookup in main must fail.
                QVERIFY2(!main.action(name) || list == &main, qPrintable(name));
            }
        }
        // Type 3 joins two lists: "spacer" is one of the two common names, while "menu_quit" is
        // not and so comes from the main window's list. The chat action stays out.
        const ActionList window = registry.actionsForType(3);
        QVERIFY(window.action(QStringLiteral("spacer")));
        QVERIFY(window.action(QStringLiteral("menu_quit")));
        QVERIFY(!window.action(QStringLiteral("chat_clear")));
        QCOMPARE(window.action(QStringLiteral("menu_quit"))->objectName(), QStringLiteral("menu_quit"));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("self") << "show_self"
                              << "Toggles visibility of self contact in roster";
        QTest::newRow("statusmsg") << "show_statusmsg"
                                   << "Toggles visibility of status messages of contacts";
        QTest::newRow("readme") << "help_readme"
                                << "Show ReadMe file";
        // Entries whose page or room has no address say so instead.
        QTest::newRow("wiki") << "help_online_wiki"
                              << "The Kivora project has no wiki yet";
        QTest::newRow("home") << "help_online_home"
                              << "The Kivora project has no home page yet";
        QTest::newRow("muc") << "help_kiv_muc"
                             << "The Kivora project has no discussion room yet";
        QTest::newRow("away") << "status_away"
                              << "Changes your global status to 'Away'";
        QTest::newRow("quit") << "menu_quit"
                              << "Quits Kivora";
    }

    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, toolTip);
        KivActionList registry(nullptr);
        QCOMPARE(toolTipOf(registry, name), toolTip);
    }

    void lockdownLeavesOutOptionalItems_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("missing");
        QTest::newRow("lockdown") << "options.ui.contactlist.lockdown-roster"
                                  << "menu_add_contact";
        QTest::newRow("no disco") << "options.ui.contactlist.disable-service-discovery"
                                  << "menu_disco";
    }

    // Takes the expected names from a registry built with default options, then compares them with
    // those of a second registry built once the option is set.
    void lockdownLeavesOutOptionalItems()
    {
        QFETCH(QString, option);
        QFETCH(QString, missing);
        QStringList kept;
        {
            // The block destroys this registry before the option changes; the names have been
            // copied into kept by then.
            KivActionList unlocked(nullptr);
            ActionList *items = unlocked.actionList(QStringLiteral("Menu Items"), KivActionList::ListTypeMainWindow);
            QVERIFY(items);
            kept = items->actionNames();
        }
        // removeAll() returns how many entries it took out. One proves that the item is present by
        // default and not doubled, and the same call turns kept into the expected list.
        QVERIFY(kept.removeAll(missing) == 1);
        KivOptions::instance()->setOption(option, true);
        KivActionList registry(nullptr);
        ActionList *items = registry.actionList(QStringLiteral("Menu Items"), KivActionList::ListTypeMainWindow);
        QVERIFY(items);
        // Only that one item is left out.
        QCOMPARE(items->actionNames(), kept);
        QVERIFY(!items->actionNames().contains(missing));
    }

    // The action pointers are fetched once and checked again after the options change, so the
    // registry has to update its existing actions rather than wait for a new registry.
    void optionsTakeEffectLive()
    {
        KivActionList registry(nullptr);
        const ActionList all = registry.actionsForType(3);
        IconAction *quit = all.action(QStringLiteral("menu_quit"));
        IconAction *invisible = all.action(QStringLiteral("status_invisible"));
        IconAction *xa = all.action(QStringLiteral("status_xa"));
        // These defaults are the opposite of what the options below ask for, so each later check
        // proves a change.
        QVERIFY(quit->shortcuts().isEmpty());
        QVERIFY(!invisible->isVisible());
        QVERIFY(xa->isVisible());

        KivOptions::instance()->setOption(
            QStringLiteral("options.shortcuts.alist.menu_quit"), QStringLiteral("Ctrl+Q"));
        KivOptions::instance()->setOption(QStringLiteral("options.ui.menu.status.invisible"), true);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.menu.status.xa"), false);
        QCOMPARE(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QVERIFY(invisible->isVisible());
        QVERIFY(!xa->isVisible());

        // The separator is the exception: a shortcut stored under its name must not reach the
        // action.
        KivOptions::instance()->setOption(
            QStringLiteral("options.shortcuts.alist.separator"), QStringLiteral("Ctrl+S"));
        QVERIFY(all.action(QStringLiteral("separator"))->shortcuts().isEmpty());
    }
};

KIVORA_TEST(KivActionListTest)

#include "tst_kivactionlist.moc"
