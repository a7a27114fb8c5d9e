#pragma once

#include <QtCore/QSortFilterProxyModel>

// The JIDs of a privacy list's block rules: the value column of the block rules of a
// PrivacyListModel.
class PrivacyListBlockedModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit PrivacyListBlockedModel(QObject *parent = nullptr);

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};
