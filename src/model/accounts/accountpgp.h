#pragma once

#include "historycontacttype.h"
#include "kivevent.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

class AccountRoster;
class AccountState;
class GpgTransaction;
class KivAccount;
class LegacyDecryptor;
class UserAccount;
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
    // The owner is passed on to the prompts, events and decryptor, which name the
    // account; never called.
    AccountPgp(AccountState &state, AccountRoster &roster, KivAccount *owner, QObject *parent = nullptr);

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

signals:
    // The settings with a chat's encryption switch changed, for the account to take.
    void settingsChangeRequested(const UserAccount &settings);
    // A contact's key was assigned or taken away: the account's record is to be saved.
    void keyBindingsChanged();
    // An encrypted message, as the user wrote it, for the history.
    void historyEntryWanted(const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType);
    // The encrypted message, ready to go out.
    void messageToSend(const XMPP::Message &message, bool log);
    // On failure, the reason to show and gpg's own text behind it.
    void encryptedMessageSent(int id, bool succeeded, int exitCode, const QString &reason, const QString &diagnostics);
    // A message startDecryption() took, decrypted in place when ok.
    void decryptionFinished(const XMPP::Message &message, bool ok);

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
    void setContactKey(UserListItem &item, const QString &keyId);

    AccountState &state;
    AccountRoster &roster;
    KivAccount *const owner;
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
