#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstdint>

struct signal_context;
struct signal_protocol_store_context;
struct signal_protocol_address;

class QSqlDatabase;

namespace kivomemo {

enum TrustState { Undecided = 0, Trusted = 1, Untrusted = 2 };

struct IdentityRecord {
    int trust = Undecided;
    uint32_t deviceId = 0;
    QByteArray key;
    QString jid;
};

using PreKeyList = QList<QPair<uint32_t, QByteArray>>;

// One account's OMEMO database: own identity and pre-keys, contacts' identities,
// sessions, device lists with trust, and the per-contact encryption choices. It also
// serves as the Signal library's storage.
class OmemoDatabase {
public:
    OmemoDatabase() = default;
    OmemoDatabase(const OmemoDatabase &) = delete;
    OmemoDatabase &operator=(const OmemoDatabase &) = delete;

    // adoptLegacy: this account owns the single-account file "omemo.sqlite", which it then
    // takes over; callers pass it only when they know whose the file is.
    void init(signal_context *context, const QString &dataPath, const QString &accountId, bool adoptLegacy = false);
    void deinit();
    signal_protocol_store_context *storeContext() const { return m_storeContext; }
    QString fileName() const { return m_fileName; }

    QSet<uint32_t> deviceIds(const QString &jid, bool trustedOnly) const;
    QSet<uint32_t> undecidedDeviceIds(const QString &jid) const;
    QSet<uint32_t> devicesWithoutIdentity(const QString &jid) const;
    QMap<uint32_t, QByteArray> identityKeys(const QString &jid) const;
    QByteArray identityKey(const QString &jid, uint32_t deviceId) const;
    bool hasIdentity(const signal_protocol_address *address) const;
    QList<IdentityRecord> knownIdentities() const;
    bool isTrusted(const QString &jid, uint32_t deviceId) const;
    int trust(const QString &jid, uint32_t deviceId) const;
    void setTrust(const QString &jid, uint32_t deviceId, bool trusted);
    void removeDevice(const QString &jid, uint32_t deviceId);
    void updateDeviceList(const QString &jid, const QSet<uint32_t> &ids, const QMap<uint32_t, QString> &labels);
    bool isEnabledForUser(const QString &jid) const;
    bool isDisabledForUser(const QString &jid) const;
    void setEnabledForUser(const QString &jid, bool on);
    void setDisabledForUser(const QString &jid, bool on);
    uint32_t preKeyCount() const;
    uint32_t maxPreKeyId() const;
    PreKeyList loadPreKeys(int n) const;
    void storePreKeys(const PreKeyList &keys);
    uint32_t signedPreKeyId() const;
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void wipeAll();

    // Groups the writes made while it lives into one commit; nested in a running
    // transaction it leaves that one to its owner.
    class WriteBatch {
    public:
        explicit WriteBatch(const OmemoDatabase &database);
        ~WriteBatch();
        WriteBatch(const WriteBatch &) = delete;
        WriteBatch &operator=(const WriteBatch &) = delete;

    private:
        QString m_connectionName;
        bool m_started = false;
    };

    // Used by the library's store callbacks.
    int loadSession(const signal_protocol_address *address, QByteArray *record) const;
    int storeSession(const signal_protocol_address *address, const QByteArray &record);
    int loadPreKey(uint32_t id, QByteArray *record) const;
    int removePreKey(uint32_t id);
    int loadSignedPreKey(uint32_t id, QByteArray *record) const;
    int saveIdentity(const signal_protocol_address *address, const uint8_t *key, size_t keyLength);

private:
    QSqlDatabase db() const;
    void createOrMigrate(signal_context *context);
    QString createTables(signal_context *context);
    void migrateToVersion4();

    QString m_connectionName;
    QString m_fileName;
    signal_protocol_store_context *m_storeContext = nullptr;
};

} // namespace kivomemo
