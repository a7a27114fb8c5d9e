/*
 * Keeps a roster tree in step with a contact list. Changes to contacts gather in a queue, and once
 * it has been quiet for a moment a commit turns them into row changes: under one layout change
 * while the tree is small, in timed slices of row inserts when it is large. A rebuild puts the
 * whole tree in under one reset instead. The commit, update, removal and lookup code share a hash
 * from a contact to the persistent indexes of its rows, so a row must be in the tree before its
 * index is stored. Collapsed and hidden state comes from the options and goes back when the
 * contact list is destroyed.
 */
#include "contactlistmodel.h"

#include "contactlistmodel_p.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "slowcalltimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <algorithm>
#include <functional>

namespace {

// Both options hold lists of names as stateName() gives them. They are read once with the model
// and written back in destroyingContactList(); in between, a change of state lives in the items
// alone.
const QString collapsedOption = QStringLiteral("options.contactlist.group-state.collapsed");
const QString hiddenOption = QStringLiteral("options.contactlist.group-state.hidden");

// Up to this many contacts in the tree, a batch of new ones comes in under one layout change.
const int layoutChangeLimit = 1000;
// What a slice of a large batch may take of a turn, its model's and views' work together.
const int sliceBudgetMs = 8;
// The views lay out all their rows again after each slice, at a cost that grows with the
// list: a slice takes as long as that (up to this), so that a list twice as long takes
// half as many slices, and filling it stays linear in its length.
const int maxSliceBudgetMs = 30;
// The lower bound has two uses: the smallest slice, and the fewest adds from which commit() will
// judge the cost of one. The upper bound is also the slice size that commitAll() works with.
const int minAddsPerSlice = 50;
const int maxAddsPerSlice = 20000;

// The group of that kind (or name, for a roster group) right under the parent.
ContactListItem *childGroup(const ContactListItem *parent, ContactListItem::SpecialGroupType kind, const QString &name)
{
    // A special group is looked up by its kind, because callers pass an empty name for it.
    if (kind != ContactListItem::None)
        return parent->findSpecialGroup(kind);
    for (AbstractTreeItem *child : parent->children()) {
        auto *item = static_cast<ContactListItem *>(child);
        if (item->isGroup() && item->name() == name)
            return item;
    }
    // Null tells the caller to plan a new group.
    return nullptr;
}

// The account a stored state name belongs to: the part before the first "::".
QString accountIdOf(const QString &stateName)
{
    // The first separator counts, so a group name may hold "::" itself: "acc::Work::Team" gives
    // "acc". A name without a separator, as an account row's own, is returned whole.
    const int separator = int(stateName.indexOf(QStringLiteral("::")));
    return separator < 0 ? stateName : stateName.left(separator);
}

} // namespace

// ---------------------------------------------------------------------------------------

ContactListModel::Private::Private(ContactListModel *parent)
    : q(parent)
    , commitTimer(new QTimer(this))
    , sliceTimer(new QTimer(this))
    , clock([] { return QDateTime::currentDateTimeUtc(); })
{
    // Starting a running timer again restarts it, so each change that comes in puts the commit off
    // until the queue has been quiet for one interval. The age check in queueOperation() keeps a
    // steady stream of changes from delaying it without end.
    commitTimer->setSingleShot(true);
    // A coarse timer may fire a few milliseconds early, before the batch is quiet.
    commitTimer->setTimerType(Qt::PreciseTimer);
    commitTimer->setInterval(100);
    connect(commitTimer, &QTimer::timeout, this, &Private::commit);
    sliceTimer->setSingleShot(true);
    // With no delay the timer fires on a later pass of the event loop, which gives input and
    // painting a turn between two slices.
    sliceTimer->setInterval(0);
    connect(sliceTimer, &QTimer::timeout, this, &Private::commit);
    collapsedGroups = KivOptions::instance()->getOption(collapsedOption).toStringList();
    hiddenGroups = KivOptions::instance()->getOption(hiddenOption).toStringList();
}

ContactListModel::Private::~Private() = default;

ContactListItem::SpecialGroupType ContactListModel::Private::specialGroupFor(KivContact *contact) const
{
    // The first match wins, so the order of the tests matters: a private contact that is not in
    // the list goes to PrivateMessages, and a transport outside the list to NotInList. The result
    // None does not mean "no group": it says that the contact belongs in the roster groups it
    // names itself, while General takes those that name none.
    if (contact->isPrivate())
        return ContactListItem::PrivateMessages;
    if (!contact->inList())
        return ContactListItem::NotInList;
    if (contact->isAgent())
        return ContactListItem::Transports;
    if (contact->isConference())
        return ContactListItem::Conferences;
    if (!contact->noGroups())
        return ContactListItem::None;
    return ContactListItem::General;
}

void ContactListModel::Private::addContact(KivContact *contact)
{
    // Back before its rows went: they are placed anew.
    if (leavingSet.remove(contact)) {
        // Its old rows are usually still in the tree, and AddContact would then be passed over at
        // the commit. A change of groups takes those rows out and places the contact again.
        leaving.removeOne(contact);
        queueOperation(contact, ContactGroupsChanged);
        return;
    }
    // A contact that is queued but has no rows yet may pass here again: queueOperation() merges
    // the flags and keeps its place in the queue.
    if (!monitoredContacts.contains(contact))
        queueOperation(contact, AddContact);
}

void ContactListModel::Private::contactGroupsChanged()
{
    contactGroupsChangedFor(qobject_cast<KivContact *>(sender()));
}

void ContactListModel::Private::contactGroupsChangedFor(KivContact *contact)
{
    // A contact without rows needs no note of the change, because its groups are read at the time
    // it is placed.
    if (contact && followed(contact))
        queueOperation(contact, ContactGroupsChanged);
}

void ContactListModel::Private::contactUpdated()
{
    contactUpdatedFor(qobject_cast<KivContact *>(sender()));
}

