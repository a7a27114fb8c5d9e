#pragma once

#include "omemodatabase.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

class QMessageBox;

struct signal_context;
struct ec_key_pair;
struct ec_public_key;

namespace kivomemo {

class Crypto;

struct Bundle {
    uint32_t signedPreKeyId = 0;
    QByteArray signedPreKeyPublic;
    QByteArray signedPreKeySignature;
    QByteArray identityKey;
    QList<QPair<uint32_t, QByteArray>> preKeys;

    bool isValid() const
    {
        return !signedPreKeyPublic.isNull() && !signedPreKeySignature.isNull() && !identityKey.isNull()
            && !preKeys.isEmpty();
    }
};

struct EncryptedKey {
    uint32_t deviceId = 0;
    bool isPreKey = false;
    QByteArray data;
};

struct DecryptedKey {
    QByteArray key;
    bool missingPreKey = false;
};

struct Fingerprint {
    QString contact;
    QString fingerprint;
    uint32_t deviceId = 0;
    int trust = Undecided;
};

// One account's Signal-protocol state over libomemo-c: own bundle, sessions per contact
// device, the per-device encryption of message keys, and the user's trust decisions.
class Signal {
public:
    // Shows a question with a title, rich text and an accept and a reject button;
    // returns true for accept. Answered on the spot (tests, benchmarks).
    using Ask = std::function<bool(
        const QString &title, const QString &text, const QString &acceptText, const QString &rejectText)>;
    // The same question answered later: answer runs once, with true for accept. The
    // default is a message box that does not block the program.
    using AskLater = std::function<void(const QString &title, const QString &text, const QString &acceptText,
        const QString &rejectText, std::function<void(bool)> answer)>;

    Signal(std::shared_ptr<Crypto> crypto, const QString &dataPath, const QString &accountId, bool adoptLegacy = false);
    ~Signal();
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    void setAsk(Ask ask);
    void setAskLater(AskLater ask);
    // Runs after each trust answer has been stored.
    void setTrustAnswered(std::function<void()> callback) { m_trustAnswered = std::move(callback); }
    bool hasOpenTrustQuestion(const QString &jid) const;

    uint32_t getDeviceId() const { return m_deviceId; }
    Bundle buildBundle();
    void buildSession(const QString &jid, uint32_t deviceId, const Bundle &bundle);
    QList<EncryptedKey> encryptKey(const QString &ownJid, const QString &recipientJid, const QByteArray &key);
    DecryptedKey decryptKey(const QString &senderJid, const EncryptedKey &encryptedKey);
    QList<uint32_t> devicesWithoutSession(const QString &jid) const;
    void topUpPreKeys();
    uint32_t preKeyCount() const;
    QSet<uint32_t> getDeviceList(const QString &jid) const;
    QSet<uint32_t> devicesWithoutIdentity(const QString &jid) const;
    bool hasDevices(const QString &jid) const;
    bool isTrusted(const QString &jid, uint32_t deviceId) const;
    void confirmDeviceTrust(const QString &jid, uint32_t deviceId);
    void revokeDeviceTrust(const QString &jid, uint32_t deviceId);
    void askDeviceTrust(const QString &jid, uint32_t deviceId, bool skipNewDeviceLine, bool ownDevice);
    void settleUndecidedDevices(const QString &jid, bool ownDevices, bool trustWithoutAsking);
    bool removeDevice(const QString &jid, uint32_t deviceId);
    void updateDeviceList(const QString &jid, const QSet<uint32_t> &ids, const QMap<uint32_t, QString> &labels);
    bool isEnabledForUser(const QString &jid) const;
    bool isDisabledForUser(const QString &jid) const;
    void setEnabledForUser(const QString &jid, bool on);
    void setDisabledForUser(const QString &jid, bool on);
    void wipeAll();
    static QString fingerprint(const QByteArray &publicKey);
    QByteArray ownIdentityKey() const;
    QString getOwnFingerprint() const;
    QMap<uint32_t, QString> getFingerprintsMap(const QString &jid) const;
    QList<Fingerprint> getKnownFingerprints() const;
    static QByteArray publicKeyBytes(const ec_key_pair *keyPair);
    ec_public_key *decodePublicKey(const QByteArray &bytes) const;

    OmemoDatabase &database() { return m_database; }

private:
    static void logMessage(int level, const char *message, size_t length, void *userData);
    bool hasSession(const QString &jid, uint32_t deviceId) const;

    std::shared_ptr<Crypto> m_crypto;
    signal_context *m_context = nullptr;
    uint32_t m_deviceId = 0;
    OmemoDatabase m_database;
    void askInBox(const QString &title, const QString &text, const QString &acceptText, const QString &rejectText,
        std::function<void(bool)> answer);

    Ask m_ask;
    AskLater m_askLater;
    std::function<void()> m_trustAnswered;
    QSet<QPair<QString, uint32_t>> m_openTrustQuestions;
    QList<QPointer<QMessageBox>> m_openBoxes;
    // Cleared on destruction, so a question that returns late touches nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivomemo
