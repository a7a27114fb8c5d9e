#include "contactlistproxymodel.h"

#include "contactlistitem.h"
#include "contactlistmodel.h"
#include "kivaccount.h"
#include "kivcontact.h"

ContactListProxyModel::ContactListProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    sort(0, Qt::AscendingOrder);
    setDynamicSortFilter(true);
}

void ContactListProxyModel::setSourceModel(QAbstractItemModel *model)
{
    QSortFilterProxyModel::setSourceModel(model);
    auto *source = qobject_cast<ContactListModel *>(model);
    if (!source)
        return;
    connect(source, &ContactListModel::showOfflineChanged, this, &ContactListProxyModel::filterParametersChanged);
    connect(source, &ContactListModel::showSelfChanged, this, &ContactListProxyModel::filterParametersChanged);
    connect(source, &ContactListModel::showTransportsChanged, this, &ContactListProxyModel::filterParametersChanged);
    connect(source, &ContactListModel::showHiddenChanged, this, &ContactListProxyModel::filterParametersChanged);
    connect(source, &ContactListModel::contactSortStyleChanged, this, &ContactListProxyModel::updateSorting);
}

void ContactListProxyModel::updateSorting()
{
    invalidate();
}

void ContactListProxyModel::filterParametersChanged()
{
    invalidate();
    emit recalculateSize();
}

bool ContactListProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    auto *source = qobject_cast<ContactListModel *>(sourceModel());
    if (!source)
        return false;
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    ContactListItem *item = source->itemForIndex(index);
    if (!item)
        return false;
    if (item->isEditing())
        return true;

    if (item->isAccount())
        return item->account() && item->account()->enabled();

    if (item->isGroup()) {
        if (item->specialGroupType() == ContactListItem::Transports)
            return source->showTransports();
        if (item->shouldBeVisible())
            return true;
        const bool hidden = item->name() == KivContact::hiddenGroupName() || item->isHidden();
        const bool allowed = !hidden || source->showHidden();
        if (source->showOffline())
            return allowed;
        if (!allowed)
            return false;
        return index.data(ContactListModel::OnlineCountRole).toInt() > 0 || item->shouldBeVisible();
    }

    if (item->isContact()) {
        KivContact *contact = item->contact();
        if (!contact)
            return false;
        if (contact->alerting())
            return true;
        if (contact->isSelf())
            return source->showSelf() && !contact->userResourceList().isEmpty();
        if (contact->isAgent())
            return source->showTransports();
        if (contact->isAlwaysVisible())
            return true;
        const bool allowed = !contact->isHidden() || source->showHidden();
        if (source->showOffline())
            return allowed;
        return allowed && contact->isOnline();
    }
    return true;
}

bool ContactListProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Straight from the source's items: a sort calls this often.
    auto *source = qobject_cast<ContactListModel *>(sourceModel());
    ContactListItem *leftItem = source ? source->itemForIndex(left) : nullptr;
    ContactListItem *rightItem = source ? source->itemForIndex(right) : nullptr;
    if (!leftItem || !rightItem)
        return false;
    const QString style = source ? source->contactSortStyle() : QStringLiteral("alpha");
    if (style == QLatin1String("status") || !leftItem->isContact() || !rightItem->isContact())
        return leftItem->lessThan(rightItem);
    return leftItem->name().toLower() < rightItem->name().toLower();
}
