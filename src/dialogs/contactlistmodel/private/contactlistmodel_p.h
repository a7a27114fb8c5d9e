#pragma once

#include "contactlistitem.h"
#include "contactlistmodel.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QObject>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>

class QTimer;

// Places contacts in the tree and turns their changes into batched model notifications.
// A small roster takes a batch of new contacts under one layout change. In a large one a
// layout change would make every proxy and view go over the whole tree again, so new
// rows go in as inserts, one per parent, a slice of the batch per turn of the event loop.
class ContactListModel::Private : public QObject {
    Q_OBJECT
public:
    enum Operation { AddContact = 1, UpdateContact = 4, ContactGroupsChanged = 8 };
    // New contact rows and their row numbers.
    using PlacedRows = QList<QPair<ContactListItem *, int>>;

    explicit Private(ContactListModel *parent);
    ~Private() override;

    ContactListModel *q;
    bool groupsEnabled = false;
    bool accountsEnabled = false;
    QPointer<KivContactList> contactList;
    QTimer *commitTimer;
    // Takes the next slice of a large batch on the next turn.
    QTimer *sliceTimer;
    // New contacts per slice, adjusted to how long the last slice took.
    int addsPerSlice = 100;
    // Since the last slice ended: what the turns between two slices cost, mostly the views
    // laying out every row again after each slice's inserts.
    QElapsedTimer sinceSlice;
    bool moreSlicesDue = false;
    // The model whose large batches go in before this one's, and whether one is waited for.
    QPointer<ContactListModel> leader;
    bool waitingForLeader = false;
    QDateTime batchStart;
    QMultiHash<KivContact *, QPersistentModelIndex> monitoredContacts;
    QHash<KivContact *, int> operationQueue;
    // Keeps the insertion order of the queue so that a commit adds contacts in arrival order.
    QList<KivContact *> queueOrder;
    // The contacts whose rows are going in right now.
    QSet<KivContact *> placing;
    // Inside the contact list's bulk updates (their depth), contacts that leave it are
    // kept here, in order, and go together at the end.
    int bulkDepth = 0;
    QList<KivContact *> leaving;
    QSet<KivContact *> leavingSet;
    QStringList collapsedGroups;
    QStringList hiddenGroups;
    ContactListModel::Clock clock;

    void queueOperation(KivContact *contact, int flags);
    void insertContact(KivContact *contact);
    // Puts the contacts in the tree with one insert per parent that gains rows.
    void insertContacts(const QList<KivContact *> &contacts);
    // Puts the contacts in the tree. With notify, each parent's new rows go in with one
    // insert and have their lasting indexes at once; without, as inside a reset, there
    // are no signals and the rows come back for monitor() after it.
    PlacedRows placeContacts(const QList<KivContact *> &contacts, bool notify);
    // Keeps the rows' lasting indexes and follows their contacts' changes.
    void monitor(const PlacedRows &placed, const QList<KivContact *> &contacts);
    void keepIndexes(const PlacedRows &placed, qsizetype from);
    void watchContact(KivContact *contact);
    // In the tree, or about to be: its changes are queued.
    bool followed(KivContact *contact) const;
    ContactListItem *newAccountItem(KivAccount *account);
    ContactListItem *newGroupItem(ContactListItem *parent, ContactListItem::SpecialGroupType kind, const QString &name);
    // What a commit does with the contacts it takes off the queue, in their order.
    struct QueuedChanges {
        QList<KivContact *> toAdd;
        QSet<KivContact *> adding;
        QList<KivContact *> toUpdate;
    };
    // Sorts one queued contact into the changes; one whose groups changed leaves the tree
    // at once, to go back in with the adds.
    void takeQueued(KivContact *contact, int flags, QueuedChanges &changes);
    void commitWithLayoutChange();
    // Takes up to maxAdds new contacts off the queue and puts them in; returns how many.
    int commitSlice(int maxAdds);
    // Commits the whole queue now, in as many slices as it takes.
    void commitAll();
    // A large batch is going in over several turns, or is about to.
    bool slicing() const;
    // Drops every row and the queue, without signals: the caller resets the model.
    void clearItems();
    void removeAccountItem(KivAccount *account);
    void updateContacts(const QList<KivContact *> &contacts);
    void forgetAccountCounts();
    ContactListItem::SpecialGroupType specialGroupFor(KivContact *contact) const;
    void removeItem(ContactListItem *item);
    // Takes the contacts' rows out with one removal per run of adjacent rows, a group
    // that loses all its rows as one, and forgets them.
    void removeContacts(const QList<KivContact *> &contacts);
    void takeLeaving();
    void dequeue(KivContact *contact);
    void contactUpdatedFor(KivContact *contact);
    void contactGroupsChangedFor(KivContact *contact);

signals:
    // A commit left the queue empty.
    void drained();

public slots:
    void commit();
    void clear();
    void addContact(KivContact *contact);
    void removeContact(KivContact *contact);
    // A contact the contact list no longer holds.
    void contactLeft(KivContact *contact);
    void beginBulk();
    void endBulk();
    void contactUpdated();
    void contactGroupsChanged();
    void updateAccount();
    void onAccountDestroyed();
};
