/*
 * Picks rows by the user role of the source's column 0 but lets only column 1 through, so the
 * values become the proxy's column 0.
 */
#include "privacylistblockedmodel.h"

PrivacyListBlockedModel::PrivacyListBlockedModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

bool PrivacyListBlockedModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    return sourceColumn == 1;
}

bool PrivacyListBlockedModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return sourceModel()->data(sourceModel()->index(sourceRow, 0, sourceParent), Qt::UserRole).toBool();
}
