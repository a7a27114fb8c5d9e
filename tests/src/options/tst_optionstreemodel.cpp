/*
 * Checks that OptionsTreeModel presents an OptionsTree as rows, either nested by name part or flat
 * with full names, and stays consistent while the tree changes beneath it. Changes run both ways:
 * a store in the tree should reach the model as row or data notifications, and setData() on the
 * model should end up in the tree. Rows are sorted by name, so fixed positions such as row 0 for
 * Zeta and row 1 for options follow from what fill() stores. A new top-level name in fill() would
 * shift them.
 */
#include "testregistry.h"

#include "optionstree.h"
#include "optionstreemodel.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Gives six leaves under three top-level names, which sort as Zeta, options, plugins because
// capitals come before small letters. The name muc occurs both below options and below options.ui,
// so a node cannot be told by its last part alone.
void fill(OptionsTree *tree)
{
    tree->setOption(QStringLiteral("options.ui.chat.opacity"), 100);
    tree->setOption(QStringLiteral("options.ui.chat.theme"), QStringLiteral("kiv/new_classic"));
    tree->setOption(QStringLiteral("options.ui.muc.size"), QSize(1, 2));
    tree->setOption(QStringLiteral("options.muc.show-joins"), false);
    tree->setOption(QStringLiteral("plugins.auto-load.omemo"), true);
    tree->setOption(QStringLiteral("Zeta"), 1);
}

// Reads column 0, which holds the last name part in tree mode and the full name in flat mode.
QStringList rowNames(const OptionsTreeModel &model, const QModelIndex &parent = QModelIndex())
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names.append(model.data(model.index(row, 0, parent)).toString());
    return names;
}

} // namespace

class OptionsTreeModelTest : public QObject {
    Q_OBJECT

private slots:
    void staysConsistentWhileTheTreeChanges_data()
    {
        QTest::addColumn<bool>("flat");
        QTest::newRow("tree") << false;
        QTest::newRow("flat") << true;
    }

    void staysConsistentWhileTheTreeChanges()
    {
        QFETCH(bool, flat);
        OptionsTree tree;
        fill(&tree);
        OptionsTreeModel model(&tree);
        model.setFlat(flat);
        // The tester listens to the model's signals and checks rows and parents as they arrive.
        // Much of this test's checking therefore happens inside the setOption and removeOption
        // calls below, not just in the comparisons at the end.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // Let the model hand out indexes for everything, as an expanded view would.
        std::function<void(const QModelIndex &)> visit = [&](const QModelIndex &parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                for (int column = 0; column < model.columnCount(parent); ++column)
                    model.data(model.index(row, column, parent));
                // Child rows hang on column 0, so the walk goes down through that column and ends
                // where rowCount() is 0. In flat mode that is already the case below the first
                // level.
                visit(model.index(row, 0, parent));
            }
        };
        visit(QModelIndex());

        tree.setOption(QStringLiteral("options.ui.chat.avatars"), 3);
        tree.setOption(QStringLiteral("options.ui.chat.opacity"), 50);
        // In tree mode this one store brings in the nodes brand, new and deep together with the
        // leaf; in flat mode it is a single row.
        tree.setOption(QStringLiteral("options.brand.new.deep.value"), QStringLiteral("x"));
        // Alpha sorts before everything else, so the top-level rows already handed out move down
        // by one.
        tree.setOption(QStringLiteral("Alpha"), true);
        visit(QModelIndex());
        // The tree can signal an insertion for a store that it refuses. The model must not end up
        // with a row for an option that never came into being.
        QTest::ignoreMessage(QtWarningMsg, "Error: Trying to add option node Zeta but it already exists as a value");
        tree.setOption(QStringLiteral("Zeta.below"), 2);
        QTest::ignoreMessage(QtWarningMsg, "Error: Trying to add option value chat but it already exists as a subtree");
        tree.setOption(QStringLiteral("options.ui.chat"), 2);

        QVERIFY(tree.removeOption(QStringLiteral("options.ui.chat.theme")));
        // Refused and missing removals are signalled too, so here the model hears of a removal
        // after which nothing is gone.
        QVERIFY(!tree.removeOption(QStringLiteral("options.ui.muc")));
        QVERIFY(!tree.removeOption(QStringLiteral("not.there")));
        visit(QModelIndex());
        // In flat mode this takes out three rows at once: avatars and opacity of chat, and size of
        // muc.
        QVERIFY(tree.removeOption(QStringLiteral("options.ui"), true));
        visit(QModelIndex());
        QVERIFY(tree.removeOption(QStringLiteral("options.brand"), true));

