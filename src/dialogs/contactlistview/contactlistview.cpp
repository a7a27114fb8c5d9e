#include "contactlistview.h"

#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "kivtooltip.h"

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

HoverableTreeView::HoverableTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setAutoScrollMargin(50);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void HoverableTreeView::mouseMoveEvent(QMouseEvent *event)
{
    mousePosition_ = event->position().toPoint();
    QTreeView::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton)
        viewport()->update();
}

void HoverableTreeView::startDrag(Qt::DropActions supportedActions)
{
    mousePosition_ = QPoint();
    QTreeView::startDrag(supportedActions);
}

ContactListView::ContactListView(QWidget *parent)
    : HoverableTreeView(parent)
{
    setUniformRowHeights(false);
    setAlternatingRowColors(true);
    setRootIsDecorated(false);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setIndentation(5);
    header()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(this, &QAbstractItemView::doubleClicked, this, &ContactListView::itemActivated);
}

ContactListView::~ContactListView()
{
    delete contextMenu_;
}

void ContactListView::setModel(QAbstractItemModel *model)
{
    HoverableTreeView::setModel(model);
    ContactListModel *real = realModel();
    if (!real)
        return;
    connect(
        this, &QTreeView::expanded, this, [this](const QModelIndex &index) { emit realExpanded(realIndex(index)); });
    connect(
        this, &QTreeView::collapsed, this, [this](const QModelIndex &index) { emit realCollapsed(realIndex(index)); });
    connect(this, &ContactListView::realExpanded, real, &ContactListModel::expanded);
    connect(this, &ContactListView::realCollapsed, real, &ContactListModel::collapsed);
    connect(real, &ContactListModel::inPlaceRename, this, &ContactListView::rename);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ContactListView::showOfflineChanged);
    // A reset forgets which rows were expanded.
    connect(model, &QAbstractItemModel::modelReset, this, &ContactListView::showOfflineChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &ContactListView::modelItemsUpdated);
    // A model built before it reached the view shows its stored states from the start.
    showOfflineChanged();
}

QModelIndex ContactListView::realIndex(const QModelIndex &index) const
{
    QModelIndex result = index;
    for (auto *proxy = qobject_cast<QSortFilterProxyModel *>(model()); proxy;
         proxy = qobject_cast<QSortFilterProxyModel *>(proxy->sourceModel()))
        result = proxy->mapToSource(result);
    return result;
}

QModelIndex ContactListView::proxyIndex(const QModelIndex &index) const
{
    QList<QSortFilterProxyModel *> proxies;
    for (auto *proxy = qobject_cast<QSortFilterProxyModel *>(model()); proxy;
         proxy = qobject_cast<QSortFilterProxyModel *>(proxy->sourceModel()))
        proxies.prepend(proxy);
    QModelIndex result = index;
    for (QSortFilterProxyModel *proxy : proxies)
        result = proxy->mapFromSource(result);
    return result;
}

QModelIndexList ContactListView::realIndexes(const QModelIndexList &indexes) const
{
    QModelIndexList result;
    for (const QModelIndex &index : indexes)
        result.append(realIndex(index));
    return result;
}

QModelIndexList ContactListView::proxyIndexes(const QModelIndexList &indexes) const
{
    QModelIndexList result;
    for (const QModelIndex &index : indexes) {
        const QModelIndex mapped = proxyIndex(index);
        if (mapped.isValid())
            result.append(mapped);
    }
    return result;
}

ContactListModel *ContactListView::realModel() const
{
    QAbstractItemModel *inner = model();
    while (auto *proxy = qobject_cast<QSortFilterProxyModel *>(inner))
        inner = proxy->sourceModel();
    return qobject_cast<ContactListModel *>(inner);
}

ContactListItem *ContactListView::itemFor(const QModelIndex &index) const
{
    ContactListModel *real = realModel();
    if (!index.isValid() || !real)
        return nullptr;
    return real->itemForIndex(realIndex(index));
}

void ContactListView::toggleExpandState(const QModelIndex &index)
{
    setExpanded(index, !index.data(ContactListModel::ExpandedStateRole).toBool());
}

void ContactListView::setEditingIndex(const QModelIndex &index, bool editing)
{
    // The rows above go with it: an offline contact's group would otherwise be hidden
    // while the contact is renamed, and the row with it.
    for (QModelIndex row = index; row.isValid(); row = row.parent()) {
        if (ContactListItem *item = itemFor(row))
            item->setEditing(editing);
    }
}

QLineEdit *ContactListView::currentEditor() const
{
    return qobject_cast<QLineEdit *>(indexWidget(currentIndex()));
}

void ContactListView::rename()
{
    if (!hasFocus())
        return;
    const QModelIndexList selected = selectedIndexes();
    if (selected.isEmpty())
        return;
    if (selected.size() > 1) {
        qWarning("ContactListView::rename(): selectedIndexes().count() > 1");
        return;
    }
    const QModelIndex index = selected.first();
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        expand(parent);
    scrollTo(index, EnsureVisible);
    setEditingIndex(index, true);
    edit(index);
}