void ContactListModel::Private::contactUpdatedFor(KivContact *contact)
{
    if (!contact || !followed(contact))
        return;
    // Without groups (and for the self contact, never in a group) the placement cannot
    // change with the contact's data, so the row stays where it is.
    if (!groupsEnabled || contact->isSelf()) {
        queueOperation(contact, UpdateContact);
        return;
    }
    // The groups the contact is shown in now, read from its rows. They are compared with where it
    // belongs, since taking rows out and placing them again costs far more than a dataChanged().
    QList<ContactListItem *> groups;
    for (auto it = monitoredContacts.constFind(contact); it != monitoredContacts.cend() && it.key() == contact; ++it) {
        if (!it.value().isValid())
            continue;
        auto *parent = static_cast<ContactListItem *>(it.value().internalPointer())->parentItem();
        if (parent && parent->isGroup())
            groups.append(parent);
    }
    const ContactListItem::SpecialGroupType kind = specialGroupFor(contact);
    int operation;
    if (kind == ContactListItem::None) {
        QStringList shown;
        for (ContactListItem *group : groups)
            shown.append(group->name());
        // Sorted copies make the comparison blind to order: shown in "Work" and "Friends" with a
        // roster of "Friends", "Work" is a plain update, while a roster of "Friends" alone has the
        // contact placed anew.
        QStringList roster = contact->groups();
        shown.sort();
        roster.sort();
        operation = shown == roster ? UpdateContact : ContactGroupsChanged;
    } else if (groups.size() == 1) {
        operation = groups.first()->specialGroupType() == kind ? UpdateContact : ContactGroupsChanged;
    } else {
        operation = groups.size() > 1 ? ContactGroupsChanged : UpdateContact;
    }
    queueOperation(contact, operation);
}

void ContactListModel::Private::queueOperation(KivContact *contact, int flags)
{
    // The hash holds the merged flags, the list the order in which contacts first came in. Both
    // must name the same contacts, so whatever takes a contact from one has to take it from the
    // other.
    auto it = operationQueue.find(contact);
    if (it != operationQueue.end()) {
        *it |= flags;
    } else {
        operationQueue.insert(contact, flags);
        queueOrder.append(contact);
    }
    // The age of a batch runs from its first change and not from its latest. Once it exceeds
    // maxBatchAgeMs the commit is made at once, inside the call that queued the change. While a
    // slice is due the commit timer is left alone, as that slice will pick the change up.
    const QDateTime now = clock();
    if (batchStart.isNull())
        batchStart = now;
    if (batchStart.msecsTo(now) > ContactListModel::maxBatchAgeMs)
        commit();
    else if (!sliceTimer->isActive())
        commitTimer->start();
}

void ContactListModel::Private::dequeue(KivContact *contact)
{
    // The list is searched from its start, so that search is made only when the hash did hold the
    // contact.
    if (operationQueue.remove(contact))
        queueOrder.removeOne(contact);
}

void ContactListModel::Private::commit()
{
    SlowCallTimer timer(QStringLiteral(__FILE__), __LINE__, 100, QStringLiteral("contact list commit"));
    // Either timer or queueOperation() may have led here; whichever timer still runs would bring a
    // second commit for the same queue.
    commitTimer->stop();
    sliceTimer->stop();
    // The sum is of stored row indexes and queued contacts, so a contact in two groups counts
    // twice. With 900 indexes, 100 queued contacts still go in under one layout change, and 101
    // are sliced.
    if (monitoredContacts.size() + queueOrder.size() <= layoutChangeLimit) {
        batchStart = QDateTime();
        commitWithLayoutChange();
        emit drained();
        return;
    }
    // Two large fills in the same turns would add up; this one waits for the leader's.
    if (leader && leader->d->slicing()) {
        // Both timers are stopped by now and the queue stays as it is. The leader's drained signal
        // or its destruction starts the commit timer again, see setCommitsAfter().
        waitingForLeader = true;
        return;
    }
    batchStart = QDateTime();
    // The time since the last slice of this fill, when there was one.
    const qint64 between = moreSlicesDue ? sinceSlice.elapsed() : 0;
    // The pause since the last slice becomes the budget for this one, within the two limits: 5 ms
    // gives 8, 20 ms gives 20 and 100 ms gives 30. The first slice of a fill has no pause to go by
    // and gets 8.
    const int budgetMs = int(qBound(qint64(sliceBudgetMs), between, qint64(maxSliceBudgetMs)));
    QElapsedTimer elapsed;
    elapsed.start();
    const int adds = commitSlice(addsPerSlice);
    // Few adds say little of what the next slice will cost.
    if (adds >= minAddsPerSlice) {
        // The next size is the mean of the current one and of what would fit the budget, and at
        // most double the current one. Say 200 adds took 4 ms: that is 20000 ns each, 400 fit into
        // 8 ms, and the next slice takes 300. If 10000 would fit, the mean of 5100 is cut to 400,
        // so one lucky measurement cannot cause a very long slice. The minimum of 1 ns keeps the
        // division for the fitting number from dividing by zero.
        const qint64 perAdd = qMax<qint64>(1, elapsed.nsecsElapsed() / adds);
        const int fitting = int(qint64(budgetMs) * 1000000 / perAdd);
        addsPerSlice = qBound(minAddsPerSlice, qMin((addsPerSlice + fitting) / 2, 2 * addsPerSlice), maxAddsPerSlice);
    }
    // Started when the slice's own work is done, so that the next commit reads the time spent
    // outside it, such as the views laying out their rows.
    sinceSlice.start();
    moreSlicesDue = !queueOrder.isEmpty();
    if (moreSlicesDue)
        sliceTimer->start();
    else
        emit drained();
}

bool ContactListModel::Private::slicing() const
{
    // The second half covers a fill that is about to begin: its commit is still pending, but it
    // holds more than one slice can take. A follower that looked at the slice timer alone would
    // start its own fill just ahead of it.
    return sliceTimer->isActive() || (commitTimer->isActive() && queueOrder.size() > addsPerSlice);
}

void ContactListModel::Private::commitAll()
{
    // Works the queue off before it returns, without giving the event loop a turn. It neither
    // waits for a leader nor emits drained, so it suits a caller that needs the finished tree at
    // once, as destroyingContactList() does.
    commitTimer->stop();
    sliceTimer->stop();
    batchStart = QDateTime();
    if (monitoredContacts.size() + queueOrder.size() <= layoutChangeLimit) {
        commitWithLayoutChange();
        return;
    }
    while (!queueOrder.isEmpty())
        commitSlice(maxAddsPerSlice);
}

