#pragma once

#include <QtCore/QSortFilterProxyModel>

// Hides what the user chose not to see and orders the roster by status or by name.
class ContactListProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ContactListProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

signals:
    void recalculateSize();

public slots:
    void updateSorting();
    void filterParametersChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
