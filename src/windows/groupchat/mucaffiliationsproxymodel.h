#pragma once

#include <QtCore/QSortFilterProxyModel>

class MUCAffiliationsModel;

// Sorts the affiliation lists and filters their entries; the groups always stay.
class MUCAffiliationsProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit MUCAffiliationsProxyModel(MUCAffiliationsModel *model);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};