void ContactListModel::Private::takeQueued(KivContact *contact, int flags, QueuedChanges &changes)
{
    // The set beside the list keeps a contact from being added twice in one batch without a search
    // through the list.
    const auto add = [&changes](KivContact *contact) {
        if (!changes.adding.contains(contact)) {
            changes.adding.insert(contact);
            changes.toAdd.append(contact);
        }
    };
    // An add makes the other flags pointless, because the new rows are built from the contact's
    // present data.
    if (flags & AddContact) {
        if (!monitoredContacts.contains(contact))
            add(contact);
        return;
    }
    if (flags & UpdateContact)
        changes.toUpdate.append(contact);
    // The old rows go right here, with remove signals of their own and before inserting begins;
    // insertContact() counts on the contact being in none of its groups. With UpdateContact set as
    // well the contact lands in both lists, which works because updates are applied after the adds
    // and then find the new rows.
    if (flags & ContactGroupsChanged) {
        removeContact(contact);
        add(contact);
    }
}

void ContactListModel::Private::commitWithLayoutChange()
{
    // Copies, because takeQueued() may call removeContact(), which takes the contact out of both
    // originals while the loop is still running.
    const QHash<KivContact *, int> queue = operationQueue;
    const QList<KivContact *> order = queueOrder;
    QueuedChanges changes;
    for (KivContact *contact : order)
        takeQueued(contact, queue.value(contact), changes);

    // Without new rows no layout change is announced, which spares the views and proxies a full
    // pass over their rows for a mere update.
    if (!changes.toAdd.isEmpty()) {
        SlowCallTimer insertTimer(QStringLiteral(__FILE__), __LINE__, 100, QStringLiteral("contact list insert"));
        emit q->layoutAboutToBeChanged();
        for (KivContact *contact : changes.toAdd)
            insertContact(contact);
        emit q->layoutChanged();
    }
    {
        SlowCallTimer updateTimer(QStringLiteral(__FILE__), __LINE__, 100, QStringLiteral("contact list update"));
        updateContacts(changes.toUpdate);
    }
    operationQueue.clear();
    queueOrder.clear();
}

int ContactListModel::Private::commitSlice(int maxAdds)
{
    QueuedChanges changes;
    // Updates are cheap; a slice takes a few times as many of them as adds.
    for (int taken = 0; !queueOrder.isEmpty() && changes.toAdd.size() < maxAdds && taken < 4 * maxAdds; ++taken) {
        // The contact leaves the queue before its change is applied. If a slot changes it again
        // during this slice, that makes a new entry, which is handled later instead of being lost.
        // With maxAdds at 50, a slice ends after 50 adds or 200 contacts taken, whichever comes
        // first.
        KivContact *contact = queueOrder.takeFirst();
        takeQueued(contact, operationQueue.take(contact), changes);
    }
    if (!changes.toAdd.isEmpty()) {
        SlowCallTimer insertTimer(QStringLiteral(__FILE__), __LINE__, 100, QStringLiteral("contact list insert"));
        insertContacts(changes.toAdd);
    }
    updateContacts(changes.toUpdate);
    // Updates are left out of the count, since commit() divides the time by it to get the cost of
    // an add.
    return int(changes.toAdd.size());
}

ContactListItem *ContactListModel::Private::newAccountItem(KivAccount *account)
{
    auto *accountItem = new ContactListItem(q, ContactListItem::AccountType);
    // The account has to be set before the stored state is looked up, because the stored names
    // begin with its id. The item is not in the tree yet: the caller appends it, under whatever
    // signal it uses.
    accountItem->setAccount(account);
    accountItem->setExpanded(!collapsedGroups.contains(accountItem->stateName()));
    // The account may be null, and its row then gets no connections. updateAccount() learns the
    // account from sender(), so these are plain member connections; Qt::UniqueConnection needs
    // that too, as it does not work with lambdas.
    if (account) {
        connect(account, &KivAccount::accountDestroyed, this, &Private::onAccountDestroyed, Qt::UniqueConnection);
        connect(account, &KivAccount::updatedAccount, this, &Private::updateAccount, Qt::UniqueConnection);
        // The account row shows the own mood, activity, avatar and the stream's security.
        for (const auto changed :
            { &KivAccount::moodChanged, &KivAccount::activityChanged, &KivAccount::avatarChanged })
            connect(account, changed, this, &Private::updateAccount, Qt::UniqueConnection);
        connect(account, &KivAccount::securityLayerChanged, this, &Private::updateAccount, Qt::UniqueConnection);
        // Connecting starts and ends the row's animation.
        connect(account, &KivAccount::updatedActivity, this, &Private::updateAccount, Qt::UniqueConnection);
    }
    return accountItem;
}

ContactListItem *ContactListModel::Private::newGroupItem(
    ContactListItem *parent, ContactListItem::SpecialGroupType kind, const QString &name)
{
    auto *group = new ContactListItem(q, ContactListItem::GroupType, kind);
    if (kind == ContactListItem::None)
        group->setName(name);
    // Under its parent first: the stored state is keyed by the account's id.
    parent->appendChild(group);
    group->setExpanded(!collapsedGroups.contains(group->stateName()));
    // Hidden without a notice, as the row is still being put in: the caller's insert, layout
    // change or reset is what announces it.
    if (hiddenGroups.contains(group->stateName()))
        group->setHidden(true, false);
    return group;
}

void ContactListModel::Private::watchContact(KivContact *contact)
{
    // The contact rides along in each connection: sender() scans every connection of
    // this object, which grows with the roster.
    connect(contact, &KivContact::destroyed, this, &Private::removeContact);
    // With this object as their context, the lambdas go with disconnect(contact, nullptr, this,
    // nullptr), as the removal code calls it, and so does the pointer they hold. Lambda
    // connections are not checked for duplicates, so watching a contact twice would run each
    // handler twice.
    connect(contact, &KivContact::groupsChanged, this, [this, contact] { contactGroupsChangedFor(contact); });
    auto updated = [this, contact] {
        contactUpdatedFor(contact);
    };
    connect(contact, &KivContact::updated, this, updated);
    connect(contact, &KivContact::alert, this, updated);
    connect(contact, &KivContact::anim, this, updated);
}

void ContactListModel::Private::insertContacts(const QList<KivContact *> &contacts)
{
    // Followed before their rows go in: a slot on an insert may already change them,
    // before their lasting indexes are made.
    for (KivContact *contact : contacts)
        watchContact(contact);
    // As long as this set is filled, followed() accepts its contacts although they may have no
    // stored index yet. Without it, a change made by a slot during the insert would be dropped.
    placing = QSet<KivContact *>(contacts.cbegin(), contacts.cend());
    placeContacts(contacts, true);
    placing.clear();
}

