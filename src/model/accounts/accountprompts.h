#pragma once

#include <QtCore/QString>

#include <functional>

class KivAccount;
class QObject;
struct CertificateQuestion;
enum class CertificateAnswer : int;

// Why the account asks for its password: it has none (none kept, none typed), or the
// server refused the one it gave.
enum class PasswordQuestion { Missing, Refused };

// What the user answered at the password prompt.
struct PasswordAnswer {
    // False when the user cancelled or gave no password.
    bool given = false;
    QString password;
    // The user's choice to keep the password.
    bool keep = false;
};

namespace QCA {
class Certificate;
}

// What an account cannot decide alone: it asks its owner, who sets the prompts when it
// creates the account. The program answers with dialogs (DialogPrompts); tests answer
// with a double. An account without prompts answers no and cancel, and logs the question.
class AccountPrompts {
public:
    virtual ~AccountPrompts() = default;

    // Asks the user for the account's password without waiting and calls answer once,
    // unless the account goes first; why tells the user the reason, keep starts the
    // choice to keep it as the account's current one. The account's disconnected() and
    // reconnecting() end an open question as a cancel.
    virtual void askPassword(
        KivAccount *account, PasswordQuestion why, bool keep, std::function<void(const PasswordAnswer &)> answer)
        = 0;
    // A server certificate did not pass the check: asks the user without waiting and
    // calls answer once, unless the account goes first. The account's disconnected()
    // and reconnecting() end an open question as a cancel.
    virtual void askServerCertificate(
        KivAccount *account, const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer)
        = 0;
    // The keychain refused the password the user wants kept: true when the user agrees
    // to keep it in an unencrypted file instead. Nothing goes to a file without it.
    virtual bool keepPasswordInFile(KivAccount *account, const QString &problem) = 0;
    // Shows the certificate of the server the account is connected to, with its identity
    // result and validity.
    virtual void showServerCertificate(
        KivAccount *account, const QCA::Certificate &certificate, int result, int validity)
        = 0;
    // A good signature on a contact's presence names a key, and the contact has none
    // yet: asks the user without waiting and calls answer once, true when the user binds
    // that key to the contact. Nothing is bound otherwise. A signed presence arrives
    // whenever the contact likes, so the question must never hold the event loop.
    // Arguments: the account, the contact's bare JID, the key id, its user id.
    virtual void bindPresenceKey(
        KivAccount *, const QString &, const QString &, const QString &, std::function<void(bool)> answer)
    {
        answer(false);
    }
    // No OpenPGP key is known for a contact (its full JID): tells the user so.
    virtual void tellNoContactKey(KivAccount *, const QString &) { }
    // Lets the user choose a contact's public key, the candidate selected first, under
    // the title given: the chosen 16-character key id, empty when cancelled.
    virtual QString chooseContactKey(KivAccount *, const QString &, const QString &) { return QString(); }
    // Lets the user choose a picture for the account's own avatar: the file's path, empty
    // when cancelled.
    virtual QString chooseAvatarFile(KivAccount *) { return QString(); }
};

// Runs the account's timed waits (the reconnection schedule, the online-notification
// window); tests replace it to run them without waiting.
class ReconnectClock {
public:
    virtual ~ReconnectClock() = default;
    // Calls action once after delayMs unless context is gone by then.
    virtual void schedule(int delayMs, QObject *context, std::function<void()> action) = 0;
};
