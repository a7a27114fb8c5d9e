#pragma once

class EDB;
class KivContactList;

namespace HistoryStore {

// The profile's SQLite store, kept as a child of the contact list. When start-up did
// not make it (no enabled account then), it is made and initialised on first use. A
// database that cannot be used is said to the user when the store is made.
EDB *forContactList(KivContactList *contactList);

} // namespace HistoryStore
