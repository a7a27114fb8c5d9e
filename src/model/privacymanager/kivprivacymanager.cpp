/*
 * Keeps the account's privacy lists in step with the server and uses one of them as the block
 * list. When the account becomes available it asks for the list names; the reply settles which
 * list holds the blocks, fills in a missing default or active list and marks the manager
 * available. setBlocked() only queues a request: processBlocks() stores one changed list at a
 * time, and blockListStored() starts the next. isBlocked() answers from the copy last received
 * from the server, so a stored block shows there once the list has been fetched again.
 */
#include "kivprivacymanager.h"

#include "accountenvironment.h"
#include "contactupdatesmanager.h"
#include "jid.h"
#include "jt_presence.h"
#include "kivaccount.h"
#include "privacytasks.h"
#include "userlistitem.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcPrivacy, "kivora.privacy")

const QString defaultBlockListName = QStringLiteral("blocked");

// A rule may name a full JID; without the resource, it counts for the whole contact.
QString bareOf(const QString &jid)
{
    return XMPP::Jid(jid).withResource(QString()).full();
}

// The bare JIDs the list's deny rules by JID name, in rule order.
QStringList deniedJids(const PrivacyList *list)
{
    QStringList jids;
    // A list that isn't cached yet counts as one that denies nobody.
    if (!list)
        return jids;
    for (const PrivacyListItem &item : list->items()) {
        if (item.type() == PrivacyListItem::ByJid && item.action() == PrivacyListItem::Deny)
            jids.append(bareOf(item.value()));
    }
    return jids;
}

// In the privacy list protocol, storing a list without items removes it, so a new one starts with
// a default-made item.
PrivacyList newBlockList(const QString &name)
{
    PrivacyList list(name);
    list.appendItem(PrivacyListItem());
    return list;
}

} // namespace

class KivPrivacyManager::Private {
public:
    struct BlockRequest {
        QString bare;
        bool block = false;
    };

    Private(KivPrivacyManager *q, KivAccount *account, XMPP::Task *rootTask)
        : q(q)
        , account(account)
        , rootTask(rootTask)
    {
    }

    // The pointer leads into the cache, so don't hold it across a change of the cache.
    const PrivacyList *cached(const QString &name) const
    {
        auto it = cache.constFind(name);
        return it == cache.constEnd() ? nullptr : &it.value();
    }

    // What the block list holds now: the copy last stored by a block, until the server's
    // own copy arrives, else the cached one.
    const PrivacyList *blockListBase() const
    {
        // The name is compared because the block list may have moved to another list since that
        // store.
        if (storedBlockList && storedBlockList->name() == blockListName)
            return &*storedBlockList;
        return cached(blockListName);
    }

    // From and Both are the subscriptions in which the contact receives our presence; someone not
    // in the contact list counts as not subscribed.
    bool subscribedToUs(const QString &bare) const
    {
        const UserListItem *contact = account->firstContactMatching(XMPP::Jid(bare));
        if (!contact)
            return false;
        const int type = contact->subscription().type();
        return type == XMPP::Subscription::From || type == XMPP::Subscription::Both;
    }

    void sendPresence(const QString &bare, const XMPP::Status &status)
    {
        auto *presence = new XMPP::JT_Presence(rootTask);
        presence->pres(XMPP::Jid(bare), status);
        // Passing true lets the task delete itself when it is done, so nothing here owns it.
        presence->go(true);
    }

    // An empty request means the store merely creates the list. blockListStored() relies on this
    // to tell a failed block, after which the queue goes on, from a failed creation, which empties
    // it.
    void sendBlockStore(const PrivacyList &list, const std::optional<BlockRequest> &request)
    {
        auto *task = new SetPrivacyListsTask(rootTask);
        task->setList(list);
        connect(task, &XMPP::Task::finished, q, &KivPrivacyManager::blockListStored);
        // A task that could not be sent goes without finishing: what waited on it is dropped.
        connect(task, &QObject::destroyed, q, [this, task] {
            // Comparing the task keeps the late destruction of a finished one from wiping the
            // state of the store that followed it.
            if (blockStoreInFlight && blockStoreTask == task) {
                blockStoreTask = nullptr;
                blockStoreInFlight = false;
                blockRequestInFlight.reset();
                pendingBlocks.clear();
            }
        });
        // Set before go(), so that a task ending inside that call already finds its state in
        // place.
        blockRequestInFlight = request;
        blockStoreInFlight = true;
        blockStoreTask = task;
        task->go(true);
    }

