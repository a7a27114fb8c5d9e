/*
 * Holds the accounts in their order and signals every change to it. Accounts are created by the
 * controller and enter and leave the list through linkAccount() and unlinkAccount(), but the list
 * deletes those still in it when it is destroyed.
 */
#include "kivcontactlist.h"

#include "kivaccount.h"
#include "kivcon.h"

KivContactList::KivContactList(KivCon *controller, QObject *parent)
    : QObject(parent)
    , controller_(controller)
{
}

KivContactList::~KivContactList()
{
    // The accounts unlink themselves as they go, which needs this list still whole.
    const QList<KivAccount *> accounts = accounts_;
    // Runs over the copy, because unlinkAccount() changes accounts_ during the deletion.
    qDeleteAll(accounts);
}

QList<KivAccount *> KivContactList::enabledAccounts() const
{
    QList<KivAccount *> enabled;
    for (KivAccount *account : accounts_) {
        if (account->enabled())
            enabled.append(account);
    }
    return enabled;
}

void KivContactList::linkAccount(KivAccount *account)
{
    accounts_.append(account);
    // Switching an account on or off also counts as a change of the account count.
    connect(account, &KivAccount::enabledChanged, this, &KivContactList::accountCountChanged);
    emit accountAdded(account);
    emit accountCountChanged();
}

void KivContactList::unlinkAccount(KivAccount *account)
{
    if (!accounts_.removeOne(account))
        return;
    disconnect(account, nullptr, this, nullptr);
    emit accountRemoved(account);
    emit accountCountChanged();
}

// Goes straight to the controller, so loading does not emit saveAccounts() as createAccount()
// does.
void KivContactList::loadAccounts(const QList<UserAccount> &accounts)
{
    for (const UserAccount &account : accounts)
        controller_->createAccount(account);
}

KivAccount *KivContactList::createAccount(const UserAccount &account)
{
    KivAccount *created = controller_->createAccount(account);
    if (created)
        emit saveAccounts();
    return created;
}

// Unknown and repeated accounts are ignored, and those left out keep their order at the end: with
// A, B, C in the list, a request for C, A, C gives C, A, B. No account can be lost this way.
void KivContactList::setAccountsOrder(const QList<KivAccount *> &accounts)
{
    QList<KivAccount *> ordered;
    for (KivAccount *account : accounts) {
        if (accounts_.contains(account) && !ordered.contains(account))
            ordered.append(account);
    }
    for (KivAccount *account : std::as_const(accounts_)) {
        if (!ordered.contains(account))
            ordered.append(account);
    }
    accounts_ = ordered;
    emit saveAccounts();
}

QList<UserAccount> KivContactList::accountSettingsList() const
{
    QList<UserAccount> settings;
    for (KivAccount *account : accounts_)
        settings.append(account->userAccount());
    return settings;
}
