#pragma once

#include "kivcon.h"

#include <functional>

// A profile session that does nothing: test doubles derive from it and answer only the
// calls their test makes.
class StubSession : public KivCon::Session {
public:
    bool init() override { return true; }
    KivAccount *createAccount(const UserAccount &) override { return nullptr; }
    KivContactList *contactList() const override { return nullptr; }
    QWidget *mainWindow() const override { return nullptr; }
    void saveAccounts() override { }
    void setAccountsOrder(const QList<KivAccount *> &) override { }
    void checkAccountsEmpty() override { }
    void accountChanged(QObject *, bool) override { }
    void setGlobalStatus(const XMPP::Status &, bool, bool) override { }
    void statusMenuChanged(int, bool) override { }
    void setStatusMessage(const QString &) override { }
    void setStatusFromCommandline(const QString &, const QString &) override { }
    QString currentStatusMessage() const override { return {}; }
    int currentStatusType() const override { return 0; }
    int idleSeconds() const override { return 0; }
    void doSleep() override { }
    void doWakeup() override { }
    void openUri(const QUrl &) override { }
    void recvNextEvent() override { }
    void queueChanged() override { }
    void optionChanged(const QString &) override { }
    void gracefulDeinit(const std::function<void()> &done) override { done(); }
    bool prepareProfileChange() override { return true; }
};
