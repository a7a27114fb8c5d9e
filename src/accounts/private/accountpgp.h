#pragma once

#include <QtCore/QObject>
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
    void verifyFinished(GpgTransaction *transaction);
    void encryptFinished(GpgTransaction *transaction);
    void decryptFinished(GpgTransaction *transaction);

    AccountState &state;
    AccountRoster &roster;
    LegacyDecryptor *decryptor = nullptr;
    void answerPresenceKey(const QString &bare, const QString &keyId, bool bind);

    // Presence keys the user declined to bind, and those asked about right now, as
    // "bare JID/key id".
    QSet<QString> declinedPresenceKeys;
    QSet<QString> askedPresenceKeys;
};
