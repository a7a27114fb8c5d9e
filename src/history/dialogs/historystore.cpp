#include "historystore.h"

#include "edbsqlite.h"
#include "historyaccounts.h"
#include "historyimport.h"
#include "kivcontactlist.h"

namespace HistoryStore {

EDB *forContactList(KivContactList *contactList)
{
    if (!contactList)
        return nullptr;
    if (auto store = contactList->findChild<EDBSqLite *>(QString(), Qt::FindDirectChildrenOnly))
        return store;
    auto store = new EDBSqLite(HistoryAccounts::lookup(contactList));
    store->setParent(contactList);
    // A store that did not open still answers, with empty results.
    store->init(HistoryImport::runner(contactList));
    return store;
}

} // namespace HistoryStore
