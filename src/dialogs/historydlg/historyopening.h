#pragma once

#include "edb.h"
#include "edbsqlite.h"

class KivContactList;

// What the program opens the profile's history store with, from above it: the list's
// accounts by id, and the one-time import of the old files, which asks the user first.
namespace HistoryOpening {

HistoryAccountLookup accounts(KivContactList *list);
EDBSqLite::ImportRunner import(KivContactList *list);

} // namespace HistoryOpening
