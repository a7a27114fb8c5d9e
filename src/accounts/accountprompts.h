#pragma once

#include <QtCore/QString>

#include <functional>

class KivAccount;
class QObject;

// What an account cannot decide alone: it asks its owner. The program answers with
// dialogs; tests answer with a double.
class AccountPrompts {
public:
    virtual ~AccountPrompts() = default;

    // True with a non-empty password when the user gave one; *keep is the user's
    // choice to keep it and starts as the account's current choice.
    virtual bool askPassword(KivAccount *account, QString *password, bool *keep) = 0;
    // True when the user accepts a server certificate that did not pass the check.
    virtual bool acceptCertificate(KivAccount *account, const QString &title, const QString &problem) = 0;
};

// Runs the reconnection schedule's waits; tests replace it to run the schedule without
// waiting.
class ReconnectClock {
public:
    virtual ~ReconnectClock() = default;
    // Calls action once after delayMs unless context is gone by then.
    virtual void schedule(int delayMs, QObject *context, std::function<void()> action) = 0;
};
