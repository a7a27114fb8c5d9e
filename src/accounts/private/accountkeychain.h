#pragma once

#include "passwordstore.h"

#include <QtCore/QHash>
#include <QtCore/QObject>

class AccountState;

// The account's secrets in the system keychain (service "xmpp", keys after the bare
// JID): the password, the SCRAM salted password and the TURN password. Reads them when
// the server asks for the password, keeps what the user typed, and asks before anything
// goes to the unprotected file store.
class AccountKeychain : public QObject {
    Q_OBJECT

public:
    explicit AccountKeychain(AccountState &state, QObject *parent = nullptr);
    // A store with jobs under way lives on until the last one answers.
    ~AccountKeychain() override;

    PasswordStore *store() const { return passwordStore; }
    void setFileStoreAllowed(bool allowed) { fileStoreAllowed = allowed; }

    // Whether secrets live in the keychain rather than in the settings.
    static bool inUse();
    // Reads the password, then the salted password when the settings keep one, into the
    // settings; answers with credentialsRead().
    void readCredentials();
    // Stores the secrets of the settings; askOnFailure: the user just chose to keep the
    // password, so a refusing keychain is worth a question.
    void saveSecrets(bool askOnFailure);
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

private:
    enum ReadStep { ReadNone, ReadPassword, ReadSalted };

    void readSecret(ReadStep step);
    void secretAnswered(const QString &text, bool found, const QString &failure);
    void storeSecret(
        const QString &key, const QString &secret, PasswordStore::FileFallback fallback, bool askOnFailure = false);
    void secretStored(const QString &key, bool inKeychain);
    void secretNotStored(const QString &key, const QString &message, bool ask);
    void release();

    AccountState &state;
    PasswordStore *passwordStore = nullptr;
    ReadStep readStep = ReadNone;
    QString readKey;
    // Keys being written, with whether a refusal is worth a question.
    QHash<QString, bool> pendingWrites;
    int jobs = 0;
    bool fileStoreAllowed = false;
};
