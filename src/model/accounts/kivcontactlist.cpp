/*
 * Keeps the profile's accounts and the merged contact list of the enabled ones, and relays their
 * signals to the views. An account enters through link() and leaves through unlink(); enabling or
 * disabling it in between moves its contacts in and out of contacts_. Bulk-update pairs nest, so a
 * receiver has to count them rather than treat the first end as the last. Loading, creating,
 * removing and reordering accounts also tell listeners when to save. At program end logoutAll()
 * counts the sessions still open and reports once they have closed or a timer has run out.
 */
#include "kivcontactlist.h"

#include "accountenvironment.h"
#include "chatsessionsettings.h"
#include "client.h"
#include "contacttipsettings.h"
#include "eventqueue.h"
#include "eventsettings.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivoptions.h"
#include "messagesettings.h"
#include "pgpsettings.h"
#include "presencesettings.h"
#include "roomsettings.h"
#include "serverinfomanager.h"
#include "statussettings.h"

namespace {

// Falls back to the process-wide options both when there is no environment and when the
// environment has none, so the settings objects are built on the same tree in either case.
OptionsTree *optionsOf(AccountEnvironment *environment)
{
    KivOptions *options = environment ? environment->options() : nullptr;
    return options ? options : KivOptions::instance();
}

} // namespace

#include <QtCore/QSet>
#include <QtCore/QTimer>

// The initialisers run in the order the members are declared, so options_ has to stay declared
// ahead of the settings objects that read it. Those objects and the timer are children of the list
// and need no delete of their own.
KivContactList::KivContactList(AccountEnvironment *environment, QObject *parent)
    : QObject(parent)
    , environment_(environment)
    , options_(optionsOf(environment))
    , messageSettings_(new MessageSettings(options_, this))
    , eventSettings_(new EventSettings(options_, this))
    , presenceSettings_(new PresenceSettings(options_, this))
    , roomSettings_(new RoomSettings(options_, this))
    , pgpSettings_(new PgpSettings(options_, this))
    , statusSettings_(new StatusSettings(options_, this))
    , tipSettings_(new ContactTipSettings(options_, this))
    , chatSessionSettings_(new ChatSessionSettings(options_, this))
    , logoutTimer_(new QTimer(this))
{
    logoutTimer_->setSingleShot(true);
    logoutTimer_->setInterval(10000);
    connect(logoutTimer_, &QTimer::timeout, this, &KivContactList::finishLogout);
}

// The accounts are deleted in this body because the settings objects are children, freed later by
// the QObject destructor: an account can still read them while it goes.
KivContactList::~KivContactList()
{
    emit destroying();
    // No removedContact while everything goes.
    for (KivAccount *account : std::as_const(enabledAccounts_))
        disconnect(account, nullptr, this, nullptr);
    // With this list empty, the removeEnabledAccount() call inside unlink() returns at once, so no
    // contact of a dying account is touched again.
    enabledAccounts_.clear();
    contacts_.clear();
    // The accounts unlink themselves as they go, which needs this list still whole.
    const QList<KivAccount *> accounts = accounts_;
    // Walks a copy, since each unlink() takes an entry out of accounts_ during the loop.
    qDeleteAll(accounts);
}

ProxyManager *KivContactList::proxyManager() const
{
    return environment_ ? environment_->proxyManager() : nullptr;
}

// Held through a QPointer, so this turns null if the tree is destroyed before the list.
OptionsTree *KivContactList::options() const
{
    return options_;
}

const MessageSettings *KivContactList::messageSettings() const
{
    return messageSettings_;
}

const EventSettings *KivContactList::eventSettings() const
{
    return eventSettings_;
}

const PresenceSettings *KivContactList::presenceSettings() const
{
    return presenceSettings_;
}

const RoomSettings *KivContactList::roomSettings() const
{
    return roomSettings_;
}

const PgpSettings *KivContactList::pgpSettings() const
{
    return pgpSettings_;
}

StatusSettings *KivContactList::statusSettings() const
{
    return statusSettings_;
}

const ContactTipSettings *KivContactList::tipSettings() const
{
    return tipSettings_;
}

const ChatSessionSettings *KivContactList::chatSessionSettings() const
{
    return chatSessionSettings_;
}

// Affects accounts made from now on; those already loaded stay as they are. An empty function
// brings back the plain account.
void KivContactList::setAccountCreator(const AccountCreator &creator)
{
    creator_ = creator;
}

KivAccount *KivContactList::newAccount(const UserAccount &account)
{
    // The controller's creator once it sets one; a plain account until then.
    if (creator_)
        return creator_(account);
    return new KivAccount(account, this);
}