    // One block at a time, each built on what the one before stored, so none is lost.
    void processBlocks()
    {
        // Offline nothing can be stored, and a block is never taken for done before it is.
        if (!account->isAvailable()) {
            pendingBlocks.clear();
            return;
        }
        while (!blockStoreInFlight && !pendingBlocks.isEmpty()) {
            const PrivacyList *base = blockListBase();
            // With no copy to build on, the list is created first. The request stays queued and is
            // taken up when blockListStored() calls back here.
            if (!base) {
                sendBlockStore(newBlockList(blockListName), std::nullopt);
                return;
            }
            const BlockRequest request = pendingBlocks.takeFirst();
            const bool blockedNow = deniedJids(base).contains(request.bare);
            // The contact is already in the wanted state, so nothing is stored; a block is still
            // reported as done, and the loop moves on to the next request.
            if (request.block == blockedNow) {
                if (request.block)
                    reportBlocked(request.bare);
                continue;
            }
            // The contact is shown an offline presence first, because once the deny rule is in
            // force the server may hold it back.
            if (request.block && subscribedToUs(request.bare))
                sendPresence(request.bare, KivAccount::statusAfterLogout());

            // Rules that name the contact are dropped whatever their action, so no older one
            // contradicts the new state. Blocking B in "deny A, allow B, rest" gives "deny B, deny
            // A, rest"; unblocking A in the same list gives "allow B, rest".
            PrivacyList list(blockListName);
            for (const PrivacyListItem &item : base->items()) {
                if (item.type() == PrivacyListItem::ByJid && bareOf(item.value()) == request.bare)
                    continue;
                list.appendItem(item);
            }
            // Goes to the front because the server applies the first rule that matches.
            if (request.block)
                list.insertItem(0, PrivacyListItem::blockItem(request.bare));
            sendBlockStore(list, request);
            return;
        }
    }

    void reportBlocked(const QString &bare)
    {
        // Either object may be null, and then the block goes unreported.
        AccountEnvironment *environment = account->environment();
        if (ContactUpdatesManager *updates = environment ? environment->contactUpdatesManager() : nullptr)
            updates->contactBlocked(account, XMPP::Jid(bare));
    }

    // A list the server has named is fetched, another is created. A store already under way is
    // left to finish, as it may be the one creating the list.
    void ensureBlockList()
    {
        if (lastNames.contains(blockListName))
            q->requestList(blockListName);
        else if (!blockStoreInFlight)
            sendBlockStore(newBlockList(blockListName), std::nullopt);
    }

    // An active list becomes the block list only when it holds nothing but blocks: a list
    // of the user's own is never rewritten as one.
    void considerAsBlockList(const QString &name)
    {
        if (name.isEmpty() || name == blockListName)
            return;
        if (const PrivacyList *list = cached(name)) {
            if (list->onlyBlockItems())
                blockListName = name;
            return;
        }
        // Its content isn't known yet, so newListReceived() decides when the list arrives.
        candidateBlockListName = name;
        q->requestList(name);
    }

    void setAvailable(bool on)
    {
        if (available == on)
            return;
        available = on;
        emit q->availabilityChanged();
    }

    // Only the connections of one getDefaultList() round are kept here, so ending it leaves the
    // permanent connections to the same signals alone.
    void dropDefaultListConnections()
    {
        for (const QMetaObject::Connection &connection : std::as_const(defaultListConnections))
            QObject::disconnect(connection);
        defaultListConnections.clear();
    }

