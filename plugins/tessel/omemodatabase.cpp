/*
 * Keeps one account's OMEMO state in an SQLite file: its own keys, prekeys, sessions, contacts'
 * identity keys, device lists with trust, and per-contact switches. init() has to come first: it
 * opens a named Qt SQL connection, creates or upgrades the tables, and builds a libsignal store
 * context whose callbacks lead back into loadSession(), saveIdentity() and their neighbours. The
 * other methods look the connection up by name on each call, so the tables carry the state from
 * one call to the next. Trust lives in the devices table, apart from the keys, and saveIdentity()
 * ties the two together. deinit() closes the connection and destroys the store context, which ends
 * the use of both.
 */
#include "omemodatabase.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <key_helper.h>
#include <session_pre_key.h>
#include <signal_protocol.h>

#include <sys/stat.h>

namespace kivomemo {

namespace {

// The order matters for the first two entries: migrateToVersion4() runs them by index to add the
// buddy tables to older files. IF NOT EXISTS lets the whole list run over a file that already
// holds some of the tables, such as the disabled_buddies table that wipeAll() leaves in place.
const char *const CreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS enabled_buddies (jid TEXT NOT NULL PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS disabled_buddies (jid TEXT NOT NULL PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS devices (jid TEXT NOT NULL, device_id INTEGER NOT NULL, trust INTEGER NOT NULL, "
    "label TEXT, PRIMARY KEY(jid, device_id))",
    "CREATE TABLE IF NOT EXISTS identity_key_store (jid TEXT NOT NULL, device_id INTEGER NOT NULL, key BLOB NOT "
    "NULL, PRIMARY KEY(jid, device_id))",
    "CREATE TABLE IF NOT EXISTS pre_key_store (id INTEGER NOT NULL PRIMARY KEY, pre_key BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS session_store (jid TEXT NOT NULL, device_id INTEGER NOT NULL, session BLOB NOT "
    "NULL, PRIMARY KEY(jid, device_id))",
    "CREATE TABLE IF NOT EXISTS simple_store (key TEXT NOT NULL PRIMARY KEY, value BLOB NOT NULL)",
};

// Goes by the stored length, since the name in an address need not end in a NUL.
QString addressJid(const signal_protocol_address *address)
{
    return QString::fromUtf8(address->name, qsizetype(address->name_len));
}

// Makes a deep copy, so the caller may free the signal buffer straight afterwards, as
// createTables() does.
QByteArray bufferBytes(const signal_buffer *buffer)
{
    return QByteArray(
        reinterpret_cast<const char *>(signal_buffer_const_data(buffer)), qsizetype(signal_buffer_len(buffer)));
}

// The result is a copy in the library's own allocation. In the store callbacks it is handed to the
// library through the out parameter, and the library frees it.
signal_buffer *newBuffer(const QByteArray &bytes)
{
    return signal_buffer_create(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

// Undoes the `user_data = this` of init(); the library passes that pointer back unchanged as the
// last or first argument of a callback.
OmemoDatabase *dbOf(void *userData)
{
    return static_cast<OmemoDatabase *>(userData);
}

// Expects an executed query with the id in its first column. A query that failed yields no rows
// and so an empty set, which callers cannot tell from a real empty result.
QSet<uint32_t> idSet(QSqlQuery &q)
{
    QSet<uint32_t> ids;
    while (q.next())
        ids.insert(q.value(0).toUInt());
    return ids;
}

// Whether a quarter of the file, and at least a mebibyte, is free pages.
bool mostlyFree(const QSqlDatabase &database)
{
    QSqlQuery q(database);
    const auto pragma = [&q](const QString &name) -> qint64 {
        return q.exec(QStringLiteral("PRAGMA ") + name) && q.next() ? q.value(0).toLongLong() : 0;
    };
    const qint64 pages = pragma(QStringLiteral("page_count"));
    const qint64 free = pragma(QStringLiteral("freelist_count"));
    const qint64 pageSize = pragma(QStringLiteral("page_size"));
    // With 4096-byte pages, 256 free pages out of 1000 just qualify: 256 * 4 = 1024 is at least
    // 1000, and 256 * 4096 is exactly 1048576. With 255 free pages the second test fails.
    return free * 4 >= pages && free * pageSize >= 1024 * 1024;
}

// The keys must not be readable by other users of the machine.
void makePrivateFile(const QString &path)
{
    // Creating the file empty here lets the mode be set before SQLite writes any key into it. An
    // existing file keeps its contents and only has its mode tightened.
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

} // namespace

// The false argument keeps Qt from trying to open a closed connection, so after a failed open in
// init() the queries simply fail. Qt ties a connection to the thread that created it, so the
// methods here belong on the thread that ran init().
QSqlDatabase OmemoDatabase::db() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

// Opens the file, readies the tables, then registers the store callbacks. A failed open is only
// logged and the rest still runs; lookups then find nothing, and the identity callbacks report
// errors to the library.
void OmemoDatabase::init(signal_context *context, const QString &dataPath, const QString &accountId, bool adoptLegacy)
{
    m_connectionName = QStringLiteral("OMEMO db ") + accountId;
    // A layer that outlives its account's logout (an open question holds it) keeps its
    // own connection; sharing the name would close the new layer's one under it.
    for (int n = 2; QSqlDatabase::contains(m_connectionName); ++n)
        m_connectionName = QStringLiteral("OMEMO db ") + accountId + QStringLiteral(" #") + QString::number(n);
    // If "OMEMO db x" is still taken, the loop above has settled on "OMEMO db x #2", then "#3" and
    // so on. Only the connection name varies; the file name depends on the account alone.
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    QDir dir(dataPath);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
    ::chmod(QFile::encodeName(dir.absolutePath()).constData(), 0700);
    m_fileName = dir.absoluteFilePath(QStringLiteral("omemo-") + accountId + QStringLiteral(".sqlite"));
    const QString legacy = dir.absoluteFilePath(QStringLiteral("omemo.sqlite"));
    // Has to happen before makePrivateFile(), which creates m_fileName and would make the last
    // test fail. An account that already has its own file never takes over the shared one.
    if (adoptLegacy && QFileInfo::exists(legacy) && !QFileInfo::exists(m_fileName))
        QFile::rename(legacy, m_fileName);
    makePrivateFile(m_fileName);
    database.setDatabaseName(m_fileName);
    if (!database.open())
        qWarning() << "omemo: cannot open" << m_fileName << database.lastError().text();
    // Every ratchet step is a write: a write-ahead log makes each commit one append, and
    // the full sync level keeps a committed step through a crash or power loss.
    QSqlQuery pragma(database);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // A used key or a closed session is overwritten where it lay, not left in free pages
    // until the file is rebuilt.
    pragma.exec(QStringLiteral("PRAGMA secure_delete=ON"));

    createOrMigrate(context);

    // The callbacks are lambdas without captures, since the C library takes plain function
    // pointers; the object reaches them through user_data. It must therefore stay at the same
    // address for as long as the store context is in use.
    signal_protocol_session_store sessionStore {};
    sessionStore.load_session_func
        = [](signal_buffer **record, signal_buffer **, const signal_protocol_address *a, void *user) {
              QByteArray bytes;
              // The library reads 1 as found, 0 as no session yet and a negative value as an
              // error. The record is only allocated when there is something to hand over.
              const int rc = dbOf(user)->loadSession(a, &bytes);
              if (rc == 1)
                  *record = newBuffer(bytes);
              return rc;
          };
    sessionStore.store_session_func
        = [](const signal_protocol_address *a, uint8_t *record, size_t len, uint8_t *, size_t, void *user) {
              return dbOf(user)->storeSession(a, QByteArray(reinterpret_cast<const char *>(record), qsizetype(len)));
          };
    sessionStore.contains_session_func = [](const signal_protocol_address *a, void *user) {
        QByteArray bytes;
        return dbOf(user)->loadSession(a, &bytes) == 1 ? 1 : 0;
    };
    sessionStore.user_data = this;

    // Prekeys are read and removed through the library but written by storePreKeys(), so no store
    // callback is assigned here.
    signal_protocol_pre_key_store preKeyStore {};
    preKeyStore.load_pre_key = [](signal_buffer **record, uint32_t id, void *user) {
        QByteArray bytes;
        const int rc = dbOf(user)->loadPreKey(id, &bytes);
        if (rc == 1)
            *record = newBuffer(bytes);
        return rc;
    };
    preKeyStore.remove_pre_key = [](uint32_t id, void *user) {
        return dbOf(user)->removePreKey(id);
    };
    preKeyStore.user_data = this;

    signal_protocol_signed_pre_key_store signedStore {};
    signedStore.load_signed_pre_key = [](signal_buffer **record, uint32_t id, void *user) {
        QByteArray bytes;
        const int rc = dbOf(user)->loadSignedPreKey(id, &bytes);
        if (rc == 1)
            *record = newBuffer(bytes);
        return rc;
    };
    signedStore.user_data = this;

    signal_protocol_identity_key_store identityStore {};
    // Both halves are needed: if either is absent the callback reports an error, even though the
    // half that was found has been filled in.
    identityStore.get_identity_key_pair = [](signal_buffer **pub, signal_buffer **priv, void *user) {
        const QVariant p = dbOf(user)->value(QStringLiteral("own_public_key"));
        const QVariant s = dbOf(user)->value(QStringLiteral("own_private_key"));
        if (!p.isNull())
            *pub = newBuffer(p.toByteArray());
        if (!s.isNull())
            *priv = newBuffer(s.toByteArray());
        return p.isNull() || s.isNull() ? SG_ERR_INVALID_KEY_ID : SG_SUCCESS;
    };
    identityStore.get_local_registration_id = [](void *user, uint32_t *id) {
        const QVariant v = dbOf(user)->value(QStringLiteral("registration_id"));
        if (v.isNull())
            return -1;
        *id = v.toUInt();
        return SG_SUCCESS;
    };
    identityStore.save_identity = [](const signal_protocol_address *a, uint8_t *key, size_t len, void *user) {
        return dbOf(user)->saveIdentity(a, key, len);
    };
    // Accepts any key, so that a session can be built with a device nobody has judged yet. The
    // user's decision is kept in the trust column and is read through trust() and isTrusted().
    identityStore.is_trusted_identity = [](const signal_protocol_address *, uint8_t *, size_t, void *) {
        return 1;
    };
    identityStore.user_data = this;

    // The setters copy each struct into the context, so the local structs may go out of scope when
    // init() returns.
    signal_protocol_store_context_create(&m_storeContext, context);
    signal_protocol_store_context_set_session_store(m_storeContext, &sessionStore);
    signal_protocol_store_context_set_pre_key_store(m_storeContext, &preKeyStore);
    signal_protocol_store_context_set_signed_pre_key_store(m_storeContext, &signedStore);
    signal_protocol_store_context_set_identity_key_store(m_storeContext, &identityStore);
}

void OmemoDatabase::deinit()
{
    {
        // The handle and the temporary query must be gone before removeDatabase(), which otherwise
        // warns that the connection is still in use; the inner block ends their lifetime. VACUUM
        // cannot run inside a transaction, so a WriteBatch has to be finished by now.
        QSqlDatabase database = db();
        // Rebuilding the file costs a pass over all of it: only worth it when much was deleted.
        if (database.isOpen() && mostlyFree(database))
            QSqlQuery(database).exec(QStringLiteral("VACUUM"));
        database.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    if (m_storeContext)
        signal_protocol_store_context_destroy(m_storeContext);
    // Clearing the pointer lets a second deinit() skip the destroy call.
    m_storeContext = nullptr;
}

// Runs the whole setup in one transaction, so a failure in createTables() leaves no half-filled
// file: the rollback removes the tables too, and the next start begins from nothing again.
void OmemoDatabase::createOrMigrate(signal_context *context)
{
    QSqlDatabase database = db();
    database.transaction();
    QSqlQuery q(database);
    // table_info gives one row per column and none for a missing table, so a first row means that
    // simple_store exists and the file has been set up before.
    const bool known = q.exec(QStringLiteral("PRAGMA table_info(simple_store)")) && q.next();
    // Ends the read, so that no statement is still active on the schema while tables are created
    // or altered.
    q.finish();
    QString error;
    if (!known) {
        error = createTables(context);
    } else if (value(QStringLiteral("db_ver")).toInt() != 4) {
        migrateToVersion4();
    }
    if (error.isEmpty()) {
        database.commit();
    } else {
        qWarning() << "omemo:" << error;
        database.rollback();
    }
}

// Fills an empty file with the tables, the registration ID, the identity key pair and one signed
// prekey. It returns an empty string on success; any other text makes createOrMigrate() roll
// everything back. The one-time prekeys are not made here but arrive through storePreKeys().
QString OmemoDatabase::createTables(signal_context *context)
{
    QSqlQuery q(db());
    for (const char *statement : CreateStatements) {
        if (!q.exec(QString::fromLatin1(statement)))
            return QStringLiteral("Could not create tables: ") + q.lastError().text();
    }
    // A new file carries 2 although its layout is already that of version 4.
    setValue(QStringLiteral("db_ver"), 2);

    uint32_t registrationId = 0;
    // The argument 1 asks for the library's extended range, which goes far beyond the default
    // limit of 16380.
    if (signal_protocol_key_helper_generate_registration_id(&registrationId, 1, context) != 0)
        return QStringLiteral("Could not generate registration ID");
    setValue(QStringLiteral("registration_id"), registrationId);

    ratchet_identity_key_pair *identity = nullptr;
    if (signal_protocol_key_helper_generate_identity_key_pair(&identity, context) != 0)
        return QStringLiteral("Could not generate identity key pair");
    // From here on the identity pair is owned by this function, so errors are collected in this
    // string instead of returned at once, and every path reaches the unref calls at the end.
    QString error;
    signal_buffer *buffer = nullptr;
    if (ec_public_key_serialize(&buffer, ratchet_identity_key_pair_get_public(identity)) != 0) {
        error = QStringLiteral("Could not serialize identity public key");
    } else {
        setValue(QStringLiteral("own_public_key"), bufferBytes(buffer));
        signal_buffer_free(buffer);
        buffer = nullptr;
        if (ec_private_key_serialize(&buffer, ratchet_identity_key_pair_get_private(identity)) != 0) {
            error = QStringLiteral("Could not serialize identity private key");
        } else {
            setValue(QStringLiteral("own_private_key"), bufferBytes(buffer));
            // Zeroes the memory before freeing it, as the buffer holds a private key; the public
            // key above gets a plain free.
            signal_buffer_bzero_free(buffer);
            buffer = nullptr;
        }
    }
    uint32_t signedId = 0;
    // The registration ID generator serves here merely as a source of a random non-zero number for
    // the signed prekey.
    if (error.isEmpty() && signal_protocol_key_helper_generate_registration_id(&signedId, 1, context) != 0)
        error = QStringLiteral("Could not generate signed prekey ID");
    session_signed_pre_key *signedPreKey = nullptr;
    if (error.isEmpty()
        && signal_protocol_key_helper_generate_signed_pre_key(
               &signedPreKey, identity, signedId, uint64_t(QDateTime::currentMSecsSinceEpoch()), context)
            != 0)
        error = QStringLiteral("Could not generate signed prekey");
    if (error.isEmpty()) {
        if (session_signed_pre_key_serialize(&buffer, signedPreKey) != 0) {
            error = QStringLiteral("Could not serialize signed prekey");
        } else {
            setValue(QStringLiteral("signed_pre_key_id"), signedId);
            setValue(QStringLiteral("signed_pre_key"), bufferBytes(buffer));
            signal_buffer_bzero_free(buffer);
        }
    }
    if (signedPreKey)
        SIGNAL_UNREF(signedPreKey);
    SIGNAL_UNREF(identity);
    return error;
}

// Can be repeated without harm: the buddy tables are created only if absent and the column is
// added only if missing. That matters because new files, which already have this layout, pass
// through it too.
void OmemoDatabase::migrateToVersion4()
{
    QSqlQuery q(db());
    q.exec(QString::fromLatin1(CreateStatements[0]));
    q.exec(QString::fromLatin1(CreateStatements[1]));
    bool hasLabel = false;
    if (q.exec(QStringLiteral("PRAGMA table_info(devices)"))) {
        // Column 1 of table_info is the column name. The check is needed because SQLite's ADD
        // COLUMN has no IF NOT EXISTS form and fails on a duplicate.
        while (q.next())
            hasLabel = hasLabel || q.value(1).toString() == QLatin1String("label");
    }
    q.finish();
    if (!hasLabel)
        q.exec(QStringLiteral("ALTER TABLE devices ADD COLUMN label TEXT"));
    setValue(QStringLiteral("db_ver"), 4);
}

QSet<uint32_t> OmemoDatabase::deviceIds(const QString &jid, bool trustedOnly) const
{
    QSqlQuery q(db());
    if (trustedOnly) {
        // IS compares like = but also matches NULL with NULL. As jid and device_id are declared
        // NOT NULL, a null string bound here matches no row.
        q.prepare(QStringLiteral("SELECT device_id FROM devices WHERE jid IS ? AND trust IS ?"));
        q.addBindValue(jid);
        q.addBindValue(int(Trusted));
    } else {
        q.prepare(QStringLiteral("SELECT device_id FROM devices WHERE jid IS ?"));
        q.addBindValue(jid);
    }
    q.exec();
    return idSet(q);
}

QSet<uint32_t> OmemoDatabase::undecidedDeviceIds(const QString &jid) const
{
    QSqlQuery q(db());
    // Anything other than trusted or untrusted reads as undecided.
    q.prepare(QStringLiteral("SELECT device_id FROM devices WHERE jid IS ? AND trust IS NOT ? AND trust IS NOT ?"));
    q.addBindValue(jid);
    q.addBindValue(int(Trusted));
    q.addBindValue(int(Untrusted));
    q.exec();
    return idSet(q);
}

// Subtracts the devices with a stored key from the listed ones: with devices 1, 2 and 3 and a key
// for 2 alone, the result is 1 and 3. Keys of devices that are not listed have no effect.
QSet<uint32_t> OmemoDatabase::devicesWithoutIdentity(const QString &jid) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT device_id FROM identity_key_store WHERE jid IS ?"));
    q.addBindValue(jid);
    q.exec();
    return deviceIds(jid, false) - idSet(q);
}

// Reads the key table alone, so it can also return keys of devices without a row in devices, for
// instance after removeDevice().
QMap<uint32_t, QByteArray> OmemoDatabase::identityKeys(const QString &jid) const
{
    QMap<uint32_t, QByteArray> keys;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT device_id, key FROM identity_key_store WHERE jid IS ?"));
    q.addBindValue(jid);
    q.exec();
    while (q.next())
        keys.insert(q.value(0).toUInt(), q.value(1).toByteArray());
    return keys;
}

// An empty array means that no key is stored; saveIdentity() relies on this to tell a first key
// from a changed one.
QByteArray OmemoDatabase::identityKey(const QString &jid, uint32_t deviceId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT key FROM identity_key_store WHERE jid IS ? AND device_id IS ?"));
    q.addBindValue(jid);
    q.addBindValue(deviceId);
    if (q.exec() && q.next())
        return q.value(0).toByteArray();
    return {};
}

bool OmemoDatabase::hasIdentity(const signal_protocol_address *address) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM identity_key_store WHERE jid IS ? AND device_id IS ?"));
    q.addBindValue(addressJid(address));
    // The library holds the device ID as a signed 32-bit number, while the tables use the unsigned
    // value. ID 3000000000 arrives as -1294967296, and the cast turns it back, so that rows
    // written from an address match those looked up by plain ID.
    q.addBindValue(uint32_t(address->device_id));
    return q.exec() && q.next() && q.value(0).toInt() == 1;
}

// The join leaves out devices whose key is not known yet, and keys whose device has no row in
// devices.
QList<IdentityRecord> OmemoDatabase::knownIdentities() const
{
    QList<IdentityRecord> records;
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT devices.jid, key, devices.device_id, trust FROM devices, identity_key_store WHERE "
                          "devices.jid=identity_key_store.jid and "
                          "devices.device_id=identity_key_store.device_id"));
    while (q.next()) {
        IdentityRecord r;
        r.jid = q.value(0).toString();
        r.key = q.value(1).toByteArray();
        r.deviceId = q.value(2).toUInt();
        const int t = q.value(3).toInt();
        // Maps unknown stored values to Undecided, in the same way as trust() and
        // undecidedDeviceIds(), so the three agree about a row.
        r.trust = t == Trusted || t == Untrusted ? t : Undecided;
        records.append(r);
    }
    return records;
}

// Returns -1 if the device has no row or the query fails, so callers have to expect a value
// besides the trust states.
int OmemoDatabase::trust(const QString &jid, uint32_t deviceId) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT trust FROM devices where jid IS ? AND device_id IS ?"));
    q.addBindValue(jid);
    q.addBindValue(deviceId);
    if (!q.exec() || !q.next())
        return -1;
    const int t = q.value(0).toInt();
    return t == Trusted || t == Untrusted ? t : Undecided;
}

bool OmemoDatabase::isTrusted(const QString &jid, uint32_t deviceId) const
{
    return trust(jid, deviceId) == Trusted;
}

// Only updates, so a device must have been added by updateDeviceList() first; for an unknown one
// nothing changes.
void OmemoDatabase::setTrust(const QString &jid, uint32_t deviceId, bool trusted)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE devices SET trust = ? WHERE jid IS ? AND device_id IS ?"));
    q.addBindValue(int(trusted ? Trusted : Untrusted));
    q.addBindValue(jid);
    q.addBindValue(deviceId);
    q.exec();
}

// Drops the device from the list together with its trust and label, but leaves its identity key
// and session. If the ID is listed again later, updateDeviceList() adds it as undecided and finds
// those still in place.
void OmemoDatabase::removeDevice(const QString &jid, uint32_t deviceId)
{
    QSqlDatabase database = db();
    database.transaction();
    QSqlQuery q(database);
    q.prepare(QStringLiteral("DELETE FROM devices WHERE jid IS ? AND device_id IS ?"));
    q.addBindValue(jid);
    q.addBindValue(deviceId);
    q.exec();
    database.commit();
}

// Makes the stored list for a contact equal to ids. If 1 and 2 are known and 2 and 3 come in, then
// 3 is added as undecided, 1 is removed and 2 keeps its trust. An empty set removes every device
// of the contact.
void OmemoDatabase::updateDeviceList(
    const QString &jid, const QSet<uint32_t> &ids, const QMap<uint32_t, QString> &labels)
{
    const QSet<uint32_t> known = deviceIds(jid, false);
    const QSet<uint32_t> added = ids - known;
    const QSet<uint32_t> removed = known - ids;
    const QSet<uint32_t> kept = known & ids;
    QSqlDatabase database = db();
    if (!added.isEmpty()) {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("INSERT INTO devices (jid, device_id, trust) VALUES (?, ?, ?)"));
        for (uint32_t id : added) {
            q.bindValue(0, jid);
            q.bindValue(1, id);
            q.bindValue(2, int(Undecided));
            q.exec();
        }
    }
    if (!removed.isEmpty()) {
        // Unlike removeDevice(), this also deletes the key and the session. One transaction covers
        // the three tables, so a crash cannot leave a session behind for a device that is gone.
        database.transaction();
        QSqlQuery q(database);
        for (uint32_t id : removed) {
            for (const char *statement : { "DELETE FROM devices WHERE jid IS ? AND device_id IS ?",
                     "DELETE FROM identity_key_store WHERE jid IS ? AND device_id IS ?",
                     "DELETE FROM session_store WHERE jid IS ? AND device_id IS ?" }) {
                q.prepare(QString::fromLatin1(statement));
                q.addBindValue(jid);
                q.addBindValue(id);
                q.exec();
            }
        }
        database.commit();
    }
    if (!labels.isEmpty() && !kept.isEmpty()) {
        database.transaction();
        QSqlQuery q(database);
        q.prepare(QStringLiteral("UPDATE devices SET label = ? WHERE jid IS ? AND device_id IS ?"));
        for (uint32_t id : kept) {
            // A kept device without an entry in labels retains the label it has.
            if (!labels.contains(id))
                continue;
            q.bindValue(0, labels.value(id));
            q.bindValue(1, jid);
            q.bindValue(2, id);
            q.exec();
        }
        database.commit();
    }
}

