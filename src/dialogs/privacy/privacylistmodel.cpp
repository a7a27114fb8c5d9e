/*
 * Presents a privately held copy of a privacy list as a two-column table and turns dialog results
 * and row moves into changes to that copy. Inserting, moving and replacing the list reset the
 * model, so views drop their selection and current row; removing rows and editing one rule send
 * the narrower signals. The methods that return a bool give false when nothing was changed.
 */
#include "privacylistmodel.h"

#include "privacyruledlg.h"

PrivacyListModel::PrivacyListModel(const PrivacyList &list, QObject *parent)
    : QAbstractListModel(parent)
    , list_(list)
{
}

int PrivacyListModel::rowCount(const QModelIndex &) const
{
    return list_.count();
}

int PrivacyListModel::columnCount(const QModelIndex &) const
{
    return 2;
}

// The list base class builds indexes for a single column, so this override is what makes column 1
// reachable.
QModelIndex PrivacyListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= list_.count() || column < 0 || column > 1)
        return QModelIndex();
    return createIndex(row, column);
}

QVariant PrivacyListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= list_.count())
        return QVariant();
    const PrivacyListItem &item = list_.item(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == 0)
            return item.text();
        if (index.column() == 1)
            return item.value();
        return QVariant();
    }
    if (role == Qt::UserRole)
        return item.isBlockItem();
    return QVariant();
}

bool PrivacyListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row + count > list_.count())
        return false;
    // The last row is inclusive: row 2 with count 3 announces rows 2 to 4.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    // Each removal shifts the following rules up, so the same position is removed count times.
    for (int i = 0; i < count; ++i)
        list_.removeItem(row);
    endRemoveRows();
    return true;
}

void PrivacyListModel::insertItem(int position, const PrivacyListItem &item)
{
    beginResetModel();
    list_.insertItem(position, item);
    endResetModel();
}

void PrivacyListModel::setList(const PrivacyList &list)
{
    beginResetModel();
    list_ = list;
    endResetModel();
}

bool PrivacyListModel::addRuleWithDialog()
{
    PrivacyRuleDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A new rule goes to the top, ahead of the existing ones.
    insertItem(0, dialog.editedRule());
    return true;
}

bool PrivacyListModel::editRuleWithDialog(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= list_.count())
        return false;
    PrivacyRuleDlg dialog;
    dialog.loadRule(list_.item(index.row()));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    list_.replaceItem(index.row(), dialog.editedRule());
    // The whole row: the value column feeds the blocked-contacts filter.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 1));
    return true;
}

bool PrivacyListModel::moveRuleUp(const QModelIndex &index)
{
    // The reset starts before the outcome is known, so views rebuild even when the rule cannot
    // move.
    beginResetModel();
    const bool moved = index.isValid() && list_.moveItemUp(index.row());
    endResetModel();
    return moved;
}

bool PrivacyListModel::moveRuleDown(const QModelIndex &index)
{
    beginResetModel();
    const bool moved = index.isValid() && list_.moveItemDown(index.row());
    endResetModel();
    return moved;
}
