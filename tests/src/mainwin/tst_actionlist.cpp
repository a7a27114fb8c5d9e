#include "testregistry.h"

#include "actionlist.h"
#include "iconaction.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <memory>

// Named action lists: placeholders, forgetting destroyed actions, masks and clones.
class ActionListTest : public QObject {
    Q_OBJECT

    static IconAction *newAction(const QString &text, QObject *parent = nullptr)
    {
        return new IconAction(text, parent, QString());
    }

private slots:
    void placeholderHasNoAction()
    {
        ActionList list(QStringLiteral("Buttons"), 1, false);
        QSignalSpy added(&list, &ActionList::actionAdded);
        list.addAction(QStringLiteral("separator"), nullptr);
        QCOMPARE(list.actionNames(), QStringList { QStringLiteral("separator") });
        QVERIFY(!list.action(QStringLiteral("separator")));
        QCOMPARE(added.count(), 0);

        std::unique_ptr<IconAction> quit(newAction(QStringLiteral("Quit")));
        list.addAction(QStringLiteral("menu_quit"), quit.get());
        QCOMPARE(added.count(), 1);
        QCOMPARE(quit->objectName(), QStringLiteral("menu_quit"));
    }

    void destroyingAnActionDropsOnlyThatAction()
    {
        ActionList list(QStringLiteral("Buttons"), 1, false);
        auto *first = newAction(QStringLiteral("one"));
        std::unique_ptr<IconAction> second(newAction(QStringLiteral("two")));
        list.addAction(QStringLiteral("go"), first);
        list.addAction(QStringLiteral("go"), second.get());
        QCOMPARE(list.action(QStringLiteral("go")), second.get());

        delete first;
        QCOMPARE(list.actionNames(), QStringList { QStringLiteral("go") });
        QCOMPARE(list.action(QStringLiteral("go")), second.get());

        second.reset();
        QVERIFY(list.actionNames().isEmpty());
        QVERIFY(!list.action(QStringLiteral("go")));
    }

    void actionRenamedByAnotherListIsStillForgotten()
    {
        ActionList chat(QStringLiteral("Chat"), 8, false);
        ActionList plugins(QStringLiteral("Plugins"), 8, false);
        auto *action = newAction(QStringLiteral("Game"));
        chat.addAction(QStringLiteral("chat_game"), action);
        plugins.addAction(QStringLiteral("game-plugin"), action);
        delete action;
        QVERIFY(chat.actionNames().isEmpty());
        QVERIFY(!chat.action(QStringLiteral("chat_game")));
        QVERIFY(plugins.actionNames().isEmpty());
    }

    void combinedListHeldByValueForgetsDestroyedActions()
    {
        MetaActionList registry;
        auto *buttons = new ActionList(QStringLiteral("Buttons"), 2, false);
        auto *quit = newAction(QStringLiteral("Quit"));
        std::unique_ptr<IconAction> find(newAction(QStringLiteral("Find")));
        buttons->addAction(QStringLiteral("menu_quit"), quit);
        buttons->addAction(QStringLiteral("menu_find"), find.get());
        registry.addList(buttons);

        const ActionList combined = registry.actionsForType(2);
        QCOMPARE(combined.action(QStringLiteral("menu_quit")), quit);
        delete quit;
        QVERIFY(!combined.action(QStringLiteral("menu_quit")));
        QCOMPARE(combined.actionNames(), QStringList { QStringLiteral("menu_find") });
        QCOMPARE(buttons->actionNames(), QStringList { QStringLiteral("menu_find") });

        ActionList copy(combined);
        find.reset();
        QVERIFY(!copy.action(QStringLiteral("menu_find")));
        QVERIFY(copy.actionNames().isEmpty());
    }

