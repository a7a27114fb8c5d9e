#pragma once

#include "accountprompts.h"

// The program's answers to its accounts' questions: message boxes, the password dialog,
// the key chooser and the avatar's file dialog. Whoever creates an account hands these in
// with setPrompts.
class DialogPrompts : public AccountPrompts {
public:
    void askPassword(KivAccount *account, PasswordQuestion why, bool keep,
        std::function<void(const PasswordAnswer &)> answer) override;
    void askServerCertificate(KivAccount *account, const CertificateQuestion &question,
        std::function<void(CertificateAnswer)> answer) override;
    bool keepPasswordInFile(KivAccount *account, const QString &problem) override;
    void showServerCertificate(
        KivAccount *account, const QCA::Certificate &certificate, int result, int validity) override;
    void bindPresenceKey(KivAccount *account, const QString &jid, const QString &keyId, const QString &userId,
        std::function<void(bool)> answer) override;
    void tellNoContactKey(KivAccount *account, const QString &jid) override;
    QString chooseContactKey(KivAccount *account, const QString &candidate, const QString &title) override;
    QString chooseAvatarFile(KivAccount *account) override;
};