    KivPrivacyManager *q;
    KivAccount *account;
    // Reads null once the root task is gone; the list requests then return without doing anything.
    QPointer<XMPP::Task> rootTask;
    QPointer<PrivacyListListener> listener;
    QString blockListName = defaultBlockListName;
    // The active list whose content is still awaited, empty when there is none. While it is set,
    // newListsReceived() neither fetches nor creates a block list.
    QString candidateBlockListName;
    QString requestedActive;
    // The names from the last reply, plus block lists stored since.
    QStringList lastNames;
    // Holds lists only as the server sent them; what is stored from here gets in when it is
    // fetched back.
    QMap<QString, PrivacyList> cache;
    // Bare JIDs, rebuilt as a whole each time the block list arrives.
    QSet<QString> blocked;
    bool waitingForDefault = false;
    // The list getDefaultList() waits for, so that another one arriving in between isn't taken for
    // the answer.
    QString awaitedDefault;
    QList<QMetaObject::Connection> defaultListConnections;
    bool available = false;
    // The state seen last, so that only the step from unavailable to available starts a new round.
    bool accountWasAvailable = false;
    // The user asked for no active list in this session: names replies leave it so.
    bool noActiveChosen = false;
    QList<BlockRequest> pendingBlocks;
    bool blockStoreInFlight = false;
    // Used just for comparison and never dereferenced, so a plain pointer is enough.
    const QObject *blockStoreTask = nullptr;
    std::optional<BlockRequest> blockRequestInFlight;
    std::optional<PrivacyList> storedBlockList;
};

KivPrivacyManager::KivPrivacyManager(KivAccount *account, XMPP::Task *rootTask)
    : d(new Private(this, account, rootTask))
{
    d->listener = new PrivacyListListener(rootTask);
    connect(d->listener, &PrivacyListListener::privacyListChanged, this, &KivPrivacyManager::privacyListChanged);
    connect(account, &KivAccount::updatedActivity, this, &KivPrivacyManager::accountStateChanged);
    // The manager listens to its own signals, so a reply updates its state whoever asked for it.
    // Qt calls slots in the order of connection, so receivers that connect later find the cache
    // already up to date.
    connect(this, &PrivacyManager::listReceived, this, &KivPrivacyManager::newListReceived);
    connect(this, &PrivacyManager::listsReceived, this, &KivPrivacyManager::newListsReceived);
    connect(this, &PrivacyManager::listsError, this, &KivPrivacyManager::newListsError);
    connect(this, &PrivacyManager::changeDefaultList_success, this, &KivPrivacyManager::newChangeDefaultList_success);
    connect(this, &PrivacyManager::changeDefaultList_error, this, &KivPrivacyManager::newChangeDefaultList_error);
    connect(this, &PrivacyManager::changeActiveList_success, this, &KivPrivacyManager::newChangeActiveList_success);
    connect(this, &PrivacyManager::changeActiveList_error, this, &KivPrivacyManager::newChangeActiveList_error);
}

KivPrivacyManager::~KivPrivacyManager()
{
    // The listener was made with the root task and may have gone with it; the guarded pointer is
    // null then, and the delete does nothing.
    delete d->listener.data();
}

void KivPrivacyManager::requestListNames()
{
    if (!d->rootTask)
        return;
    auto *task = new GetPrivacyListsTask(d->rootTask);
    connect(task, &XMPP::Task::finished, this, &KivPrivacyManager::receiveLists);
    task->go(true);
}

void KivPrivacyManager::changeDefaultList(const QString &name)
{
    if (!d->rootTask)
        return;
    auto *task = new SetPrivacyListsTask(d->rootTask);
    task->setDefault(name);
    connect(task, &XMPP::Task::finished, this, &KivPrivacyManager::changeDefaultList_finished);
    // The name travels with the task, so each reply reports its own even when several changes are
    // under way.
    task->setProperty("requestedName", name);
    task->go(true);
}