    void selectsListsByMaskBitFirst_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QStringList>("lists");
        QTest::addColumn<QStringList>("combined");
        QTest::newRow("none") << 0 << QStringList() << QStringList();
        QTest::newRow("bit 1") << 2 << QStringList { "main", "both" } << QStringList { "m", "b" };
        // Bit 0 first in set order, then bit 1: "both" comes once for each.
        QTest::newRow("bits 0 and 1") << 3 << QStringList { "both", "common", "main", "both" }
                                      << QStringList { "b", "c", "m", "b" };
        QTest::newRow("unused bit") << 64 << QStringList() << QStringList();
        QTest::newRow("top bit") << int(0x80000000u) << QStringList { "top" } << QStringList { "t" };
    }

    void selectsListsByMaskBitFirst()
    {
        QFETCH(int, mask);
        QFETCH(QStringList, lists);
        QFETCH(QStringList, combined);
        MetaActionList registry;
        QObject owner;
        const QList<QPair<QString, int>> made
            = { { "main", 2 }, { "both", 3 }, { "common", 1 }, { "top", int(0x80000000u) } };
        for (const auto &entry : made) {
            auto *list = new ActionList(entry.first, entry.second, false);
            list->addAction(entry.first.left(1), newAction(entry.first, &owner));
            registry.addList(list);
        }
        QStringList names;
        for (ActionList *list : registry.actionLists(mask))
            names.append(list->name());
        QCOMPARE(names, lists);
        const ActionList all = registry.actionsForType(mask);
        QCOMPARE(all.actionNames(), combined);
        QCOMPARE(all.id(), 0);
        QVERIFY(all.name().isEmpty());
    }

    void findsListByExactNameAndId()
    {
        MetaActionList registry;
        registry.addList(new ActionList(QStringLiteral("Plugins"), 5, false));
        registry.addList(nullptr);
        QVERIFY(!registry.actionList(QStringLiteral("Plugins"), 4));
        QVERIFY(!registry.actionList(QStringLiteral("plugins"), 5));
        QCOMPARE(registry.actionList(QStringLiteral("Plugins"), 5)->id(), 5);
    }

    void cloneGoesWithItsSource()
    {
        ActionList list(QStringLiteral("Chat"), 8, false);
        auto *source = newAction(QStringLiteral("Clear"));
        source->setCheckable(true);
        list.addAction(QStringLiteral("chat_clear"), source);
        QWidget window;
        QVERIFY(!list.cloneActionInto(QStringLiteral("chat_missing"), &window));

        QPointer<IconAction> clone = list.cloneActionInto(QStringLiteral("chat_clear"), &window);
        QVERIFY(clone);
        QVERIFY(clone != source);
        QCOMPARE(clone->parent(), &window);
        QVERIFY(window.actions().contains(clone.data()));
        QVERIFY(clone->isCheckable());

        delete source;
        QVERIFY(clone);
        QTRY_VERIFY(!clone);
        QVERIFY(window.actions().isEmpty());
    }

    void ownedActionsGoWithTheirList()
    {
        QPointer<IconAction> owned = newAction(QStringLiteral("owned"));
        QPointer<IconAction> twice = newAction(QStringLiteral("twice"));
        std::unique_ptr<IconAction> kept(newAction(QStringLiteral("kept")));
        {
            MetaActionList registry;
            auto *owner = new ActionList(QStringLiteral("Own"), 1, true);
            owner->addAction(QStringLiteral("a"), owned);
            owner->addAction(QStringLiteral("b"), twice);
            owner->addAction(QStringLiteral("b2"), twice);
            auto *borrower = new ActionList(QStringLiteral("Borrowed"), 1, false);
            borrower->addAction(QStringLiteral("k"), kept.get());
            borrower->addAction(QStringLiteral("gap"), nullptr);
            registry.addList(owner);
            registry.addList(borrower);
            {
                // A copy of an owning list never deletes what the list deletes.
                ActionList copy(*owner);
                QCOMPARE(copy.actionNames().size(), 3);
            }
            QVERIFY(owned && twice);

            registry.clear();
            QVERIFY(!owned);
            QVERIFY(!twice);
            QVERIFY(owner->actionNames().isEmpty());
            QVERIFY(!borrower->action(QStringLiteral("k")));
            QCOMPARE(borrower->actionNames(), (QStringList { QStringLiteral("k"), QStringLiteral("gap") }));
        }
        QVERIFY(kept);
    }
};

KIVORA_TEST(ActionListTest)
#include "tst_actionlist.moc"
