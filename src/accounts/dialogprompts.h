#pragma once

#include "accountprompts.h"

// The program's answers to an account's questions: the password dialog and message boxes.
class DialogPrompts : public AccountPrompts {
public:
    bool askPassword(KivAccount *account, QString *password, bool *keep) override;
    bool acceptCertificate(KivAccount *account, const QString &title, const QString &problem) override;
    bool keepPasswordInFile(KivAccount *account, const QString &problem) override;
    void showCertificate(KivAccount *account, const QString &title, const QString &details) override;
    bool bindPresenceKey(KivAccount *account, const QString &jid, const QString &keyId, const QString &userId) override;

    // The one instance accounts fall back on when their owner installed no prompts.
    static AccountPrompts *fallback();
};
