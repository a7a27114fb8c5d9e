/*
 * Sorts by the first column, groups included, so group rows differ from the source: with the
 * English names, proxy row 0 is Administrators, source row 1. Indexes must be mapped between the
 * two models.
 */
#include "mucaffiliationsproxymodel.h"

#include "mucaffiliationsmodel.h"

MUCAffiliationsProxyModel::MUCAffiliationsProxyModel(MUCAffiliationsModel *model)
    : QSortFilterProxyModel(model)
{
    setSourceModel(model);
    sort(0, Qt::AscendingOrder);
    setDynamicSortFilter(true);
}

bool MUCAffiliationsProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    if (!index.parent().isValid())
        return true;
    // Only the JID is searched, not the reason; an empty filter matches every entry.
    return index.data().toString().contains(filterRegularExpression());
}