void ContactListView::itemActivated(const QModelIndex &index)
{
    if (pickMode_) {
        auto *item = index.data(ContactListModel::ItemRole).value<ContactListItem *>();
        emit contactSelected(item ? item->contact() : nullptr);
        return;
    }
    if (model())
        model()->setData(index, true, ContactListModel::ActivateRole);
}

void ContactListView::showOfflineChanged()
{
    if (model())
        restoreExpanded(QModelIndex());
}

void ContactListView::updateGroupExpandedState()
{
    showOfflineChanged();
}

void ContactListView::restoreExpanded(const QModelIndex &parent)
{
    const int rows = model()->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0, parent);
        // Contacts neither expand nor hold rows: a large roster is mostly them.
        if (index.flags() & Qt::ItemNeverHasChildren)
            continue;
        setExpanded(index, index.data(ContactListModel::ExpandedStateRole).toBool());
        if (model()->hasChildren(index))
            restoreExpanded(index);
    }
}

void ContactListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    HoverableTreeView::rowsInserted(parent, start, end);
    for (int row = start; row <= end; ++row) {
        const QModelIndex index = model()->index(row, 0, parent);
        if (index.flags() & Qt::ItemNeverHasChildren)
            continue;
        const QModelIndex real = realIndex(index);
        if (real.model() && real.data(ContactListModel::ExpandedStateRole).toBool())
            expand(index);
        // An account or group that comes in with its rows brings their states along.
        if (model()->hasChildren(index))
            restoreExpanded(index);
    }
}

bool ContactListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && (isActiveWindow() || window()->testAttribute(Qt::WA_AlwaysShowToolTips))) {
        auto *help = static_cast<QHelpEvent *>(event);
        showToolTip(indexAt(help->pos()), help->globalPos());
        return true;
    }
    return HoverableTreeView::viewportEvent(event);
}

void ContactListView::showToolTip(const QModelIndex &index, const QPoint &globalPos)
{
    if (!model())
        return;
    KivToolTip::showText(globalPos, index.data(Qt::ToolTipRole).toString(), this);
}

void ContactListView::resizeEvent(QResizeEvent *event)
{
    HoverableTreeView::resizeEvent(event);
    if (header()->count() > 0)
        header()->resizeSection(0, viewport()->width());
}

QMenu *ContactListView::contextMenu() const
{
    return contextMenu_;
}

QMenu *ContactListView::createContextMenuFor(ContactListItem *item) const
{
    return contextMenuFactory_ ? contextMenuFactory_(item, realModel()) : nullptr;
}

void ContactListView::addContextMenuActions()
{
    if (!contextMenu_)
        return;
    for (QAction *action : contextMenu_->actions())
        addContextMenuAction(action);
}

void ContactListView::removeContextMenuActions()
{
    if (!contextMenu_)
        return;
    for (QAction *action : contextMenu_->actions())
        removeAction(action);
}

void ContactListView::addContextMenuAction(QAction *action)
{
    addAction(action);
}

void ContactListView::focusInEvent(QFocusEvent *event)
{
    HoverableTreeView::focusInEvent(event);
    addContextMenuActions();
}

void ContactListView::focusOutEvent(QFocusEvent *event)
{
    HoverableTreeView::focusOutEvent(event);
    removeContextMenuActions();
}

void ContactListView::updateContextMenu()
{
    if (contextMenu_ && contextMenuActive_)
        return;
    removeContextMenuActions();
    delete contextMenu_;
    const QModelIndexList selected = selectedIndexes();
    if (selected.size() != 1 || !realModel())
        return;
    if (ContactListItem *item = itemFor(selected.first())) {
        contextMenu_ = createContextMenuFor(item);
        if (!contextMenu_)
            return;
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            contextMenu_->winId();
            if (contextMenu_->windowHandle() && window()->windowHandle())
                contextMenu_->windowHandle()->setTransientParent(window()->windowHandle());
        }
        addContextMenuActions();
    }
}

void ContactListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    HoverableTreeView::selectionChanged(selected, deselected);
    updateContextMenu();
}

void ContactListView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!contextMenu_ || contextMenu_->actions().isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
    contextMenuActive_ = true;
    contextMenu_->exec(event->globalPos());
    contextMenuActive_ = false;
}

void ContactListView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space: {
        if (isEditingState()) {
            event->ignore();
            return;
        }
        ContactListItem *item = itemFor(currentIndex());
        if (!item)
            return;
        if (item->isGroup()) {
            toggleExpandState(currentIndex());
        } else {
            const QPoint centre = visualRect(currentIndex()).center();
            QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, centre, QCursor::pos(), Qt::NoModifier);
            contextMenuEvent(&menuEvent);
        }
        return;
    }
    case Qt::Key_F2:
        // Leaves the key to the window's rename shortcut.
        event->ignore();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isEditingState() && !hasFocus()) {
            event->ignore();
            return;
        }
        if (currentIndex().isValid())
            emit doubleClicked(currentIndex());
        return;
    default:
        HoverableTreeView::keyPressEvent(event);
    }
}

void ContactListView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (currentIndex().isValid())
        setEditingIndex(currentIndex(), false);
    HoverableTreeView::closeEditor(editor, hint);
}
