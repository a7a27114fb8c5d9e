#pragma once

#include "signallayer.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QtCore/QList>
#include <QtXml/QDomElement>

#include <functional>
#include <memory>
#include <optional>

class AccountInfoAccessingHost;
class ContactInfoAccessingHost;
class KivAccountControllingHost;
class StanzaSendingHost;
class QTimer;

namespace kivomemo {

class Crypto;

// The OMEMO protocol engine: one Signal layer per account, the encryption policy, and
// the own and the contacts' device lists in step with their pubsub nodes.
class OMEMO : public QObject {
    Q_OBJECT

public:
    OMEMO(const QString &dataPath, std::shared_ptr<Crypto> crypto, AccountInfoAccessingHost *accountInfo,
        StanzaSendingHost *stanzaSender, KivAccountControllingHost *accountController,
        ContactInfoAccessingHost *contactInfo, QObject *parent = nullptr);
    ~OMEMO() override;

    // Ends the engine: at once when idle, otherwise once the running call (waiting on a
    // trust question) has returned. The caller gives up its ownership.
    void retire();
    bool isBusy() const { return m_busy > 0; }

    // Null for an id that names no account: no store is made for it.
    std::shared_ptr<Signal> getSignal(int account);
    // Replaces the trust question of every layer, present and future (tests, benchmarks).
    void setAsk(Signal::Ask ask);
    void setAskLater(Signal::AskLater ask);

    uint32_t getDeviceId(int account);
    QSet<uint32_t> getOwnDevicesList(int account);
    QString getOwnFingerprint(int account);
    QMap<uint32_t, QString> getOwnFingerprintsMap(int account);
    QList<Fingerprint> getKnownFingerprints(int account);
    void confirmDeviceTrust(int account, const QString &jid, uint32_t deviceId);
    void revokeDeviceTrust(int account, const QString &jid, uint32_t deviceId);
    bool removeDevice(int account, const QString &jid, uint32_t deviceId);
    bool isAvailableForUser(int account, const QString &jid);
    bool isAvailableForGroup(int account, const QString &ownJid, const QString &roomJid);
    bool isEnabledForUser(int account, const QString &jid);
    void setEnabledForUser(int account, const QString &jid, bool enabled);
    // A private chat with a room occupant (jid: room address and nick) has its own choice,
    // off until the user or an encrypted message of the occupant turns it on, and kept in
    // memory only: the occupant's session in the room may be a client that cannot read
    // what the devices of their real address can, and the nick may be someone else's later.
    bool isPrivateChat(int account, const QString &jid) const;
    bool isEnabledForPrivateChat(int account, const QString &occupant) const;
    void setEnabledForPrivateChat(int account, const QString &occupant, bool enabled);
    void processUndecidedDevices(int account, const QString &ownJid, const QString &contactJid);
    void showSystemHtml(int account, const QString &jid, const QString &html);

    bool isAlwaysEnabled() const { return m_alwaysEnabled; }
    void setAlwaysEnabled(bool on) { m_alwaysEnabled = on; }
    bool isEnabledByDefault() const { return m_enabledByDefault; }
    void setEnabledByDefault(bool on) { m_enabledByDefault = on; }
    bool trustNewOwnDevices() const { return m_trustNewOwnDevices; }
    void setTrustNewOwnDevices(bool on) { m_trustNewOwnDevices = on; }
    bool trustNewContactDevices() const { return m_trustNewContactDevices; }
    void setTrustNewContactDevices(bool on) { m_trustNewContactDevices = on; }
    bool keepsGroupChatHistory() const { return m_keepGroupChatHistory; }
    void setKeepGroupChatHistory(bool on) { m_keepGroupChatHistory = on; }

    void requestDeviceList(int account, const QString &ownJid);
    void requestContactDeviceList(int account, const QString &ownJid, const QString &jid);
    // A request for someone's keys goes to their server and tells them the account is
    // online: what they send alone makes the engine ask only the account itself and the
    // roster's contacts, others once the user has opened a chat with them or written to them.
    void allowKeyRequests(int account, const QString &jid);
    bool mayRequestKeys(int account, const QString &jid) const;
    // The answer to a device-list request of a contact counts as their list, from them only.
    bool processContactDeviceList(int account, const QDomElement &stanza);
    bool processDeviceList(const QString &ownJid, int account, const QDomElement &stanza);
    void publishDeviceList(int account, const QSet<uint32_t> &devices);
    void publishOwnBundle(int account);
    void deleteCurrentDevice(int account, uint32_t deviceId);
    void unpublishDevice(int account, uint32_t deviceId);
    void pepPublish(int account, const QDomElement &content, const QString &node, const QString &itemId = QString());
    QString pepRequest(int account, const QString &ownJid, const QString &recipient, const QString &node);
    void pepUnpublish(int account, const QString &node);
    static QString deviceListNodeName();
    static QString bundleNodeName(uint32_t deviceId);

