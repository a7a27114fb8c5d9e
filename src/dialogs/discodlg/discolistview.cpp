#include "discolistview.h"

#include "discolistitem.h"
#include "kivtooltip.h"

#include <QtGui/QHelpEvent>
#include <QtWidgets/QHeaderView>

namespace {

// Whether every child the rule judged is hidden; expanded children are judged by their
// own children too.
bool hideNonMatching(QTreeWidgetItem *parent, const QString &filter)
{
    bool allHidden = true;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *child = parent->child(i);
        const bool matches = child->text(0).contains(filter, Qt::CaseInsensitive)
            || child->text(1).contains(filter, Qt::CaseInsensitive);
        bool hide = !matches;
        if (child->isExpanded()) {
            const bool childrenHidden = hideNonMatching(child, filter);
            hide = hide && childrenHidden;
        }
        child->setHidden(hide);
        allHidden = allHidden && hide;
    }
    return allHidden;
}

void showAll(QTreeWidgetItem *parent)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        parent->child(i)->setHidden(false);
        showAll(parent->child(i));
    }
}

} // namespace

DiscoListView::DiscoListView(QWidget *parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("lv_disco"));
    setColumnCount(3);
    setHeaderLabels({ tr("Name"), tr("JID"), tr("Node") });
    header()->setStretchLastSection(false);
    setRootIsDecorated(false);
    setSortingEnabled(true);
    sortByColumn(1, Qt::AscendingOrder);
    installEventFilter(this);
    viewport()->installEventFilter(this);
}

void DiscoListView::updateItemsVisibility(const QString &filter)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (filter.isEmpty())
            showAll(topLevelItem(i));
        else
            hideNonMatching(topLevelItem(i), filter);
    }
}

bool DiscoListView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        auto *help = static_cast<QHelpEvent *>(event);
        showItemToolTip(static_cast<QWidget *>(watched)->mapToGlobal(help->pos()));
        return true;
    }
    return QTreeWidget::eventFilter(watched, event);
}

void DiscoListView::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    const int nodeWidth = 2 * header()->fontMetrics().horizontalAdvance(headerItem()->text(2));
    const int rest = viewport()->width() - nodeWidth;
    setColumnWidth(2, nodeWidth);
    setColumnWidth(1, int(rest * 0.3));
    setColumnWidth(0, int(rest * 0.7));
}

void DiscoListView::showItemToolTip(const QPoint &globalPosition)
{
    QTreeWidgetItem *row = itemAt(viewport()->mapFromGlobal(globalPosition));
    if (!row || row->type() == DiscoExtraItem::Type)
        return;
    KivToolTip::instance()->showText(globalPosition, static_cast<DiscoListItem *>(row)->toolTipText(), this);
}