// The enabled and disabled tables are independent, and a contact in neither has no explicit
// setting. This and isDisabledForUser() then both return false, and the default is left to the
// caller.
bool OmemoDatabase::isEnabledForUser(const QString &jid) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT jid FROM enabled_buddies WHERE jid IS ?"));
    q.addBindValue(jid);
    return q.exec() && q.next();
}

bool OmemoDatabase::isDisabledForUser(const QString &jid) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT jid FROM disabled_buddies WHERE jid IS ?"));
    q.addBindValue(jid);
    return q.exec() && q.next();
}

// Does not touch disabled_buddies, so a caller that switches a contact over has to clear the other
// setting itself. Repeating the same call changes nothing.
void OmemoDatabase::setEnabledForUser(const QString &jid, bool on)
{
    QSqlQuery q(db());
    q.prepare(on ? QStringLiteral("INSERT OR REPLACE INTO enabled_buddies (jid) VALUES (?)")
                 : QStringLiteral("DELETE FROM enabled_buddies WHERE jid IS ?"));
    q.addBindValue(jid);
    q.exec();
}

void OmemoDatabase::setDisabledForUser(const QString &jid, bool on)
{
    QSqlQuery q(db());
    q.prepare(on ? QStringLiteral("INSERT OR REPLACE INTO disabled_buddies (jid) VALUES (?)")
                 : QStringLiteral("DELETE FROM disabled_buddies WHERE jid IS ?"));
    q.addBindValue(jid);
    q.exec();
}

