/*
 * Moves an account's secrets between its settings and a PasswordStore, whose answers come back as
 * signals handled in the constructor. Reading goes in steps: readStep and readKey name the
 * credential read under way, and secretAnswered() either starts the next step or ends with
 * credentialsRead(). Writes queue in pendingWrites by key, so that a confirmation or refusal finds
 * the secret it belongs to. The jobs count, raised before a store call and lowered by its answer,
 * tells release() whether the store can be deleted at once.
 */
#include "accountkeychain.h"

#include "accountmessages.h"
#include "accountprompts.h"
#include "accountstate.h"
#include "appcaption.h"
#include "passwordscrambler.h"
#include "programdirs.h"

#include <QtCore/QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcAccountKeychain, "kivora.accounts.keychain")

AccountKeychain::AccountKeychain(KivAccount *owner, AccountState &state, QObject *parent)
    : QObject(parent)
    , owner(owner)
    , state(state)
{
    passwordStore = new PasswordStore(QStringLiteral("xmpp"),
        ProgramInfo::activeProfilePath(ProgramInfo::ConfigDir) + QStringLiteral("/passwords.json"), this);
    // Connected ahead of the other handlers because Qt calls slots in connection order: the
    // finished job is already off the count when a handler below starts a follow-up, such as the
    // salted read or a second write into the file.
    const auto answered = [this] {
        --jobs;
    };
    connect(passwordStore, &PasswordStore::stored, this, answered);
    connect(passwordStore, &PasswordStore::passwordRead, this, answered);
    connect(passwordStore, &PasswordStore::notFound, this, answered);
    connect(passwordStore, &PasswordStore::removed, this, answered);
    connect(passwordStore, &PasswordStore::failed, this, answered);
    connect(passwordStore, &PasswordStore::stored, this, &AccountKeychain::secretStored);
    connect(passwordStore, &PasswordStore::failed, this, [this](const QString &key, const QString &message) {
        // A failure carries just its key, so what failed is worked out here: the credential read
        // under way comes first, then the oldest write queued for the key. Anything else, such as
        // a failed removal with no write pending, is logged.
        if (readStep != ReadNone && key == readKey) {
            secretAnswered(QString(), false, message);
        } else if (pendingWrites.contains(key)) {
            QList<PendingWrite> &writes = pendingWrites[key];
            const PendingWrite write = writes.takeFirst();
            // An emptied list is dropped with its key, since takeFirst() needs an entry and
            // contains() is the check made for one.
            if (writes.isEmpty())
                pendingWrites.remove(key);
            secretNotStored(key, message, write.ask);
        } else {
            qWarning("Keychain: %s", qPrintable(message));
        }
    });
    connect(passwordStore, &PasswordStore::passwordRead, this, [this](const QString &key, const QString &password) {
        if (readStep != ReadNone && key == readKey)
            secretAnswered(password, !password.isEmpty(), QString());
        UserAccount &settings = this->state.settings;
        // The TURN read runs outside readStep, so its answer is known by its key. A password typed
        // while the read was under way wins, because the setting is then no longer empty.
        if (key == stunPasswordKey(this->state.configuredJid) && !password.isEmpty()
            && settings.stunPassword.isEmpty()) {
            settings.stunPassword = password;
            emit turnPasswordRead();
        }
    });
    // For a credential read "not found" is an answer like any other and moves the steps on; a
    // missing TURN password passes silently.
    connect(passwordStore, &PasswordStore::notFound, this, [this](const QString &key) {
        if (readStep != ReadNone && key == readKey)
            secretAnswered(QString(), false, QString());
    });
}

AccountKeychain::~AccountKeychain()
{
    release();
}

QString AccountKeychain::saltedPasswordKey(const XMPP::Jid &jid)
{
    return jid.bare() + QStringLiteral("#scram-salted-password");
}

QString AccountKeychain::stunPasswordKey(const XMPP::Jid &jid)
{
    return jid.bare() + QStringLiteral("#stun-password");
}

bool AccountKeychain::inUse()
{
    return isKeychainEnabled();
}

void AccountKeychain::readCredentials()
{
    readSecret(ReadPassword);
}

// Step and key are set before the store is called, as the answer is matched against both. They
// hold one read at a time; a second call would replace the first one's key.
void AccountKeychain::readSecret(ReadStep step)
{
    readStep = step;
    readKey = step == ReadPassword ? state.sessionJid.bare() : saltedPasswordKey(state.sessionJid);
    ++jobs;
    // The file store holds a password only when the user agreed to keep it there.
    passwordStore->read(
        readKey, step == ReadPassword ? PasswordStore::FileFallbackAllowed : PasswordStore::NoFileFallback);
}

