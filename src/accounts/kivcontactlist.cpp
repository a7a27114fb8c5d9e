#include "kivcontactlist.h"

#include "kivaccount.h"

KivContactList::KivContactList(KivCon *controller, QObject *parent)
    : QObject(parent)
    , controller_(controller)
{
}

KivContactList::~KivContactList()
{
    // The accounts unlink themselves as they go, which needs this list still whole.
    const QList<KivAccount *> accounts = accounts_;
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