uint32_t OmemoDatabase::preKeyCount() const
{
    QSqlQuery q(db());
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM pre_key_store")) && q.next())
        return q.value(0).toUInt();
    return 0;
}

// MAX over an empty table still gives one row, holding NULL, which converts to 0. New keys can
// thus be numbered from the result plus one in either case.
uint32_t OmemoDatabase::maxPreKeyId() const
{
    QSqlQuery q(db());
    if (q.exec(QStringLiteral("SELECT MAX(id) FROM pre_key_store")) && q.next())
        return q.value(0).toUInt();
    return 0;
}

// Returns the n lowest IDs, or fewer if the table holds fewer. SQLite takes a negative limit as no
// limit.
PreKeyList OmemoDatabase::loadPreKeys(int n) const
{
    PreKeyList keys;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT id, pre_key FROM pre_key_store ORDER BY id ASC limit ?"));
    q.addBindValue(n);
    q.exec();
    while (q.next())
        keys.append({ q.value(0).toUInt(), q.value(1).toByteArray() });
    return keys;
}

// One transaction means one sync to disk for the whole list instead of one per key. The plain
// INSERT fails for an ID that is already present, so the older key stays; new IDs should lie above
// maxPreKeyId().
void OmemoDatabase::storePreKeys(const PreKeyList &keys)
{
    QSqlDatabase database = db();
    database.transaction();
    QSqlQuery q(database);
    q.prepare(QStringLiteral("INSERT INTO pre_key_store (id, pre_key) VALUES (?, ?)"));
    for (const auto &key : keys) {
        q.bindValue(0, key.first);
        q.bindValue(1, key.second);
        q.exec();
    }
    database.commit();
}