void AccountKeychain::secretAnswered(const QString &text, bool found, const QString &failure)
{
    UserAccount &settings = state.settings;
    const ReadStep step = readStep;
    // Cleared before anything is emitted or started: a listener may begin a new read, and
    // readSecret(ReadSalted) below sets both again.
    readStep = ReadNone;
    readKey.clear();
    // Last step. A salted password that is missing or unreadable is not reported, because the
    // password read before it may do: password found and salted missing still gives true, neither
    // gives false.
    if (step == ReadSalted) {
        if (found)
            settings.saltedPassword = text;
        emit credentialsRead(!settings.password.isEmpty() || !settings.saltedPassword.isEmpty());
        return;
    }
    if (found) {
        settings.password = text;
        // Kept, in the keychain: with the keychain switched off it goes to the accounts file.
        settings.keepPassword = true;
    } else if (!failure.isEmpty()) {
        // The keychain stays in use: it may answer next time (a locked or restarting
        // keyring); this time the user is told and asked.
        qWarning("KeyChain error: %s", qPrintable(failure));
        state.showMessage(AccountMessageKind::Warning, tr("Keychain failure"),
            tr("The password of %1 could not be read from the system keychain (%2).\n"
               "Please enter it; the keychain is tried again next time.")
                .arg(state.sessionJid.bare(), failure));
        // A failed password read ends here without trying the salted one.
        emit credentialsRead(false);
        return;
    }
    // Reached whether or not the password was found, so an account that keeps just the salted
    // password can still log in with it.
    if (settings.storeSaltedPassword && settings.saltedPassword.isEmpty()) {
        readSecret(ReadSalted);
        return;
    }
    emit credentialsRead(!settings.password.isEmpty());
}

// Does nothing without a TURN user name or when a password is already set. The answer arrives in
// the constructor's passwordRead handler, so this may overlap with readCredentials().
void AccountKeychain::readTurnPassword()
{
    const XMPP::Jid jid = state.configuredJid;
    if (!jid.isValid() || !inUse() || !state.settings.stunPassword.isEmpty() || state.settings.stunUsername.isEmpty())
        return;
    ++jobs;
    passwordStore->read(stunPasswordKey(jid));
}

void AccountKeychain::saveTurnPassword()
{
    const XMPP::Jid jid = state.configuredJid;
    if (!jid.isValid() || !inUse() || state.settings.stunPassword.isEmpty())
        return;
    storeSecret(stunPasswordKey(jid), state.settings.stunPassword,
        fileStoreAllowed ? PasswordStore::FileFallbackAllowed : PasswordStore::NoFileFallback);
}

// The settings' copy goes even when the keychain is off; the stored one is removed just when the
// keychain is in use.
void AccountKeychain::forgetSaltedPassword()
{
    if (state.settings.saltedPassword.isEmpty())
        return;
    state.settings.saltedPassword.clear();
    if (inUse())
        removeSecret(saltedPasswordKey(state.sessionJid));
}

void AccountKeychain::keepSaltedPassword(const QString &salted)
{
    state.settings.saltedPassword = salted;
    if (inUse())
        storeSecret(saltedPasswordKey(state.sessionJid), salted, PasswordStore::NoFileFallback);
}

void AccountKeychain::storeSecret(
    const QString &key, const QString &secret, PasswordStore::FileFallback fallback, bool askOnFailure)
{
    // Queued before the store is called, so that the entry is there when the answer comes. Each
    // append here is matched by one takeFirst() in secretStored() or in the failure handler.
    pendingWrites[key].append({ secret, askOnFailure });
    ++jobs;
    passwordStore->store(key, secret, fallback);
}

void AccountKeychain::removeSecret(const QString &key)
{
    ++jobs;
    passwordStore->remove(key);
}

// Marks the password as held by the accounts file. The mark is not taken back here when the
// keychain is on; secretStored() does that once the write is confirmed.
void AccountKeychain::settingsChanged()
{
    UserAccount &s = state.settings;
    if (!inUse() && s.keepPassword && !s.password.isEmpty())
        s.secretsInFile |= UserAccount::FilePassword;
}

void AccountKeychain::saveSecrets(bool askOnFailure)
{
    const UserAccount &s = state.settings;
    const XMPP::Jid jid(s.jid);
    if (!inUse()) {
        settingsChanged();
        // The accounts file is where it is kept: written soon, not only at the end.
        if (s.keepPassword && !s.password.isEmpty())
            emit updatedAccount();
        return;
    }
    if (!jid.isValid())
        return;
    // Applies to the password and the TURN password. Of the writes below, the password's alone
    // passes askOnFailure on, so one save leads to one question at most.
    const auto fallback = fileStoreAllowed ? PasswordStore::FileFallbackAllowed : PasswordStore::NoFileFallback;
    if (s.keepPassword && !s.password.isEmpty())
        storeSecret(jid.bare(), s.password, fallback, askOnFailure);
    // The salted password stands for the password at this server: keychain only.
    if (s.storeSaltedPassword && !s.saltedPassword.isEmpty())
        storeSecret(saltedPasswordKey(jid), s.saltedPassword, PasswordStore::NoFileFallback);
    if (!s.stunPassword.isEmpty())
        storeSecret(stunPasswordKey(jid), s.stunPassword, fallback);
}

