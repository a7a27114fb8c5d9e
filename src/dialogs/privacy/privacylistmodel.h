#pragma once

#include "privacylist.h"

#include <QtCore/QAbstractListModel>

// The rules of one privacy list for a view: the rule's text in column 0, its value in
// column 1, and under the user role whether it is a block rule. Edits stay in the model's
// own copy until its user stores the list.
class PrivacyListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit PrivacyListModel(const PrivacyList &list = PrivacyList(), QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    void insertItem(int position, const PrivacyListItem &item);
    void setList(const PrivacyList &list);
    bool addRuleWithDialog();
    bool editRuleWithDialog(const QModelIndex &index);
    bool moveRuleUp(const QModelIndex &index);
    bool moveRuleDown(const QModelIndex &index);

    const PrivacyList &list() const { return list_; }
    // Changes made here are not announced to views.
    PrivacyList &list() { return list_; }

private:
    PrivacyList list_;
};