uint32_t OmemoDatabase::signedPreKeyId() const
{
    return value(QStringLiteral("signed_pre_key_id")).toUInt();
}

// A null result stands for a missing key. The column is declared BLOB, for which SQLite converts
// nothing, so numbers come back as numbers and key material as bytes.
QVariant OmemoDatabase::value(const QString &key) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT value FROM simple_store WHERE key IS ?"));
    q.addBindValue(key);
    if (q.exec() && q.next())
        return q.value(0);
    return {};
}

void OmemoDatabase::setValue(const QString &key, const QVariant &value)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO simple_store (key, value) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    q.exec();
}

// Dropping simple_store makes the next createOrMigrate() treat the file as new and generate a
// fresh identity. Until then the lookups here find no tables and return their empty results.
void OmemoDatabase::wipeAll()
{
    QSqlDatabase database = db();
    database.transaction();
    QSqlQuery q(database);
    for (const char *table :
        { "devices", "enabled_buddies", "identity_key_store", "pre_key_store", "session_store", "simple_store" })
        q.exec(QStringLiteral("DROP TABLE ") + QLatin1String(table));
    database.commit();
}

// Groups the writes made during its lifetime into one commit, saving a sync for each. If a
// transaction is already open, begin fails and m_started stays false, so an inner batch leaves the
// commit to the outer one.
OmemoDatabase::WriteBatch::WriteBatch(const OmemoDatabase &database)
    : m_connectionName(database.m_connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    m_started = db.isOpen() && db.transaction();
}

