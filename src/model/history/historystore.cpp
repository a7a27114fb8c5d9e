#include "historystore.h"

HistoryStore::HistoryStore(const HistoryAccountLookup &accounts, const EDBSqLite::ImportRunner &import, QObject *parent)
    : QObject(parent)
    , accounts_(accounts)
    , import_(import)
{
}

HistoryStore::HistoryStore(EDB *database, QObject *parent)
    : QObject(parent)
    , database_(database)
    , ownsDatabase_(false)
{
}

HistoryStore::~HistoryStore()
{
    if (ownsDatabase_)
        delete database_;
}

EDB *HistoryStore::database()
{
    if (database_)
        return database_;
    auto store = new EDBSqLite(accounts_);
    database_ = store;
    // A store that did not open still answers, with empty results; it is said once, as
    // the store is kept and never made again.
    if (!store->init(import_)) {
        QString reason = store->openError();
        if (reason.isEmpty())
            reason = tr("The database could not be opened.");
        emit openFailed(store->databaseFileName(), reason);
    }
    return store;
}

bool HistoryStore::isOpen() const
{
    return database_;
}

bool HistoryStore::append(const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event,
    EDB::ContactType contactType, const Written &written)
{
    EDB *store = database();
    auto *handle = new EDBHandle(store);
    handle->append(accountId, jid, event, contactType);
    // A refused row is never written, and nothing follows.
    if (!handle->busy()) {
        delete handle;
        return false;
    }
    // Someone waits for the row: it need not wait for the usual grouping of commits. A
    // database that did not open refuses the row, and the one waiting hears so: the row
    // is not kept.
    auto *sqlite = qobject_cast<EDBSqLite *>(store);
    if (written && sqlite && sqlite->state() != EDBSqLite::Closed)
        sqlite->commitSoon();
    connect(handle, &EDBHandle::committed, handle, [handle, written](bool ok) {
        if (written)
            written(ok);
        handle->deleteLater();
    });
    return true;
}

bool HistoryStore::hasReceived(const QString &accountId, const QByteArray &digest)
{
    return database()->hasReceived(accountId, digest);
}