void AccountKeychain::secretStored(const QString &key, bool inKeychain)
{
    QString written;
    // Answers come in the order of the writes, so the first entry is the one confirmed. The list
    // is erased once empty.
    if (auto writes = pendingWrites.find(key); writes != pendingWrites.end()) {
        written = writes->takeFirst().secret;
        if (writes->isEmpty())
            pendingWrites.erase(writes);
    }
    if (inKeychain) {
        // Only now may the accounts file let its copy go, and only of what the keychain
        // holds: a secret changed meanwhile stays until its own write is confirmed.
        UserAccount &settings = state.settings;
        const int fileSecret = fileSecretOf(key);
        // Example: "old" and then "new" are written under one key while the file holds the secret.
        // The first confirmation yields "old", which differs from the current "new", so the mark
        // stays; the second yields "new" and clears it. An unknown key gives 0 and matches no
        // mark.
        if ((settings.secretsInFile & fileSecret) && written == currentSecret(fileSecret)) {
            settings.secretsInFile &= ~fileSecret;
            emit updatedAccount();
        }
        return;
    }
    // The secret went to the file store instead. The marks in secretsInFile stay as they are, and
    // an account without messages shows nothing.
    AccountMessages *messages = state.messages();
    if (!messages)
        return;
    messages->show(AccountMessageKind::Warning, appCaption(tr("Password")),
        state.messagePrefix()
            + tr("No keychain is available, so the password for %1 is kept in a file "
                 "that is not encrypted.")
                  .arg(key));
}

void AccountKeychain::secretNotStored(const QString &key, const QString &message, bool ask)
{
    // The user hears of it in a message of its own.
    qCDebug(lcAccountKeychain, "Failed to save password in keyring manager: %s", qPrintable(message));
    const UserAccount &settings = state.settings;
    const XMPP::Jid jid(settings.jid);
    if (settings.secretsInFile & fileSecretOf(key)) {
        // The accounts file keeps its copy, readable by the user alone; the next start
        // tries the keychain again.
        if (!toldKeptInFile) {
            // Set before the message is shown, so that several secrets refused in a row lead to
            // one message rather than one each.
            toldKeptInFile = true;
            state.showMessage(AccountMessageKind::Warning, tr("Keychain failure"),
                tr("The password of %1 could not be moved to the system keychain (%2).\n"
                   "It stays in the profile, in a file only you can read; the keychain is tried "
                   "again next time.")
                    .arg(jid.bare(), message));
        }
        return;
    }
    // Only the password itself may go to a file, and only when the user says so; a
    // salted password that the keychain does not take is simply not kept.
    if (!ask || key != jid.bare() || !settings.keepPassword || settings.password.isEmpty())
        return;
    // The retry leaves askOnFailure at false, so a refusal of this second write does not bring the
    // question up again.
    if (state.promptsInUse()->keepPasswordInFile(owner, message))
        storeSecret(key, settings.password, PasswordStore::FileFallbackAllowed);
}

// Keys are compared with those built from the settings' JID. After a change of JID, a late answer
// for the old one gives 0 and touches no mark.
int AccountKeychain::fileSecretOf(const QString &key) const
{
    const XMPP::Jid jid(state.settings.jid);
    if (key == jid.bare())
        return UserAccount::FilePassword;
    if (key == saltedPasswordKey(jid))
        return UserAccount::FileSaltedPassword;
    if (key == stunPasswordKey(jid))
        return UserAccount::FileTurnPassword;
    return 0;
}

// Counterpart of fileSecretOf(): secretStored() compares its result with what was written.
QString AccountKeychain::currentSecret(int fileSecret) const
{
    const UserAccount &settings = state.settings;
    switch (fileSecret) {
    case UserAccount::FilePassword:
        return settings.password;
    case UserAccount::FileSaltedPassword:
        return settings.saltedPassword;
    case UserAccount::FileTurnPassword:
        return settings.stunPassword;
    default:
        return QString();
    }
}

// The keychain's jobs call back into their store when they finish, so a store with jobs
// under way outlives the account until the last one answers.
void AccountKeychain::release()
{
    PasswordStore *store = passwordStore;
    passwordStore = nullptr;
    // Cuts the handlers that use this object, the counting one included; from here on the answers
    // are counted by the lambda below.
    store->disconnect(this);
    // Without a parent the store is not deleted along with this object's children.
    store->setParent(nullptr);
    if (jobs <= 0) {
        delete store;
        return;
    }
    // The counter is shared because connect() copies the lambda for each of the five signals. With
    // two jobs under way the first answer takes it to 1 and the second to 0, whichever signals
    // they are.
    auto remaining = std::make_shared<int>(jobs);
    const auto answered = [store, remaining] {
        if (--*remaining == 0)
            store->deleteLater();
    };
    // The store itself is the context, so these connections last as long as it does. It goes by
    // deleteLater(), since the lambda runs inside one of its own signals.
    connect(store, &PasswordStore::stored, store, answered);
    connect(store, &PasswordStore::passwordRead, store, answered);
    connect(store, &PasswordStore::notFound, store, answered);
    connect(store, &PasswordStore::removed, store, answered);
    connect(store, &PasswordStore::failed, store, answered);
}
