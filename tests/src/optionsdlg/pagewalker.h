#pragma once

#include "metaoptionstab.h"
#include "optionsdlg.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>

#include <functional>

// Walks a preferences window as a user would: clicks every entry of the page list and,
// on a page with tabs, every tab and the tabs inside it, handing each shown page's id and
// widget to the visitor.
namespace PageWalker {

// The texts of the labels, buttons and lists on a page that do not fit their widgets.
inline QStringList clippedTexts(QWidget *page)
{
    QStringList clipped;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        // Colour swatches and icon buttons have no text to cut.
        const bool showsText = (button && !button->text().isEmpty()) || qobject_cast<QLabel *>(widget)
            || qobject_cast<QComboBox *>(widget);
        if (!showsText || !widget->isVisible())
            continue;
        const auto *label = qobject_cast<QLabel *>(widget);
        // A wrapping label grows downwards instead.
        if (label && label->wordWrap())
            continue;
        if (widget->width() < widget->sizeHint().width())
            clipped << widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className();
    }
    return clipped;
}

using Visitor = std::function<void(const QByteArray &id, QWidget *shown)>;

inline void visitTabs(OptionsTab *page, QWidget *shown, const Visitor &visit)
{
    auto *meta = qobject_cast<MetaOptionsTab *>(page);
    auto *tabs = shown ? shown->findChild<OptionsTabWidget *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!meta || !tabs)
        return;
    for (OptionsTab *child : meta->children()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) != child->name())
                continue;
            QTabBar *bar = tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            QWidget *childWidget = tabs->currentWidget();
            visit(child->id(), childWidget);
            visitTabs(child, childWidget, visit);
        }
    }
}

inline void visitEveryPage(OptionsDlg *window, const Visitor &visit)
{
    auto *list = window->findChild<QListWidget *>(QStringLiteral("lv_tabs"));
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("ws_tabs"));
    for (OptionsTab *page : window->pages()) {
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem *entry = list->item(row);
            if (entry->data(Qt::UserRole).toByteArray() != page->id())
                continue;
            list->scrollToItem(entry);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(entry).center());
            QWidget *shown = stack->currentWidget();
            visit(page->id(), shown);
            visitTabs(page, shown, visit);
        }
    }
}

} // namespace PageWalker