bool ContactListModel::Private::followed(KivContact *contact) const
{
    return monitoredContacts.contains(contact) || placing.contains(contact);
}

void ContactListModel::Private::monitor(const PlacedRows &placed, const QList<KivContact *> &contacts)
{
    // Indexes are stored per row, connections made per contact: a contact placed in two groups has
    // two entries in placed and one in contacts, and must be watched once.
    keepIndexes(placed, 0);
    for (KivContact *contact : contacts)
        watchContact(contact);
}

void ContactListModel::Private::keepIndexes(const PlacedRows &placed, qsizetype from)
{
    for (qsizetype i = from; i < placed.size(); ++i) {
        ContactListItem *item = placed.at(i).first;
        // The row number was noted when the item was appended, which saves a search among its
        // siblings. It holds only until other rows move, so this has to run right after the insert
        // or reset that brought the rows in. From then on the persistent index follows the row by
        // itself.
        monitoredContacts.insert(item->contact(), QPersistentModelIndex(q->createIndex(placed.at(i).second, 0, item)));
    }
}

ContactListModel::Private::PlacedRows ContactListModel::Private::placeContacts(
    const QList<KivContact *> &contacts, bool notify)
{
    // First where each contact goes, by account and group; then the rows go in, all of
    // a parent's new ones at once. A new account or group comes in with its rows inside.
    struct GroupPlan {
        // One group under a parent and the contacts that go into it. The name counts only when the
        // kind is None.
        ContactListItem::SpecialGroupType kind;
        QString name;
        QList<KivContact *> contacts;
    };
    struct ParentPlan {
        KivAccount *account = nullptr;
        QList<KivContact *> direct;
        QList<GroupPlan> groups;
        // Holds positions in the groups list rather than pointers, because appending to the list
        // may move its elements.
        QHash<QString, int> groupIndex;
    };
    QList<ParentPlan> plans;
    QHash<KivAccount *, int> planIndex;
    for (KivContact *contact : contacts) {
        // With accounts off, all contacts share the null key and so end up in a single plan, the
        // one for the root.
        KivAccount *account = accountsEnabled ? contact->account() : nullptr;
        auto known = planIndex.constFind(account);
        if (known == planIndex.cend()) {
            known = planIndex.insert(account, int(plans.size()));
            plans.append(ParentPlan());
            plans.last().account = account;
        }
        ParentPlan &plan = plans[*known];
        if (contact->isSelf() || !groupsEnabled) {
            plan.direct.append(contact);
            continue;
        }
        const ContactListItem::SpecialGroupType kind = specialGroupFor(contact);
        const QStringList names = kind == ContactListItem::None ? contact->groups() : QStringList { QString() };
        // The keys noted here carry a letter in front, which keeps a roster group named "2" ("n2")
        // apart from the special kind with the number 2 ("s2").
        QSet<QString> placed;
        for (const QString &name : names) {
            // Only a group named twice would take the contact twice.
            const QString key = kind == ContactListItem::None ? QLatin1Char('n') + name
                                                              : QLatin1Char('s') + QString::number(int(kind));
            if (placed.contains(key))
                continue;
            placed.insert(key);
            auto group = plan.groupIndex.constFind(key);
            if (group == plan.groupIndex.cend())
                group = plan.groupIndex.insert(key, int(plan.groups.size()));
            // True just after a new key was entered: with two groups planned, the third key gets
            // position 2, equal to the size, and its plan is appended. From then on the size is 3
            // and the same key finds its plan.
            if (*group == plan.groups.size())
                plan.groups.append({ kind, name, {} });
            plan.groups[*group].contacts.append(contact);
        }
    }

    // The new rows, known by row, get their lasting indexes as soon as they are in.
    PlacedRows placedItems;
    placedItems.reserve(contacts.size());
    // Parents that were in the tree before and got new rows. They need a dataChanged() at the end,
    // unlike new ones, which are announced by their own insert.
    QList<ContactListItem *> grown;
    auto placeContact = [this, &placedItems](ContactListItem *parent, KivContact *contact) {
        auto *item = new ContactListItem(q, ContactListItem::ContactType);
        item->setContact(contact);
        parent->appendChild(item);
        placedItems.append({ item, parent->childCount() - 1 });
    };
    auto insertRows
        = [this, &placedItems](ContactListItem *parent, qsizetype count, const std::function<void()> &append) {
              // The views are told the range before anything is appended, so append must add
              // exactly count children to this parent: with 3 rows there and a count of 2, rows 3
              // and 4. What goes in below those children is not counted. For the root,
              // indexForItem() gives the invalid index that stands for the top level.
              const int first = parent->childCount();
              const qsizetype from = placedItems.size();
              q->beginInsertRows(q->indexForItem(parent), first, first + int(count) - 1);
              append();
              q->endInsertRows();
              keepIndexes(placedItems, from);
          };
    auto fill = [&](ContactListItem *parent, const ParentPlan &plan, bool withRows) {
        auto under = [&](ContactListItem *item, qsizetype count, const std::function<void()> &append) {
            // No signals of their own inside a reset, or below an account whose own insert is
            // still open: the views do not know that parent yet and learn of its rows together
            // with it.
            if (!withRows) {
                append();
                return;
            }
            insertRows(item, count, append);
            if (!item->isRoot())
                grown.append(item);
        };
        if (!plan.direct.isEmpty()) {
            under(parent, plan.direct.size(), [&] {
                for (KivContact *contact : plan.direct)
                    placeContact(parent, contact);
            });
        }
        // New groups are collected first so that they go in with one insert, instead of one for
        // each group.
        QList<const GroupPlan *> newGroups;
        for (const GroupPlan &group : plan.groups) {
            ContactListItem *item = childGroup(parent, group.kind, group.name);
            if (!item) {
                newGroups.append(&group);
                continue;
            }
            under(item, group.contacts.size(), [&] {
                for (KivContact *contact : group.contacts)
                    placeContact(item, contact);
            });
        }
        if (!newGroups.isEmpty()) {
            under(parent, newGroups.size(), [&] {
                // Each group arrives with its contacts already inside, so the insert announces
                // group rows alone. Two new groups with 50 contacts each are an insert of 2 rows.
                for (const GroupPlan *group : std::as_const(newGroups)) {
                    ContactListItem *item = newGroupItem(parent, group->kind, group->name);
                    for (KivContact *contact : group->contacts)
                        placeContact(item, contact);
                }
            });
        }
    };

    auto *root = static_cast<ContactListItem *>(q->root());
    for (const ParentPlan &plan : std::as_const(plans)) {
        ContactListItem *parent = accountsEnabled ? root->findAccount(plan.account) : root;
        if (parent) {
            fill(parent, plan, notify);
            continue;
        }
        ContactListItem *accountItem = newAccountItem(plan.account);
        // The account item joins the root inside this function and not before, because
        // insertRows() must announce the row first. It is filled without signals, being part of
        // that one new row.
        auto append = [&] {
            root->appendChild(accountItem);
            fill(accountItem, plan, false);
        };
        if (notify)
            insertRows(root, 1, append);
        else
            append();
    }

    // Their counters changed, and with them whether a proxy shows them.
    for (ContactListItem *item : std::as_const(grown)) {
        const QModelIndex index = q->indexForItem(item);
        emit q->dataChanged(index, index);
    }
    // With notify the indexes were stored after each insert and nothing is left to do. Without it
    // the caller must pass this list to monitor() once its reset has ended.
    return notify ? PlacedRows() : placedItems;
}

