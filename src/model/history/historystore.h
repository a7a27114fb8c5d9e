#pragma once

#include "edb.h"
#include "edbsqlite.h"

#include <QtCore/QObject>

#include <functional>

// The profile's message history, held for the one who made it: the controller makes one
// and hands it to the accounts, which write and read their rows through it, and to the
// history windows. The SQLite database is opened on first use (a session without an
// enabled account keeps none) and kept; one that cannot be used is announced then, once,
// and still answers, with empty results.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    // Hears once whether a row reached the disk.
    using Written = std::function<void(bool committed)>;

    // The profile's SQLite history: the accounts its rows name, and the one-time import
    // of the older files, which may ask the user first.
    HistoryStore(
        const HistoryAccountLookup &accounts, const EDBSqLite::ImportRunner &import, QObject *parent = nullptr);
    // A history over a database made elsewhere, which stays its maker's.
    explicit HistoryStore(EDB *database, QObject *parent = nullptr);
    ~HistoryStore() override;

    // The profile's database, opened now when it is not yet.
    EDB *database();
    // Whether the database was opened yet.
    bool isOpen() const;

    // Keeps the event under the account's id: contact type 1 for contacts, 2 for room
    // occupants in a private chat. False when the store refuses the row, and nothing
    // follows; otherwise written, when given, hears whether the row reached the disk (a
    // database that failed to open answers false).
    bool append(const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event,
        EDB::ContactType contactType, const Written &written = Written());
    // Whether a received message of that digest (see MessageEvent::receivedDigest()) is
    // kept for the account.
    bool hasReceived(const QString &accountId, const QByteArray &digest);

signals:
    // The database file cannot be used, for the reason given: history is not being kept.
    void openFailed(const QString &databaseFile, const QString &reason);

private:
    HistoryAccountLookup accounts_;
    EDBSqLite::ImportRunner import_;
    EDB *database_ = nullptr;
    bool ownsDatabase_ = true;
};