void KivPrivacyManager::changeActiveList(const QString &name)
{
    if (!d->rootTask)
        return;
    d->requestedActive = name;
    auto *task = new SetPrivacyListsTask(d->rootTask);
    task->setActive(name);
    task->setProperty("requestedName", name);
    connect(task, &XMPP::Task::finished, this, &KivPrivacyManager::changeActiveList_finished);
    task->go(true);
}

void KivPrivacyManager::changeList(const PrivacyList &list)
{
    if (!d->rootTask)
        return;
    auto *task = new SetPrivacyListsTask(d->rootTask);
    task->setList(list);
    connect(task, &XMPP::Task::finished, this, &KivPrivacyManager::changeList_finished);
    task->go(true);
}

// Works in two steps: the names reply tells which list is the default, then that list is fetched.
// Dropping the earlier connections makes a repeated call start over instead of answering twice.
void KivPrivacyManager::getDefaultList()
{
    d->dropDefaultListConnections();
    d->waitingForDefault = false;
    d->defaultListConnections << connect(
        this, &PrivacyManager::listsReceived, this, &KivPrivacyManager::getDefault_listsReceived)
                              << connect(this, &PrivacyManager::listsError, this,
                                     &KivPrivacyManager::getDefault_listsError);
    requestListNames();
}

void KivPrivacyManager::requestList(const QString &name)
{
    if (!d->rootTask)
        return;
    auto *task = new GetPrivacyListTask(d->rootTask, name);
    connect(task, &XMPP::Task::finished, this, &KivPrivacyManager::receiveList);
    task->go(true);
}

bool KivPrivacyManager::isBlocked(const XMPP::Jid &jid) const
{
    return d->blocked.contains(jid.bare());
}

// Offline the request is dropped at once. Otherwise requests are worked through in the order they
// were made, and the outcome shows later, through listChanged() and isBlocked().
void KivPrivacyManager::setBlocked(const XMPP::Jid &jid, bool block)
{
    d->pendingBlocks.append({ jid.bare(), block });
    d->processBlocks();
}

bool KivPrivacyManager::isAvailable() const
{
    return d->available;
}

// The connection ends with context. The function gets the JIDs that became blocked together with
// those that became free, and the list can be empty, so ask isBlocked() which is which.
QMetaObject::Connection KivPrivacyManager::onBlockedChanged(
    const QObject *context, const std::function<void(const QStringList &)> &function)
{
    return connect(this, &KivPrivacyManager::listChanged, context, function);
}

// Works only as the slot of a task's signal: the result is taken from sender(), which is null on a
// direct call.
void KivPrivacyManager::receiveLists()
{
    auto *task = qobject_cast<GetPrivacyListsTask *>(sender());
    if (!task) {
        qWarning("privacy:receiveLists(): Unexpected sender.");
        return;
    }
    if (task->success()) {
        emit listsReceived(task->defaultList(), task->activeList(), task->lists());
    } else {
        qCDebug(lcPrivacy, "privacy: Error in lists receiving.");
        emit listsError();
    }
}

void KivPrivacyManager::receiveList()
{
    auto *task = qobject_cast<GetPrivacyListTask *>(sender());
    if (!task) {
        qWarning("privacy:receiveList(): Unexpected sender.");
        return;
    }
    if (task->success()) {
        emit listReceived(task->list());
    } else {
        qCDebug(lcPrivacy, "privacy: Error in list receiving.");
        emit listError();
    }
}

void KivPrivacyManager::changeDefaultList_finished()
{
    auto *task = qobject_cast<SetPrivacyListsTask *>(sender());
    if (!task) {
        qWarning("privacy:changeDefault_finished(): Unexpected sender.");
        return;
    }
    if (task->success())
        emit changeDefaultList_success(task->property("requestedName").toString());
    else
        emit changeDefaultList_error();
}