void ContactListModel::Private::insertContact(KivContact *contact)
{
    // Sends no insert signals of its own, so it may run only between the layoutAboutToBeChanged()
    // and layoutChanged() of commitWithLayoutChange().
    auto *root = static_cast<ContactListItem *>(q->root());
    ContactListItem *parent = root;
    if (accountsEnabled) {
        KivAccount *account = contact->account();
        ContactListItem *accountItem = root->findAccount(account);
        if (!accountItem) {
            accountItem = newAccountItem(account);
            root->appendChild(accountItem);
        }
        parent = accountItem;
    }

    auto placeUnder = [this, contact](ContactListItem *group) {
        auto *item = new ContactListItem(q, ContactListItem::ContactType);
        item->setContact(contact);
        group->appendChild(item);
        // The new row is the group's last: no search for it among the group's rows.
        const QModelIndex parentIndex = group->isRoot() ? QModelIndex() : q->indexForItem(group);
        monitoredContacts.insert(contact, QPersistentModelIndex(q->index(group->childCount() - 1, 0, parentIndex)));
    };

    if (contact->isSelf() || !groupsEnabled) {
        placeUnder(parent);
    } else {
        const ContactListItem::SpecialGroupType kind = specialGroupFor(contact);
        // For a special group the list holds one empty string, so that the loop runs once;
        // newGroupItem() ignores that name.
        const QStringList names = kind == ContactListItem::None ? contact->groups() : QStringList { QString() };
        // The contact is in none of the groups yet (it is new here, or was just taken out of
        // all of them); only a group named twice would take it twice. Searching each group's
        // rows for it instead made a large roster's first commit quadratic.
        QSet<ContactListItem *> placed;
        for (const QString &name : names) {
            ContactListItem *group
                = kind == ContactListItem::None ? parent->findGroup(name) : parent->findSpecialGroup(kind);
            if (group && placed.contains(group))
                continue;
            if (!group)
                group = newGroupItem(parent, kind, name);
            placeUnder(group);
            placed.insert(group);
        }
    }
    watchContact(contact);
}

void ContactListModel::Private::removeItem(ContactListItem *item)
{
    // The index is made while the item still exists, as parent and row are read from it. The
    // delete has to fall between the two signals, and takes everything below the item along.
    const QModelIndex index = q->indexForItem(item);
    q->beginRemoveRows(index.parent(), index.row(), index.row());
    delete item;
    q->endRemoveRows();
}

void ContactListModel::Private::contactLeft(KivContact *contact)
{
    // During a bulk update, departures are only noted and then go together in removeContacts(),
    // which joins neighbouring rows into one signal. A contact may come back before that, see
    // addContact().
    if (bulkDepth == 0) {
        removeContact(contact);
    } else if (!leavingSet.contains(contact)) {
        leavingSet.insert(contact);
        leaving.append(contact);
    }
}

void ContactListModel::Private::beginBulk()
{
    ++bulkDepth;
}

void ContactListModel::Private::endBulk()
{
    // Bulk updates may nest: after two begins the first end leaves a depth of 1 and the second
    // takes the rows out. The test for a positive depth ignores an end that had no begin.
    if (bulkDepth > 0 && --bulkDepth == 0)
        takeLeaving();
}

void ContactListModel::Private::takeLeaving()
{
    // The lists are emptied before any row goes, so that slots running during the removal find
    // nothing left to wait for.
    const QList<KivContact *> contacts = leaving;
    leaving.clear();
    leavingSet.clear();
    if (!contacts.isEmpty())
        removeContacts(contacts);
}

void ContactListModel::Private::removeContacts(const QList<KivContact *> &contacts)
{
    // The rows that go, by parent; their lasting indexes go first, so that each removal
    // has fewer to move.
    QHash<ContactListItem *, QList<int>> rows;
    QSet<KivContact *> gone;
    for (KivContact *contact : contacts) {
        if (gone.contains(contact))
            continue;
        gone.insert(contact);
        for (auto it = monitoredContacts.constFind(contact); it != monitoredContacts.cend() && it.key() == contact;
             ++it) {
            // An index turns invalid when its row went along with an account row, which leaves
            // nothing to take out here.
            if (!it.value().isValid())
                continue;
            auto *item = static_cast<ContactListItem *>(it.value().internalPointer());
            rows[item->parentItem()].append(it.value().row());
        }
        monitoredContacts.remove(contact);
        disconnect(contact, nullptr, this, nullptr);
        // Only the hash is cleared here. The order list is filtered in one pass after the loop,
        // where a removeOne() for each contact would search it again and again.
        operationQueue.remove(contact);
    }
    queueOrder.removeIf([&gone](KivContact *contact) { return gone.contains(contact); });

    // A group left without rows goes as a row of its parent.
    QHash<ContactListItem *, QList<int>> emptied;
    for (auto it = rows.begin(); it != rows.end();) {
        ContactListItem *parent = it.key();
        // The group loses all of its rows, so the group row goes and takes them with it. Its entry
        // is erased, which also means that no parent handled below can have been deleted on
        // another one's turn. Accounts stay even when they become empty.
        if (parent->isGroup() && it->size() >= parent->childCount()) {
            emptied[parent->parentItem()].append(parent->row());
            it = rows.erase(it);
        } else {
            ++it;
        }
    }
    // Collected apart and added now, because a new key in rows during the loop above could make
    // its iterator invalid.
    for (auto it = emptied.cbegin(); it != emptied.cend(); ++it)
        rows[it.key()].append(it.value());

    for (auto it = rows.begin(); it != rows.end(); ++it) {
        ContactListItem *parent = it.key();
        QList<int> &taken = *it;
        std::sort(taken.begin(), taken.end(), std::greater<int>());
        const QModelIndex parentIndex = parent->isRoot() ? QModelIndex() : q->indexForItem(parent);
        // From the last run up, so that the rows above keep their numbers.
        for (qsizetype i = 0; i < taken.size();) {
            // Joins neighbouring rows into one removal. For 7, 6, 5, 2 the first pass walks down
            // to 5 and removes 5 to 7, the second removes 2 alone: two signals instead of four.
            const int last = taken.at(i);
            int first = last;
            while (++i < taken.size() && taken.at(i) == first - 1)
                first = taken.at(i);
            q->beginRemoveRows(parentIndex, first, last);
            parent->deleteChildren(first, last);
            q->endRemoveRows();
        }
        if (!parent->isRoot())
            emit q->dataChanged(parentIndex, parentIndex);
    }
    forgetAccountCounts();
}