    // Bundles: parking a message until the sessions it needs exist.
    void buildSessionsFromBundle(const QMap<QString, QList<uint32_t>> &recipientDevices,
        const QList<uint32_t> &ownDevices, const QString &ownJid, int account, const QDomElement &message);
    void fetchBundlesForNewDevices(int account, const QString &ownJid, const QString &jid);
    bool processBundle(const QString &ownJid, int account, const QDomElement &stanza);
    // How long a parked message waits for its bundles before it goes to the devices that
    // have a session by then.
    void setBundleTimeout(int milliseconds) { m_bundleTimeout = milliseconds; }
    // How long a message waits for the user's trust answers before it is given up.
    void setTrustAnswerTimeout(int milliseconds) { m_trustAnswerTimeout = milliseconds; }
    int pendingMessageCount() const { return int(m_pendingMessages.size()); }

    bool encryptMessage(const QString &ownJid, int account, QDomElement &message, bool buildSessions,
        std::optional<uint32_t> onlyForDevice = std::nullopt);
    bool decryptMessage(int account, QDomElement &message);

    // Whether a room all of whose other occupants have OMEMO still has it with that one
    // (a room address) in: its real JID is known and has devices, or it is ownJid.
    bool occupantKeepsGroupAvailable(
        int account, const QString &ownJid, const QString &roomJid, const QString &occupant);
    // The occupants' bare JIDs other than ownJid, in order; false when a real JID is unknown.
    bool forEachMucParticipant(int account, const QString &ownJid, const QString &roomJid,
        const std::function<bool(const QString &)> &callback);

signals:
    void deviceListUpdated(int account);
    void saveSettings();

private:
    // What became of a message handed to seal().
    enum class Sealed { Untouched, Encrypted, Held, Refused };

    struct MessageWaitingForBundles {
        QDomElement xml;
        QString ownJid;
        int account = -1;
        QHash<QString, QPair<QString, uint32_t>> pendingBundles; // stanza id -> (asked JID, device)
        // Contacts whose new devices wait for the user's trust answer.
        QStringList undecided;
        QTimer *timer = nullptr;
    };

    // Held by every call that may open a question, so that retire() waits for it.
    class Busy {
    public:
        explicit Busy(OMEMO *engine);
        ~Busy();

    private:
        OMEMO *m_engine;
    };

    QString ownBareJid(int account) const;
    Sealed seal(const QString &ownJid, int account, QDomElement &message, bool buildSessions,
        std::optional<uint32_t> onlyForDevice);
    // The host's chat shows that a message it handed over waits here, or was given up.
    void reportHeld(int account, const QString &to, const QString &id);
    void giveUp(int account, const QDomElement &message, const QString &reason);
    void finishPending(const std::shared_ptr<MessageWaitingForBundles> &record, std::optional<uint32_t> lastDevice);
    void notice(int account, const QString &jid, const QString &text);
    void holdForTrustAnswers(const QStringList &jids, const QString &ownJid, int account, const QDomElement &message);
    void sendAnsweredMessages(int account);

    std::shared_ptr<Crypto> m_crypto;
    AccountInfoAccessingHost *m_accountInfo;
    StanzaSendingHost *m_stanzaSender;
    KivAccountControllingHost *m_accountController;
    ContactInfoAccessingHost *m_contactInfo;
    QString m_dataPath;
    QHash<int, std::shared_ptr<Signal>> m_signals;
    QSet<QString> m_ownDeviceListRequests;
    // Device-list requests to contacts by account index, a hyphen and the stanza id: the
    // bare JID asked.
    QHash<QString, QString> m_contactDeviceListRequests;
    // Account index, a space and the occupant's room address of the private chats whose
    // encryption is on.
    QSet<QString> m_privateChatsEncrypted;
    // Account index, a space and the bare JID of the people outside the roster the user
    // turned to.
    QSet<QString> m_keyRequestsAllowed;
    Signal::Ask m_ask;
    Signal::AskLater m_askLater;
    QList<std::shared_ptr<MessageWaitingForBundles>> m_pendingMessages;
    // Own room messages awaiting their reflection, under account, room and stanza id.
    QHash<QString, QString> m_sentGroupMessages;
    int m_bundleTimeout = 30000;
    int m_trustAnswerTimeout = 10 * 60 * 1000;
    int m_busy = 0;
    bool m_retired = false;
    bool m_alwaysEnabled = false;
    bool m_enabledByDefault = false;
    // Occupants already named as lacking OMEMO, by account, room and JID: told once, not on
    // every refresh while encryption stays on (always enabled).
    QSet<QString> m_toldWithoutOmemo;
    bool m_trustNewOwnDevices = false;
    bool m_trustNewContactDevices = false;
    // Encrypted room talk goes to a plain file only when the user asked for it.
    bool m_keepGroupChatHistory = false;
};

} // namespace kivomemo
