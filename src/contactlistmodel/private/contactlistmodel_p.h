/*
 * Declares the state with which the contact list model shows contacts as tree rows: a map from
 * contacts to their rows, and a queue of pending operations that are committed together.
 */
#pragma once

#include "contactlistitem.h"
#include "contactlistmodel.h"

#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QObject>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

class QTimer;

// Places contacts in the tree and turns their changes into batched model notifications.
class ContactListModel::Private : public QObject {
    Q_OBJECT
public:
    // The values are separate bits, so one int can hold several operations for a contact:
    // AddContact with UpdateContact is 1 | 4 = 5.
    enum Operation { AddContact = 1, UpdateContact = 4, ContactGroupsChanged = 8 };

    explicit Private(ContactListModel *parent);
    ~Private() override;

    ContactListModel *q;
    bool groupsEnabled = false;
    bool accountsEnabled = false;
    // Becomes null by itself when the contact list is destroyed.
    QPointer<KivContactList> contactList;
    QTimer *commitTimer;
    QDateTime batchStart;
    // One contact can have several rows, for example one in each of two groups. Persistent indexes
    // follow their rows when others are inserted or removed.
    QMultiHash<KivContact *, QPersistentModelIndex> monitoredContacts;
    // Holds one entry per contact, with its operations as combined flags. A hash has no order,
    // hence the list beside it.
    QHash<KivContact *, int> operationQueue;
    // Keeps the insertion order of the queue so that a commit adds contacts in arrival order.
    QList<KivContact *> queueOrder;
    QStringList collapsedGroups;
    QStringList hiddenGroups;
    ContactListModel::Clock clock;

    void queueOperation(KivContact *contact, int flags);
    void insertContact(KivContact *contact);
    void removeAccountItem(KivAccount *account);
    void updateContacts(const QList<KivContact *> &contacts);
    ContactListItem::SpecialGroupType specialGroupFor(KivContact *contact) const;
    void removeItem(ContactListItem *item);
    void dequeue(KivContact *contact);
    void contactUpdatedFor(KivContact *contact);
    void contactGroupsChangedFor(KivContact *contact);

public slots:
    void commit();
    void clear();
    void addContact(KivContact *contact);
    void removeContact(KivContact *contact);
    void contactUpdated();
    void contactGroupsChanged();
    void updateAccount();
    void onAccountDestroyed();
};