        QStringList expected = tree.childOptionNames();
        if (flat) {
            // The tree's own list needs sorting first, because the model's rows are sorted and the
            // tree's order is not relied on.
            std::sort(expected.begin(), expected.end());
            QCOMPARE(rowNames(model), expected);
        } else {
            QCOMPARE(rowNames(model),
                QStringList({ QStringLiteral("Alpha"), QStringLiteral("Zeta"), QStringLiteral("options"),
                    QStringLiteral("plugins") }));
            // Alpha has pushed options from row 1 to row 2. With ui and brand removed, muc is its
            // one remaining child.
            const QModelIndex options = model.index(2, 0);
            QCOMPARE(rowNames(model, options), QStringList { QStringLiteral("muc") });
        }
    }

    void emptyTreeHasNoRows()
    {
        OptionsTree tree;
        OptionsTreeModel model(&tree);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.index(0, 0).isValid());
        model.setFlat(true);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.index(0, 0).isValid());
        // The invalid index stands for the root, whose option name is the empty string.
        QCOMPARE(model.optionName(QModelIndex()), QString());
    }

    void outOfRangeGivesInvalidIndexes()
    {
        OptionsTree tree;
        fill(&tree);
        OptionsTreeModel model(&tree);
        QCOMPARE(model.columnCount(), 4);
        QVERIFY(!model.index(0, 4).isValid());
        QVERIFY(!model.index(0, -1).isValid());
        QVERIFY(!model.index(-1, 0).isValid());
        // The row count itself is already out of range: valid rows run from 0 to rowCount() - 1
        // and valid columns from 0 to 3.
        QVERIFY(!model.index(model.rowCount(), 0).isValid());
        QVERIFY(model.index(model.rowCount() - 1, 3).isValid());
    }

    void headersNameTheFourColumns()
    {
        OptionsTree tree;
        OptionsTreeModel model(&tree);
        const QStringList names { QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Value"),
            QStringLiteral("Comment") };
        for (int section = 0; section < 4; ++section) {
            QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), names.at(section));
            // The model ignores the orientation, so vertical headers give the same four names.
            QCOMPARE(model.headerData(section, Qt::Vertical).toString(), names.at(section));
        }
        QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void switchingModeResetsOnlyOnChange()
    {
        OptionsTree tree;
        fill(&tree);
        OptionsTreeModel model(&tree);
        const QModelIndex options = model.index(1, 0);
        QCOMPARE(model.optionName(options), QStringLiteral("options"));
        const QModelIndex muc = model.index(0, 0, options);
        // The id is noted before the mode changes, to show that the node muc keeps its id through
        // two resets.
        const quintptr mucId = muc.internalId();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QVERIFY(model.setFlat(true));
        // Asking for the mode already in use returns false and causes no reset, so views keep
        // their selection and expanded rows.
        QVERIFY(!model.setFlat(true));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("options.muc.show-joins"));
        QVERIFY(!model.parent(model.index(1, 0)).isValid());
        QVERIFY(model.setFlat(false));
        // A reset invalidates indexes fetched earlier, so the path through options is walked again
        // and the ids alone are compared.
        QCOMPARE(model.index(0, 0, model.index(1, 0)).internalId(), mucId);
    }

    void rowsSortByCodeUnits()
    {
        OptionsTree tree;
        tree.setOption(QStringLiteral("b"), 1);
        tree.setOption(QStringLiteral("B"), 1);
        tree.setOption(QStringLiteral("a.x"), 1);
        tree.setOption(QStringLiteral("a-b"), 1);
        OptionsTreeModel model(&tree);
        // Tree mode compares single parts, and "a" comes before "a-b" because it is a prefix of
        // it.
        QCOMPARE(rowNames(model),
            QStringList({ QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("a-b"), QStringLiteral("b") }));
        model.setFlat(true);
        // Flat mode compares full names, where '-' (0x2D) comes before '.' (0x2E), so a-b now
        // precedes a.x. Sorting the flat list by parts would give the wrong order.
        QCOMPARE(rowNames(model),
            QStringList({ QStringLiteral("B"), QStringLiteral("a-b"), QStringLiteral("a.x"), QStringLiteral("b") }));
    }

    void onlyLeafValuesAreEditable()
    {
        OptionsTree tree;
        fill(&tree);
        OptionsTreeModel model(&tree);
        const QModelIndex options = model.index(1, 0);
        // A subtree has no value of its own, so even its value column can be selected but not
        // edited.
        QCOMPARE(model.flags(options.siblingAtColumn(2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        const QModelIndex zeta = model.index(0, 0);
        QCOMPARE(model.optionName(zeta), QStringLiteral("Zeta"));
        QVERIFY(model.flags(zeta.siblingAtColumn(2)) & Qt::ItemIsEditable);
        for (int column : { 0, 1, 3 })
            QVERIFY(!(model.flags(zeta.siblingAtColumn(column)) & Qt::ItemIsEditable));
        QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    }

    void showsTypeValueAndComment()
    {
        OptionsTree tree;
        tree.setOption(QStringLiteral("n.text"), QStringLiteral("first line\nsecond line"));
        OptionsTreeModel model(&tree);
        const QModelIndex n = model.index(0, 0);
        const QModelIndex text = model.index(0, 0, n);
        QCOMPARE(model.data(text).toString(), QStringLiteral("text"));
        QCOMPARE(model.data(text.siblingAtColumn(1)).toString(), QStringLiteral("QString"));
        // The display shows just the first line, while the edit role gives the full text. An
        // editor filled from the display text would lose the second line when it saved.
        QCOMPARE(model.data(text.siblingAtColumn(2)).toString(), QStringLiteral("first line"));
        QCOMPARE(
            model.data(text.siblingAtColumn(2), Qt::EditRole).toString(), QStringLiteral("first line\nsecond line"));
        QVERIFY(model.data(n.siblingAtColumn(1)).toString().isEmpty());
        QVERIFY(!model.data(n.siblingAtColumn(2)).isValid());
    }

    void setDataConvertsToTheOptionsType()
    {
        OptionsTree tree;
        tree.setOption(QStringLiteral("n.count"), 5);
        OptionsTreeModel model(&tree);
        const QModelIndex n = model.index(0, 0);
        const QModelIndex count = model.index(0, 2, n);
        // The option holds an int, so the text "12" is stored as 12 and the option's type survives
        // the edit.
        QVERIFY(model.setData(count, QStringLiteral("12")));
        QCOMPARE(tree.getOption(QStringLiteral("n.count")), QVariant(12));
        // Text that is no number converts to 0, and setData() still reports success.
        QVERIFY(model.setData(count, QStringLiteral("many")));
        QCOMPARE(tree.getOption(QStringLiteral("n.count")), QVariant(0));
        // Columns other than the value, and rows that are subtrees, are refused and leave the
        // option at 0.
        QVERIFY(!model.setData(count.siblingAtColumn(0), QStringLiteral("7")));
        QVERIFY(!model.setData(n.siblingAtColumn(2), QStringLiteral("7")));
        QCOMPARE(tree.getOption(QStringLiteral("n.count")), QVariant(0));
        QTest::ignoreMessage(QtWarningMsg, "Sorry don't know how to do that!");
        // A QSize has no conversion to int, so this edit is refused with a warning instead of
        // storing a default.
        QVERIFY(!model.setData(count, QVariant::fromValue(QSize(1, 1))));
    }

    void changesReachOnlyShownOptions()
    {
        OptionsTree tree;
        fill(&tree);
        OptionsTreeModel model(&tree);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // No index below options has been asked for yet, so no view can be showing this option and
        // no dataChanged is expected.
        tree.setOption(QStringLiteral("options.ui.chat.opacity"), 1);
        QCOMPARE(changes.size(), 0);
        const QModelIndex zeta = model.index(0, 0);
        // The index for Zeta was fetched just before, so this change is announced, and for the
        // value column rather than for column 0.
        tree.setOption(QStringLiteral("Zeta"), 2);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex(), zeta.siblingAtColumn(2));
    }
};

KIVORA_TEST(OptionsTreeModelTest)
#include "tst_optionstreemodel.moc"
