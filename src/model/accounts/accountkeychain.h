#pragma once

#include "jid.h"
#include "passwordstore.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>

class AccountState;
class KivAccount;

// The account's secrets in the system keychain (service "xmpp", keys after the bare
// JID): the password, the SCRAM salted password and the TURN password. Reads them when
// the server asks for the password, keeps what the user typed, and asks before anything
// goes to the unprotected file store. A secret the accounts file holds stays there until
// the keychain confirms the write; without the keychain the file keeps the password.
class AccountKeychain : public QObject {
    Q_OBJECT

public:
    // owner is passed on to the prompts, which name the account by it; never called.
    AccountKeychain(KivAccount *owner, AccountState &state, QObject *parent = nullptr);
    // A store with jobs under way lives on until the last one answers.
    ~AccountKeychain() override;

    PasswordStore *store() const { return passwordStore; }
    // Whether secrets may go to the unprotected file store when no keychain answers;
    // only the user's explicit choice turns it on.
    void setFileStoreAllowed(bool allowed) { fileStoreAllowed = allowed; }
    // The keychain keys of the SCRAM salted password and the TURN password.
    static QString saltedPasswordKey(const XMPP::Jid &jid);
    static QString stunPasswordKey(const XMPP::Jid &jid);

    // Whether secrets live in the keychain rather than in the settings.
    static bool inUse();
    // Reads the password, then the salted password when the settings keep one, into the
    // settings; answers with credentialsRead().
    void readCredentials();
    // Stores the secrets of the settings; askOnFailure: the user just chose to keep the
    // password, so a refusing keychain is worth a question. Without the keychain a kept
    // password goes to the accounts file.
    void saveSecrets(bool askOnFailure);
    // New settings: without the keychain a kept password is the accounts file's to keep,
    // also once the keychain is switched on, until it has taken it.
    void settingsChanged();
    void removeSecret(const QString &key);
    // A salted password made from an old password would win over the one just typed.
    void forgetSaltedPassword();
    // Reads the TURN password into the settings when they lack it; answers with
    // turnPasswordRead() once it is there.
    void readTurnPassword();
    // Keeps a TURN password typed in the settings.
    void saveTurnPassword();
    // The server derived a new salted password at login.
    void keepSaltedPassword(const QString &salted);

signals:
    // complete: a password or salted password is there to log in with.
    void credentialsRead(bool complete);
    void turnPasswordRead();
    // A secret moved, and the accounts file is to be written again.
    void updatedAccount();

private:
    enum ReadStep { ReadNone, ReadPassword, ReadSalted };

    void readSecret(ReadStep step);
    void secretAnswered(const QString &text, bool found, const QString &failure);
    void storeSecret(
        const QString &key, const QString &secret, PasswordStore::FileFallback fallback, bool askOnFailure = false);
    void secretStored(const QString &key, bool inKeychain);
    void secretNotStored(const QString &key, const QString &message, bool ask);
    // The UserAccount::FileSecret of a key, and the secret the settings hold under it.
    int fileSecretOf(const QString &key) const;
    QString currentSecret(int fileSecret) const;
    void release();

    struct PendingWrite {
        QString secret;
        // A refusal is worth a question.
        bool ask = false;
    };

    KivAccount *const owner;
    AccountState &state;
    PasswordStore *passwordStore = nullptr;
    ReadStep readStep = ReadNone;
    QString readKey;
    // Writes under way by key, in the order they started (the keychain answers in order).
    QHash<QString, QList<PendingWrite>> pendingWrites;
    int jobs = 0;
    bool fileStoreAllowed = false;
    // The user was told that a secret stays in the accounts file.
    bool toldKeptInFile = false;
};
