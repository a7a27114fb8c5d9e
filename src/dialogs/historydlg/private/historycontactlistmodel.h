#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QSortFilterProxyModel>

class EDB;
class KivContactList;

// The contacts whose history can be opened: roster groups, the own contacts, contacts
// only the store knows ("Not in list"), private chats with room occupants and one item
// for all contacts. Contact ids are an account id, "|" and a JID.
class HistoryContactListModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Roles { IdRole = Qt::UserRole, WeightRole = Qt::UserRole + 1, ItemTypeRole = Qt::UserRole + 2 };
    enum ItemType { RootItem = 0, GroupItem = 1, RosterContactItem = 2, OtherContactItem = 3, AllContactsItem = 4 };

    explicit HistoryContactListModel(QObject *parent = nullptr);
    ~HistoryContactListModel() override;

    void setShowPrivateChats(bool show) { showPrivateChats = show; }
    void setShowAllContacts(bool show) { showAllContacts = show; }
    void updateContacts(KivContactList *contactList, EDB *store, const QString &accountId);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

private:
    struct Item;

    Item *itemFor(const QModelIndex &index) const;
    Item *addItem(Item *parent, int type, const QString &name, const QString &toolTip, const QString &id, int weight);
    void clear();

    Item *root = nullptr;
    Item *generalGroup = nullptr;
    Item *notInListGroup = nullptr;
    Item *privateGroup = nullptr;
    bool showPrivateChats = false;
    bool showAllContacts = false;
};

// Orders the groups and contacts by weight and name and filters them by a typed text.
class HistoryContactListProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit HistoryContactListProxyModel(QObject *parent = nullptr);

public slots:
    void setFilterFixedString(const QString &pattern);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString filterText;
};
