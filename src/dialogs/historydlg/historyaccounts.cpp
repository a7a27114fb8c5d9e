/*
 * Finds accounts by id and hands a history store two callbacks, one turning an id into an account
 * and one naming the default account, which look both up afresh on each call.
 */
#include "historyaccounts.h"

#include "kivaccount.h"
#include "kivcontactlist.h"

#include <QtCore/QPointer>

namespace HistoryAccounts {

QString id(const KivAccount *account)
{
    return account ? account->userAccount().id : QString();
}

KivAccount *find(const KivContactList *list, const QString &accountId)
{
    if (!list)
        return nullptr;
    for (KivAccount *account : list->accounts()) {
        if (id(account) == accountId)
            return account;
    }
    return nullptr;
}

KivAccount *defaultAccount(const KivContactList *list)
{
    if (!list)
        return nullptr;
    const QList<KivAccount *> enabled = list->enabledAccounts();
    return enabled.isEmpty() ? nullptr : enabled.first();
}

HistoryAccountLookup lookup(KivContactList *list)
{
    // The callbacks can outlive the list: once it is deleted the QPointer reads null, and find and
    // defaultAccount then return null.
    const QPointer<KivContactList> guarded(list);
    HistoryAccountLookup accounts;
    accounts.accountFor = [guarded](const QString &accountId) {
        return find(guarded.data(), accountId);
    };
    accounts.defaultAccountId = [guarded] {
        return id(defaultAccount(guarded.data()));
    };
    return accounts;
}

} // namespace HistoryAccounts