// The account enabled earliest among those enabled now, which need not be the first of accounts().
// Null when none is enabled.
KivAccount *KivContactList::defaultAccount() const
{
    return enabledAccounts_.isEmpty() ? nullptr : enabledAccounts_.first();
}

bool KivContactList::haveEnabledAccounts() const
{
    return !enabledAccounts_.isEmpty();
}

bool KivContactList::haveActiveAccounts() const
{
    for (KivAccount *account : enabledAccounts_) {
        if (account->isActive())
            return true;
    }
    return false;
}

// Searches disabled accounts too; null for an unknown id.
KivAccount *KivContactList::getAccount(const QString &id) const
{
    for (KivAccount *account : accounts_) {
        if (account->userAccount().id == id)
            return account;
    }
    return nullptr;
}

// Copies of the settings in the order of accounts_, disabled accounts included, so
// setAccountsOrder() decides the order here as well.
QList<UserAccount> KivContactList::accountSettingsList() const
{
    QList<UserAccount> list;
    for (KivAccount *account : accounts_)
        list.append(account->userAccount());
    return list;
}

int KivContactList::queueCount() const
{
    int total = 0;
    for (KivAccount *account : enabledAccounts_)
        total += account->eventQueue()->count();
    return total;
}

// Picks the account whose next event has the highest priority, and on a tie the lowest event id.
// With next events of (priority 1, id 3), (priority 2, id 9) and (priority 2, id 4), the second
// replaces the first on priority and the third replaces the second on id. Null when no queue
// qualifies.
KivAccount *KivContactList::accountWithEvent(bool includeDoNotDisturb) const
{
    KivAccount *found = nullptr;
    int foundPriority = 0;
    int foundId = 0;
    for (KivAccount *account : enabledAccounts_) {
        const EventQueue *queue = account->eventQueue();
        const int id = queue->nextId();
        // An id of -1 marks an empty queue; this check has to come before peekNext() is
        // dereferenced below.
        if (id == -1)
            continue;
        if (!includeDoNotDisturb && account->status().type() == XMPP::Status::DND)
            continue;
        const int priority = queue->peekNext()->priority();
        if (!found || priority > foundPriority || (priority == foundPriority && id < foundId)) {
            found = account;
            foundPriority = priority;
            foundId = id;
        }
    }
    return found;
}

// Accounts on do-not-disturb get their turn only when no other enabled account has an event
// waiting, so their events are postponed but not lost.
KivAccount *KivContactList::nextEventAccount() const
{
    if (KivAccount *account = accountWithEvent(false))
        return account;
    return accountWithEvent(true);
}

// A second call for the same account does nothing; otherwise each connection would double and
// every relayed signal would arrive twice.
void KivContactList::link(KivAccount *account)
{
    if (accounts_.contains(account))
        return;
    connect(account, &KivAccount::updatedActivity, this, &KivContactList::accountActivityChanged);
    connect(account, &KivAccount::queueChanged, this, &KivContactList::queueChanged);
    connect(account, &KivAccount::beginBulkContactUpdate, this, &KivContactList::beginBulkContactUpdate);
    connect(account, &KivAccount::endBulkContactUpdate, this, &KivContactList::endBulkContactUpdate);
    connect(account, &KivAccount::rosterRequestFinished, this, &KivContactList::rosterRequestFinished);
    connect(account->client()->serverInfoManager(), &XMPP::ServerInfoManager::featuresChanged, this,
        &KivContactList::accountFeaturesChanged);
    // The account deletes its contacts before it unlinks: they must leave the list first.
    connect(account, &KivAccount::accountDestroyed, this, [this, account] { removeEnabledAccount(account); });
    // In accounts_ before its contacts are announced, so a receiver of addedContact already finds
    // the account there.
    accounts_.append(account);
    if (account->enabled())
        addEnabledAccount(account);
    connect(account, &KivAccount::enabledChanged, this, &KivContactList::accountEnabledChanged);
    emit accountCountChanged();
}

// Ignores an account that was never linked. When accountDestroyed has already taken the contacts
// out, removeEnabledAccount() finds nothing left to do.
void KivContactList::unlink(KivAccount *account)
{
    if (!accounts_.contains(account))
        return;
    disconnect(account, &KivAccount::updatedActivity, this, &KivContactList::accountActivityChanged);
    accounts_.removeOne(account);
    removeEnabledAccount(account);
    loggingOut_.removeAll(account);
    emit accountCountChanged();
}