void ContactListModel::Private::removeContact(KivContact *contact)
{
    // Gone while waiting to leave: it leaves now.
    if (leavingSet.remove(contact))
        leaving.removeOne(contact);
    if (!monitoredContacts.contains(contact)) {
        // Still queued, as when it goes before a large fill has placed it.
        if (!operationQueue.contains(contact))
            qWarning("contact %s is not monitored", contact->jid().full().toUtf8().constData());
        dequeue(contact);
        return;
    }
    while (monitoredContacts.contains(contact)) {
        // The index leaves the hash before its row goes, so slots that look the contact up during
        // the removal do not find the row that is leaving.
        const QPersistentModelIndex index = monitoredContacts.take(contact);
        if (!index.isValid())
            continue;
        auto *item = static_cast<ContactListItem *>(index.internalPointer());
        // Read before removeItem() deletes the item. A group left empty goes too; any other parent
        // but the root gets a dataChanged(), since its counters are different now.
        ContactListItem *parent = item->parentItem();
        removeItem(item);
        if (parent->isGroup() && parent->childCount() == 0) {
            removeItem(parent);
        } else if (!parent->isRoot()) {
            const QModelIndex parentIndex = q->indexForItem(parent);
            emit q->dataChanged(parentIndex, parentIndex);
        }
    }
    disconnect(contact, nullptr, this, nullptr);
    dequeue(contact);
    forgetAccountCounts();
}

void ContactListModel::Private::forgetAccountCounts()
{
    // With accounts off the root's children are groups or contacts. The call does no harm there,
    // as it just resets a cached number.
    for (AbstractTreeItem *child : q->root()->children())
        static_cast<ContactListItem *>(child)->forgetOnlineCount();
}

void ContactListModel::Private::updateContacts(const QList<KivContact *> &contacts)
{
    // Every commit ends here, with the contacts it added or changed.
    forgetAccountCounts();
    struct Range {
        // Persistent, because a slot on one of the signals below may move rows before the next
        // range is announced.
        QPersistentModelIndex parent;
        int first;
        int last;
    };
    QList<Range> ranges;
    QHash<ContactListItem *, int> rangeOf;
    for (KivContact *contact : contacts) {
        for (auto it = monitoredContacts.constFind(contact); it != monitoredContacts.cend() && it.key() == contact;
             ++it) {
            if (!it.value().isValid())
                continue;
            auto *item = static_cast<ContactListItem *>(it.value().internalPointer());
            // Has to come before the signals: on dataChanged() the proxies sort and filter by the
            // name, JID and status weight that the item keeps, and would otherwise read the old
            // ones.
            item->contactChanged();
            const int row = it.value().row();
            auto found = rangeOf.constFind(item->parentItem());
            if (found == rangeOf.cend()) {
                rangeOf.insert(item->parentItem(), int(ranges.size()));
                ranges.append({ QPersistentModelIndex(it.value().parent()), row, row });
            } else {
                // One range for each parent, from its first changed row to its last: rows 2, 9 and
                // 5 give a single signal for 2 to 9. The rows between are reported without need,
                // which is cheaper than a signal for each row.
                Range &range = ranges[*found];
                range.first = qMin(range.first, row);
                range.last = qMax(range.last, row);
            }
        }
    }
    for (const Range &range : ranges) {
        const QModelIndex parent = range.parent;
        emit q->dataChanged(q->index(range.first, 0, parent), q->index(range.last, 0, parent));
        if (parent.isValid())
            emit q->dataChanged(parent, parent);
    }
}

void ContactListModel::Private::updateAccount()
{
    auto *account = qobject_cast<KivAccount *>(sender());
    if (!account)
        return;
    // The same signal tells of a changed and of a disabled account: a disabled one loses its row
    // with everything below it. An enabled account without a row is passed over, as rows come in
    // with contacts.
    if (account->enabled()) {
        auto *root = static_cast<ContactListItem *>(q->root());
        if (ContactListItem *item = root->findAccount(account)) {
            const QModelIndex index = q->indexForItem(item);
            emit q->dataChanged(index, index);
        }
    } else {
        removeAccountItem(account);
    }
}

void ContactListModel::Private::onAccountDestroyed()
{
    if (auto *account = static_cast<KivAccount *>(sender()))
        removeAccountItem(account);
}

void ContactListModel::Private::removeAccountItem(KivAccount *account)
{
    disconnect(account, nullptr, this, nullptr);
    auto *root = static_cast<ContactListItem *>(q->root());
    ContactListItem *item = root->findAccount(account);
    if (!item) {
        qCritical("BUG: account was already removed from the list");
        return;
    }
    // Removes the contacts' rows as well, but their entries in monitoredContacts stay and hold
    // invalid indexes from here on. That is why the code that walks this hash tests isValid()
    // first.
    removeItem(item);
}

void ContactListModel::Private::clear()
{
    q->beginResetModel();
    clearItems();
    q->endResetModel();
}

