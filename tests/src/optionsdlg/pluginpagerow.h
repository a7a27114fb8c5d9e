#pragma once

#include <QtTest/QTest>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTreeWidget>

// The Plugins page's row of a plug-in, found by its short name, and a click on its box.
namespace PluginPageRow {

inline QTreeWidgetItem *find(QTreeWidget *tree, const QString &shortName)
{
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        if (tree->topLevelItem(row)->data(0, Qt::UserRole).toString() == shortName)
            return tree->topLevelItem(row);
    }
    return nullptr;
}

inline void clickBox(QTreeWidget *tree, QTreeWidgetItem *item)
{
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = tree->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace PluginPageRow