// Announces the account's own contact first, then the rest, each one already in contacts_ when its
// signal goes out. The guard keeps a repeated call from listing the contacts twice.
void KivContactList::addEnabledAccount(KivAccount *account)
{
    if (enabledAccounts_.contains(account))
        return;
    enabledAccounts_.append(account);
    connect(account, &KivAccount::addedContact, this, &KivContactList::accountAddedContact);
    connect(account, &KivAccount::removedContact, this, &KivContactList::accountRemovedContact);
    emit beginBulkContactUpdate();
    if (KivContact *self = account->selfContact()) {
        contacts_.append(self);
        emit addedContact(self);
    }
    const QList<KivContact *> contacts = account->contacts();
    for (KivContact *contact : contacts) {
        contacts_.append(contact);
        emit addedContact(contact);
    }
    emit endBulkContactUpdate();
}

// Contacts leave contacts_ before the first removedContact, so receivers see the list without any
// of them. The account itself stays in enabledAccounts_ until the signals are done. Safe to call
// twice, as happens when an account is destroyed and then unlinks.
void KivContactList::removeEnabledAccount(KivAccount *account)
{
    if (!enabledAccounts_.contains(account))
        return;
    emit beginBulkContactUpdate();
    // Out of the list in one pass: one search of it per contact grows with the square of
    // a large roster.
    QList<KivContact *> contacts = account->contacts();
    if (KivContact *self = account->selfContact())
        contacts.prepend(self);
    const QSet<KivContact *> leaving(contacts.cbegin(), contacts.cend());
    contacts_.removeIf([&leaving](KivContact *contact) { return leaving.contains(contact); });
    for (KivContact *contact : std::as_const(contacts))
        emit removedContact(contact);
    emit endBulkContactUpdate();
    disconnect(account, &KivAccount::addedContact, this, &KivContactList::accountAddedContact);
    disconnect(account, &KivAccount::removedContact, this, &KivContactList::accountRemovedContact);
    enabledAccounts_.removeOne(account);
}

// Finds the account through sender(), so it works only as the receiver of an account's signal; a
// plain call has no sender and returns.
void KivContactList::accountEnabledChanged()
{
    auto *account = qobject_cast<KivAccount *>(sender());
    if (!account)
        return;
    if (account->enabled())
        addEnabledAccount(account);
    else
        removeEnabledAccount(account);
}

void KivContactList::accountAddedContact(KivContact *contact)
{
    contacts_.append(contact);
    emit addedContact(contact);
}

void KivContactList::accountRemovedContact(KivContact *contact)
{
    contacts_.removeAll(contact);
    emit removedContact(contact);
}

// The bulk update opens before the account exists, because a new account links itself and link()
// announces the contacts of an enabled one. That nests a pair inside this one, and loadAccounts()
// adds another around both.
KivAccount *KivContactList::loadAccount(const UserAccount &settings)
{
    emit beginBulkContactUpdate();
    KivAccount *account = newAccount(settings);
    connect(account, &KivAccount::enabledChanged, this, &KivContactList::accountCountChanged);
    emit accountAdded(account);
    emit endBulkContactUpdate();
    return account;
}

void KivContactList::loadAccounts(const QList<UserAccount> &accounts)
{
    emit beginBulkContactUpdate();
    for (const UserAccount &settings : accounts)
        loadAccount(settings);
    emit endBulkContactUpdate();
    emit loadedAccounts();
    emit accountCountChanged();
}

// Unlike createAccount(), this does not ask the account to save its password.
KivAccount *KivContactList::addAccount(const UserAccount &settings)
{
    KivAccount *account = loadAccount(settings);
    emit saveAccounts();
    emit accountCreated(account);
    return account;
}

KivAccount *KivContactList::createAccount(const QString &name, const XMPP::Jid &jid, const QString &password,
    bool useHost, const QString &host, int port, UserAccount::SslMode securityMode, const QString &proxyId,
    const QString &tlsOverrideDomain, const QByteArray &tlsOverrideCert)
{
    UserAccount settings;
    settings.name = name;
    // The resource is dropped: user@host/home is stored as user@host.
    settings.jid = jid.bare();
    // An empty password leaves keepPassword at its default, so the account is not marked as having
    // a stored one.
    if (!password.isEmpty()) {
        settings.password = password;
        settings.keepPassword = true;
    }
    settings.useHost = useHost;
    settings.host = host;
    // The port must lie in 0 to 65535, as the cast keeps the low 16 bits: 70000 would become 4464.
    settings.port = quint16(port);
    settings.ssl = securityMode;
    settings.proxyId = proxyId;
    settings.tlsOverrideCertificate = tlsOverrideCert;
    settings.tlsOverrideDomain = tlsOverrideDomain;
    return createAccount(settings);
}

KivAccount *KivContactList::createAccount(const UserAccount &settings)
{
    KivAccount *account = loadAccount(settings);
    account->savePassword();
    emit saveAccounts();
    emit accountCreated(account);
    return account;
}

