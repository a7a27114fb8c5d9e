#pragma once

#include "edb.h"

#include <QtCore/QString>

class KivAccount;
class KivContactList;

// The accounts of a contact list as the history and its windows name them: by id.
namespace HistoryAccounts {

QString id(const KivAccount *account);
KivAccount *find(const KivContactList *list, const QString &accountId);
// The first enabled account, or null.
KivAccount *defaultAccount(const KivContactList *list);
// What a store needs of the list's accounts; it follows the list while the list lives.
HistoryAccountLookup lookup(KivContactList *list);

} // namespace HistoryAccounts
