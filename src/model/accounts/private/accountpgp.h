#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

class AccountRoster;
class AccountState;
class GpgTransaction;
class LegacyDecryptor;
class UserListItem;

namespace XMPP {
class Jid;
class Message;
class Resource;
} // namespace XMPP

// Legacy OpenPGP of the account: the contacts' keys, the chat switch, signed presence,
// and message bodies encrypted to a contact's key or decrypted with the account's own.
class AccountPgp : public QObject {
    Q_OBJECT

public:
    AccountPgp(AccountState &state, AccountRoster &roster, QObject *parent = nullptr);

    // True when a key is known for the contact or the user chose one now.
    bool checkContactKey(const XMPP::Jid &jid);
    void assignKey(const XMPP::Jid &jid);
    void unassignKey(const XMPP::Jid &jid);
    // Forgets the key assigned to a contact (or to the own JID).
    void clearContactKey(const XMPP::Jid &jid);
    bool chatEncryptionWanted(const XMPP::Jid &jid) const;
    void setChatEncryptionWanted(const XMPP::Jid &jid, bool wanted);
    void verifyPresenceSignature(UserListItem *item, const XMPP::Resource &resource);
    // The transaction id, or -1 when the message cannot be encrypted.
    int encrypt(const XMPP::Message &message);

    // Decrypts through gpg unless a decryptor is installed.
    void setDecryptor(LegacyDecryptor *installed) { decryptor = installed; }
    // Whether gpg or the installed decryptor can decrypt legacy payloads now.
    bool decryptionUsable() const;
    void startDecryption(const XMPP::Message &message);

private:
    // One signed presence of a resource: its status text and the signature over it.
    struct SignedPresence {
        QByteArray signedData;
        QString signature;
    };

    void prefetchContactFingerprint(const XMPP::Jid &jid) const;
    void startVerification(const XMPP::Jid &jid, bool gpgUsable);
    void verifyFinished(GpgTransaction *transaction, const SignedPresence &presence);
    void encryptNext();
    void encryptFinished(GpgTransaction *transaction);
    void decryptFinished(GpgTransaction *transaction);
    void answerPresenceKey(const QString &bare, const QString &keyId, bool bind);

    AccountState &state;
    AccountRoster &roster;
    LegacyDecryptor *decryptor = nullptr;

    // Presence keys the user declined to bind, and those asked about right now, as
    // "bare JID/key id".
    QSet<QString> declinedPresenceKeys;
    QSet<QString> askedPresenceKeys;
    // Per full JID: the verification under way, and the latest presence still to verify,
    // which replaces any older one that has not started.
    QHash<QString, GpgTransaction *> verifying;
    QHash<QString, SignedPresence> toVerify;
    // Encryptions run one after the other, so messages go out in the order they were given.
    struct PendingEncryption {
        QPointer<GpgTransaction> transaction;
        QString keyId;
    };
    QList<PendingEncryption> encryptions;
    bool encrypting = false;
};