// accountRemoved goes out while the pointer is still valid, and the queue file is deleted through
// the account, so both precede the delete. Saving comes last: the account has unlinked by then and
// is no longer in accountSettingsList().
void KivContactList::removeAccount(KivAccount *account)
{
    emit accountRemoved(account);
    account->deleteQueueFile();
    delete account;
    emit saveAccounts();
}

// Moves the given accounts to the front in the given order; the others follow in their old order.
// With A, B, C held and C, A given, C moves from 2 to 0, making C, A, B, and A is then already at
// 1. Searching from target on skips unknown accounts and repeats. An order that changes nothing
// emits nothing.
void KivContactList::setAccountsOrder(const QList<KivAccount *> &accounts)
{
    int target = 0;
    bool moved = false;
    for (KivAccount *account : accounts) {
        const int at = accounts_.indexOf(account, target);
        if (at < 0)
            continue;
        if (at != target) {
            accounts_.move(at, target);
            moved = true;
        }
        ++target;
    }
    if (moved) {
        emit accountsOrderChanged();
        emit saveAccounts();
    }
}

// Waits for the available accounts; those merely active are logged out without waiting. With two
// available and one still connecting, the count is 2. When nothing is to be waited for,
// gracefulDeinitFinished fires before this returns, so receivers must connect before calling.
void KivContactList::logoutAll()
{
    ending_ = true;
    pendingLogouts_ = 0;
    loggingOut_.clear();
    for (KivAccount *account : std::as_const(enabledAccounts_)) {
        if (account->isAvailable()) {
            ++pendingLogouts_;
            loggingOut_.append(account);
        } else if (account->isActive()) {
            account->fastLogout();
        }
    }
    if (pendingLogouts_ == 0) {
        emit gracefulDeinitFinished();
        return;
    }
    // A server that never closes the session must not hold the program up.
    logoutTimer_->start();
    // The count is complete and the timer running before the first logout, so an account that
    // disconnects at once can neither end the wait early nor leave the timer running. The loop
    // uses a copy because the slot shortens loggingOut_.
    const QList<KivAccount *> waiting = loggingOut_;
    for (KivAccount *account : waiting) {
        connect(account, &KivAccount::disconnected, this, &KivContactList::gracefulDeinitOnDisconnected);
        account->fastLogout();
    }
}

// The loggingOut_ check lets each account count down once, even if it reports its disconnection
// again.
void KivContactList::gracefulDeinitOnDisconnected()
{
    auto *account = qobject_cast<KivAccount *>(sender());
    if (!account || !loggingOut_.contains(account))
        return;
    disconnect(account, &KivAccount::disconnected, this, &KivContactList::gracefulDeinitOnDisconnected);
    loggingOut_.removeOne(account);
    if (--pendingLogouts_ == 0) {
        logoutTimer_->stop();
        emit gracefulDeinitFinished();
    }
}

// The timeout gives up on the accounts still listed. Disconnecting them and clearing the count
// keeps a late disconnection from announcing the end a second time.
void KivContactList::finishLogout()
{
    if (pendingLogouts_ <= 0)
        return;
    for (KivAccount *account : std::as_const(loggingOut_))
        disconnect(account, &KivAccount::disconnected, this, &KivContactList::gracefulDeinitOnDisconnected);
    loggingOut_.clear();
    pendingLogouts_ = 0;
    emit gracefulDeinitFinished();
}

// If the wait is already running, the timer starts over with the new interval.
void KivContactList::setLogoutTimeout(int ms)
{
    logoutTimer_->setInterval(ms);
}

// Like the setters below, stays silent when the value is unchanged, so a view that writes back
// what it was just told does not start a loop of signals.
void KivContactList::setShowAgents(bool show)
{
    if (showAgents_ == show)
        return;
    showAgents_ = show;
    emit showAgentsChanged(show);
}

void KivContactList::setShowHidden(bool show)
{
    if (showHidden_ == show)
        return;
    showHidden_ = show;
    emit showHiddenChanged(show);
}

void KivContactList::setShowSelf(bool show)
{
    if (showSelf_ == show)
        return;
    showSelf_ = show;
    emit showSelfChanged(show);
}

void KivContactList::setShowOffline(bool show)
{
    if (showOffline_ == show)
        return;
    showOffline_ = show;
    emit showOfflineChanged(show);
}

// Takes the style as given, without checking it against known names; it is empty until first set.
void KivContactList::setContactSortStyle(const QString &style)
{
    if (contactSortStyle_ == style)
        return;
    contactSortStyle_ = style;
    emit contactSortStyleChanged(style);
}