void ContactListModel::Private::clearItems()
{
    // May run only inside a model reset, since the views hear nothing of the rows deleted here.
    // Pending changes are dropped too: a rebuild reads the contacts afresh and would gain nothing
    // from them.
    auto *root = static_cast<ContactListItem *>(q->root());
    // Inside a reset, items go without row signals of their own.
    const QList<AbstractTreeItem *> accounts = root->children();
    for (AbstractTreeItem *child : accounts) {
        auto *item = static_cast<ContactListItem *>(child);
        if (item->isAccount() && item->account())
            disconnect(item->account(), nullptr, this, nullptr);
        delete child;
    }
    operationQueue.clear();
    queueOrder.clear();
    leaving.clear();
    leavingSet.clear();
    // A contact has an entry for each of its rows, and one disconnect ends all its connections, so
    // the unique keys are enough.
    for (KivContact *contact : monitoredContacts.uniqueKeys())
        disconnect(contact, nullptr, this, nullptr);
    monitoredContacts.clear();
}

// ---------------------------------------------------------------------------------------

ContactListModel::ContactListModel(KivContactList *contactList, QObject *parent)
    : AbstractTreeModel(new ContactListItem(this, ContactListItem::RootType), parent)
    , d(new Private(this))
{
    // The contacts already in the list are not read here; they come in with rebuild(), which
    // configure() and the two setters call. Without a contact list the model stays empty and its
    // getters answer with defaults.
    d->contactList = contactList;
    if (!contactList)
        return;
    connect(contactList, &KivContactList::addedContact, d, &Private::addContact);
    connect(contactList, &KivContactList::removedContact, d, &Private::contactLeft);
    connect(contactList, &KivContactList::beginBulkContactUpdate, d, &Private::beginBulk);
    connect(contactList, &KivContactList::endBulkContactUpdate, d, &Private::endBulk);
    connect(contactList, &KivContactList::destroying, this, &ContactListModel::destroyingContactList);
    connect(contactList, &KivContactList::showOfflineChanged, this, &ContactListModel::showOfflineChanged);
    connect(contactList, &KivContactList::showHiddenChanged, this, &ContactListModel::showHiddenChanged);
    connect(contactList, &KivContactList::showSelfChanged, this, &ContactListModel::showSelfChanged);
    connect(contactList, &KivContactList::showAgentsChanged, this, &ContactListModel::showTransportsChanged);
    connect(contactList, &KivContactList::rosterRequestFinished, this, &ContactListModel::rosterRequestFinished);
    connect(contactList, &KivContactList::contactSortStyleChanged, this, &ContactListModel::contactSortStyleChanged);
    // Account rows sort by the accounts' order, whoever changed it.
    connect(contactList, &KivContactList::accountsOrderChanged, this, [this] {
        for (AbstractTreeItem *child : rootItem()->children()) {
            auto *item = static_cast<ContactListItem *>(child);
            if (item->isAccount()) {
                const QModelIndex index = indexForItem(item);
                emit dataChanged(index, index);
            }
        }
    });
}

ContactListModel::~ContactListModel()
{
    // Deleted here, while the model is still whole: its timers and connections end before the base
    // class is torn down.
    delete d;
    d = nullptr;
}

KivContactList *ContactListModel::contactList() const
{
    return d->contactList;
}

QString ContactListModel::contactSortStyle() const
{
    return d->contactList ? d->contactList->contactSortStyle() : QStringLiteral("alpha");
}

bool ContactListModel::showOffline() const
{
    // Without a contact list, as after destroyingContactList(), this and the getters below that
    // ask the list answer false.
    return d->contactList && d->contactList->showOffline();
}
bool ContactListModel::showHidden() const
{
    return d->contactList && d->contactList->showHidden();
}
bool ContactListModel::showSelf() const
{
    return d->contactList && d->contactList->showSelf();
}
bool ContactListModel::showTransports() const
{
    return d->contactList && d->contactList->showAgents();
}
bool ContactListModel::groupsEnabled() const
{
    return d->groupsEnabled;
}
bool ContactListModel::accountsEnabled() const
{
    return d->accountsEnabled;
}

void ContactListModel::setGroupsEnabled(bool enabled)
{
    if (d->groupsEnabled == enabled)
        return;
    // The setting decides where a contact's row goes, so the tree is built anew and not converted.
    d->groupsEnabled = enabled;
    rebuild();
}

void ContactListModel::setAccountsEnabled(bool enabled)
{
    if (d->accountsEnabled == enabled)
        return;
    d->accountsEnabled = enabled;
    rebuild();
}

void ContactListModel::configure(bool accountsEnabled, bool groupsEnabled)
{
    // Sets both at the price of one rebuild, and rebuilds even when neither value changed, so it
    // can also serve for the first fill.
    d->accountsEnabled = accountsEnabled;
    d->groupsEnabled = groupsEnabled;
    rebuild();
}

void ContactListModel::setCommitsAfter(ContactListModel *leader)
{
    // The previous leader's signals have to be cut first, or its drained would go on starting
    // commits here.
    if (d->leader) {
        disconnect(d->leader->d, &Private::drained, d, nullptr);
        disconnect(d->leader, &QObject::destroyed, d, nullptr);
    }
    d->leader = leader;
    if (!leader)
        return;
    auto resume = [this] {
        // On a later turn than the leader's last slice.
        if (d->waitingForLeader) {
            d->waitingForLeader = false;
            d->commitTimer->start();
        }
    };
    connect(leader->d, &Private::drained, d, resume);
    // A leader destroyed in the middle of its fill never reports that it is done, and a model
    // waiting for it would be stuck.
    connect(leader, &QObject::destroyed, d, resume);
}

void ContactListModel::setCommitDelay(int ms)
{
    // Sets the quiet time before a commit. The pause between slices and the greatest age of a
    // batch are not affected.
    d->commitTimer->setInterval(ms);
}
int ContactListModel::commitDelay() const
{
    return d->commitTimer->interval();
}
void ContactListModel::setClock(const Clock &clock)
{
    // Used for the age of a batch alone; slices are timed with a QElapsedTimer and do not follow
    // this clock.
    d->clock = clock;
}

QModelIndexList ContactListModel::indexesForContact(KivContact *contact) const
{
    // One index for each row: a contact in two groups gives two. A contact that is still queued
    // gives an empty list.
    QModelIndexList result;
    for (auto it = d->monitoredContacts.constFind(contact); it != d->monitoredContacts.cend() && it.key() == contact;
         ++it) {
        if (it.value().isValid())
            result.append(it.value());
    }
    return result;
}