// Commits on every way out of the scope, early returns included; there is no rollback. It looks
// the connection up by name again, so the batch has to end before deinit() removes it.
OmemoDatabase::WriteBatch::~WriteBatch()
{
    if (!m_started)
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.commit())
        qWarning() << "omemo: cannot commit" << db.lastError().text();
}

int OmemoDatabase::loadSession(const signal_protocol_address *address, QByteArray *record) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT session FROM session_store WHERE jid IS ? AND device_id IS ?"));
    q.addBindValue(addressJid(address));
    q.addBindValue(uint32_t(address->device_id));
    if (q.exec() && q.next()) {
        *record = q.value(0).toByteArray();
        return 1;
    }
    return 0;
}

// Replaces the whole record, because the library hands over the full serialized session after each
// step. The library takes 0 as success and a negative value as failure.
int OmemoDatabase::storeSession(const signal_protocol_address *address, const QByteArray &record)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO session_store (jid, device_id, session) VALUES (?, ?, ?)"));
    q.addBindValue(addressJid(address));
    q.addBindValue(uint32_t(address->device_id));
    q.addBindValue(record);
    return q.exec() ? 0 : -1;
}

// Unlike loadSession(), a missing row is an error here: a message that names a prekey no longer in
// the table cannot be used to set up a session.
int OmemoDatabase::loadPreKey(uint32_t id, QByteArray *record) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT pre_key FROM pre_key_store WHERE id IS ?"));
    q.addBindValue(id);
    if (q.exec() && q.next()) {
        *record = q.value(0).toByteArray();
        return 1;
    }
    return SG_ERR_INVALID_KEY_ID;
}