void KivPrivacyManager::changeActiveList_finished()
{
    auto *task = qobject_cast<SetPrivacyListsTask *>(sender());
    if (!task) {
        qWarning("privacy:changeActive_finished(): Unexpected sender.");
        return;
    }
    if (!task->success()) {
        emit changeActiveList_error();
        return;
    }
    const QString name = task->property("requestedName").toString();
    d->noActiveChosen = name.isEmpty();
    // Without an active list, later blocks go to the list of the default name again; with one,
    // that list is examined as a possible block list.
    if (name.isEmpty())
        d->blockListName = defaultBlockListName;
    else
        d->considerAsBlockList(name);
    emit changeActiveList_success(name);
}

void KivPrivacyManager::changeList_finished()
{
    auto *task = qobject_cast<SetPrivacyListsTask *>(sender());
    if (!task) {
        qWarning("privacy:changeList_finished(): Unexpected sender.");
        return;
    }
    if (task->success())
        emit changeList_success(task->list().name());
    else
        emit changeList_error();
}

void KivPrivacyManager::blockListStored()
{
    auto *task = qobject_cast<SetPrivacyListsTask *>(sender());
    if (!task)
        return;
    // Copied and cleared before the signals go out, because processBlocks() below may start the
    // next store and set these fields anew.
    const std::optional<Private::BlockRequest> request = d->blockRequestInFlight;
    d->blockRequestInFlight.reset();
    d->blockStoreInFlight = false;
    d->blockStoreTask = nullptr;
    if (task->success()) {
        d->storedBlockList = task->list();
        // Lets ensureBlockList() fetch a list that was just created instead of creating it a
        // second time.
        if (!d->lastNames.contains(task->list().name()))
            d->lastNames.append(task->list().name());
        if (request && request->block)
            d->reportBlocked(request->bare);
        emit changeList_success(task->list().name());
    } else {
        // Without a block list nothing queued can be done; a failed block is not reported.
        if (!request)
            d->pendingBlocks.clear();
        emit changeList_error();
    }
    // Also runs after a failed block: the remaining requests are then tried on the unchanged list.
    d->processBlocks();
}

void KivPrivacyManager::getDefault_listsReceived(
    const QString &defaultList, const QString &activeList, const QStringList &lists)
{
    Q_UNUSED(activeList)
    Q_UNUSED(lists)
    d->dropDefaultListConnections();
    d->awaitedDefault = defaultList;
    // Having no default list is a valid answer, given as an empty list and not as an error.
    if (defaultList.isEmpty()) {
        emit defaultListAvailable(PrivacyList());
        return;
    }
    d->waitingForDefault = true;
    d->defaultListConnections << connect(
        this, &PrivacyManager::listReceived, this, &KivPrivacyManager::getDefault_listReceived)
                              << connect(
                                     this, &PrivacyManager::listError, this, &KivPrivacyManager::getDefault_listError);
    requestList(defaultList);
}

void KivPrivacyManager::getDefault_listsError()
{
    d->dropDefaultListConnections();
    emit defaultListError();
}

void KivPrivacyManager::getDefault_listReceived(const PrivacyList &list)
{
    if (list.name() != d->awaitedDefault || !d->waitingForDefault)
        return;
    d->dropDefaultListConnections();
    d->waitingForDefault = false;
    emit defaultListAvailable(list);
}

void KivPrivacyManager::getDefault_listError()
{
    // Released, so a later error of another request is not taken for this one.
    d->dropDefaultListConnections();
    d->waitingForDefault = false;
    emit defaultListError();
}