QModelIndex ContactListModel::indexForItem(const ContactListItem *item) const
{
    // The root and an item outside the tree have no row, and the invalid index stands for them.
    // itemForIndex() goes the other way and gives the root for an invalid index.
    if (!item || item == root() || !item->parent())
        return QModelIndex();
    return createIndex(item->row(), 0, const_cast<ContactListItem *>(item));
}

ContactListItem *ContactListModel::itemForIndex(const QModelIndex &index) const
{
    return static_cast<ContactListItem *>(index.isValid() ? index.internalPointer() : root());
}

ContactListItem *ContactListModel::rootItem() const
{
    return static_cast<ContactListItem *>(root());
}

void ContactListModel::requestInPlaceRename()
{
    emit inPlaceRename();
}

void ContactListModel::rebuild()
{
    // One reset for the whole tree: views and proxies start over once, where a layout
    // change after it would have them map every row they had again.
    beginResetModel();
    d->clearItems();
    // Without a contact list this leaves an empty tree, which is what destroyingContactList() ends
    // with.
    const QList<KivContact *> contacts = d->contactList ? d->contactList->contacts() : QList<KivContact *>();
    const Private::PlacedRows placed = d->placeContacts(contacts, false);
    endResetModel();
    // Lasting indexes made during a reset would not outlive its end.
    d->monitor(placed, contacts);
}

int ContactListModel::columnCount(const QModelIndex &parent) const
{
    return !parent.isValid() || parent.column() == 0 ? 1 : 0;
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    ContactListItem *item = itemForIndex(index);
    // Hands out the item itself, so the pointer is good only as long as its row is in the tree.
    if (role == ItemRole)
        return QVariant::fromValue(item);
    return item->value(role);
}

bool ContactListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !index.internalPointer())
        return false;
    ContactListItem *item = itemForIndex(index);
    // A role that acts instead of storing: the write opens the contact and the value is ignored.
    // Rows without a contact return false.
    if (role == ActivateRole) {
        KivContact *contact = item->isContact() ? item->contact() : nullptr;
        if (!contact)
            return false;
        // The account opens the contact's next event, its room window or a chat.
        contact->activate();
        return true;
    }
    if (role == Qt::EditRole) {
        const QString text = value.toString();
        if (item->isContact() && item->contact()) {
            item->setName(text);
            emit dataChanged(index, index);
        } else if (item->isGroup() && !text.isEmpty()) {
            // A contact's new groups may move its row at once.
            const QList<AbstractTreeItem *> members = item->children();
            for (AbstractTreeItem *child : members) {
                KivContact *contact = static_cast<ContactListItem *>(child)->contact();
                if (!contact)
                    continue;
                // The group row itself is not renamed. Each member gets the new name in place of
                // the old, so "Friends", "Work" becomes "Friends", "Team", and the change of
                // groups that follows moves the rows and drops the old group once it is empty.
                QStringList groups = contact->groups();
                groups.removeOne(item->name());
                groups.append(text);
                contact->setGroups(groups);
            }
        }
        return true;
    }
    if (role == ExpandedStateRole) {
        // Stored in the item without a signal, since it is the view that reports it. It reaches
        // the options when the contact list is destroyed.
        if (!item->isContact())
            item->setExpanded(value.toBool());
        return true;
    }
    return true;
}

Qt::ItemFlags ContactListModel::flags(const QModelIndex &index) const
{
    // The invalid index is the empty space of a view, and things may be dropped there.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    ContactListItem *item = itemForIndex(index);
    Qt::ItemFlags result = QAbstractItemModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == 0 && item->isEditable())
        result |= Qt::ItemIsEditable;
    // Spares the views and proxies from asking each contact row for children.
    if (item->isContact())
        result |= Qt::ItemNeverHasChildren;
    return result;
}

void ContactListModel::expanded(const QModelIndex &index)
{
    // The index must be this model's own, not a proxy's, because setData() takes its internal
    // pointer for a ContactListItem.
    setData(index, true, ExpandedStateRole);
}
void ContactListModel::collapsed(const QModelIndex &index)
{
    setData(index, false, ExpandedStateRole);
}

void ContactListModel::rosterRequestFinished()
{
    // Rows that came in have sent signals already. An empty roster would send none, so the reset
    // and the layout change below let listeners know that the request is over.
    if (rootItem()->childCount() > 0)
        return;
    beginResetModel();
    endResetModel();
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void ContactListModel::destroyingContactList()
{
    // Contacts still queued go in first, so that the tree read below is complete.
    d->commitAll();
    // State of accounts that are not shown now (disabled ones) is kept as it was stored.
    QStringList shownAccounts;
    for (AbstractTreeItem *child : rootItem()->children()) {
        auto *item = static_cast<ContactListItem *>(child);
        if (item->isAccount())
            shownAccounts.append(item->qualifiedName());
    }
    auto keepUnshown = [&shownAccounts](const QStringList &stored) {
        QStringList kept;
        for (const QString &name : stored) {
            // With account "a" shown, a stored "a::Work" is dropped here and "b::Home" kept. The
            // state of "a" is then read from the tree, so names of groups that no longer exist
            // fall out of the lists.
            if (!shownAccounts.contains(accountIdOf(name)) && !kept.contains(name))
                kept.append(name);
        }
        return kept;
    };
    QStringList collapsed = keepUnshown(d->collapsedGroups);
    QStringList hidden = keepUnshown(d->hiddenGroups);
    for (ContactListItem *item : rootItem()->allDescendants()) {
        const QString name = item->stateName();
        if (name.isEmpty())
            continue;
        // Groups and accounts start out expanded and visible, so only departures from that are
        // stored.
        if (!item->isExpanded() && !collapsed.contains(name))
            collapsed.append(name);
        if (item->isHidden() && !hidden.contains(name))
            hidden.append(name);
    }
    // The members take the new lists as well, because items made from now on look up their state
    // there.
    d->collapsedGroups = collapsed;
    d->hiddenGroups = hidden;
    KivOptions::instance()->setOption(collapsedOption, collapsed);
    KivOptions::instance()->setOption(hiddenOption, hidden);
    d->clear();
    // Set to null before the rebuild, which would otherwise ask the list being destroyed for its
    // contacts.
    d->contactList = nullptr;
    rebuild();
}