// The library calls this once a prekey has served to set up a session, since it is meant for one
// use. Deleting an ID that is not there also counts as success.
int OmemoDatabase::removePreKey(uint32_t id)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM pre_key_store WHERE id IS ?"));
    q.addBindValue(id);
    return q.exec() ? 0 : -1;
}

// Only one signed prekey is kept, spread over two rows of simple_store, so the requested ID has to
// match the stored one before the key is handed out.
int OmemoDatabase::loadSignedPreKey(uint32_t id, QByteArray *record) const
{
    const QVariant stored = value(QStringLiteral("signed_pre_key_id"));
    if (stored.isNull() || stored.toUInt() != id)
        return SG_ERR_INVALID_KEY_ID;
    const QVariant key = value(QStringLiteral("signed_pre_key"));
    if (key.isNull())
        return SG_ERR_INVALID_KEY_ID;
    *record = key.toByteArray();
    return 1;
}

// Called by the library with the key a device presents. A null key deletes the entry; otherwise
// the key is stored, and the trust goes back to undecided if it differs from the one held before.
// A first key or the same key again leaves the trust as it is.
int OmemoDatabase::saveIdentity(const signal_protocol_address *address, const uint8_t *key, size_t keyLength)
{
    const QString jid = addressJid(address);
    const uint32_t deviceId = uint32_t(address->device_id);
    QSqlQuery q(db());
    if (!key) {
        q.prepare(QStringLiteral("DELETE FROM identity_key_store WHERE jid IS ? AND device_id IS ?"));
        q.addBindValue(jid);
        q.addBindValue(deviceId);
        return q.exec() ? 0 : -1;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(key), qsizetype(keyLength));
    // Has to be read before the INSERT OR REPLACE below, which overwrites the old key.
    const QByteArray previous = identityKey(jid, deviceId);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO identity_key_store (key, jid, device_id) VALUES (?, ?, ?)"));
    q.addBindValue(bytes);
    q.addBindValue(jid);
    q.addBindValue(deviceId);
    if (!q.exec())
        return -1;
    if (!previous.isEmpty() && previous != bytes) {
        // The trust given to the old key says nothing about the new one.
        QSqlQuery reset(db());
        reset.prepare(QStringLiteral("UPDATE devices SET trust = ? WHERE jid IS ? AND device_id IS ?"));
        reset.addBindValue(int(Undecided));
        reset.addBindValue(jid);
        reset.addBindValue(deviceId);
        reset.exec();
    }
    return 0;
}

} // namespace kivomemo