void KivPrivacyManager::newListReceived(const PrivacyList &p)
{
    // Taken before the cache and possibly the block list's name change, so the comparison below
    // sees what was in force until now.
    const QStringList before = deniedJids(d->cached(d->blockListName));
    d->cache.insert(p.name(), p);

    if (!d->candidateBlockListName.isEmpty() && p.name() == d->candidateBlockListName) {
        d->candidateBlockListName.clear();
        // A list of nothing but blocks takes over, and the code below then fills the blocked set
        // from it. Otherwise the block list that was held back for this verdict is fetched or
        // created, unless it is cached.
        if (p.onlyBlockItems())
            d->blockListName = p.name();
        else if (!d->cached(d->blockListName))
            d->ensureBlockList();
    }
    if (p.name() == d->blockListName) {
        d->blocked.clear();
        for (const QString &jid : deniedJids(&p))
            d->blocked.insert(jid);
        // During a store this copy may be older than what is being sent, so the stored one stays
        // the base for further blocks.
        if (!d->blockStoreInFlight)
            d->storedBlockList.reset();
    }

    const QStringList after = deniedJids(d->cached(d->blockListName));
    // Collects the differences both ways: from A, B to B, C it holds A and C. C is blocked now and
    // skipped below, while A gets our presence and a probe.
    QStringList changed;
    for (const QString &jid : before) {
        if (!after.contains(jid))
            changed.append(jid);
    }
    for (const QString &jid : after) {
        if (!before.contains(jid))
            changed.append(jid);
    }

    const XMPP::Status status = d->account->status();
    for (const QString &jid : std::as_const(changed)) {
        if (isBlocked(XMPP::Jid(jid)))
            continue;
        // While invisible, a directed presence would give the user away; the probe does not.
        if (d->subscribedToUs(jid) && !status.isInvisible())
            d->sendPresence(jid, status);
        // Asks for the contact's current presence, which may not have come through during the
        // block.
        auto *probe = new XMPP::JT_Presence(d->rootTask);
        probe->probe(XMPP::Jid(jid));
        probe->go(true);
    }
    // Goes out for each list received, even when no block changed.
    emit listChanged(changed);
}

void KivPrivacyManager::newListsReceived(
    const QString &defaultList, const QString &activeList, const QStringList &lists)
{
    d->lastNames = lists;
    if (!activeList.isEmpty() && activeList != d->blockListName)
        d->considerAsBlockList(activeList);

    // While the active list is being looked at, the block list waits for the verdict.
    if (d->candidateBlockListName.isEmpty()) {
        // This goes out before the default and active changes below, because a server refuses
        // those for a list it doesn't know.
        if (lists.contains(d->blockListName))
            requestList(d->blockListName);
        else if (!d->blockStoreInFlight)
            d->sendBlockStore(newBlockList(d->blockListName), std::nullopt);
    }
    // The server applies the default list to sessions that have no active one, so a missing
    // default is filled with the active list or else the block list.
    if (defaultList.isEmpty())
        changeDefaultList(activeList.isEmpty() ? d->blockListName : activeList);
    if (activeList.isEmpty() && !d->noActiveChosen)
        changeActiveList(d->blockListName);
    d->setAvailable(true);
}

// A failed names request counts as privacy lists not being usable; the next successful reply makes
// them available again.
void KivPrivacyManager::newListsError()
{
    d->setAvailable(false);
}

void KivPrivacyManager::accountStateChanged()
{
    const bool accountAvailable = d->account->isAvailable();
    if (!accountAvailable)
        d->setAvailable(false);
    // The signal can come repeatedly while the account stays available; the names are asked for
    // once per transition.
    if (accountAvailable && !d->accountWasAvailable) {
        // An active list lasts one session: a new one starts with the automatic choice.
        d->noActiveChosen = false;
        requestListNames();
    }
    d->accountWasAvailable = accountAvailable;
}

void KivPrivacyManager::newChangeDefaultList_success() { }

void KivPrivacyManager::newChangeDefaultList_error()
{
    qWarning("KoPrivacyManager::changeDefaultList_error()");
}

void KivPrivacyManager::newChangeActiveList_success() { }

void KivPrivacyManager::newChangeActiveList_error()
{
    qWarning("KoPrivacyManager::changeActiveList_error()");
}

// The notice carries just the name. The fetched list comes back through receiveList() to
// newListReceived(), where cache and blocked set are renewed.
void KivPrivacyManager::privacyListChanged(const QString &name)
{
    if (!name.isEmpty())
        requestList(name);
}
