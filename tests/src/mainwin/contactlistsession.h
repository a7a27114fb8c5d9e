#pragma once

#include "kivcon.h"
#include "kivcontactlist.h"

// The least of a profile session: it only hands out a contact list, and passes its
// account count on to the controller as the real session does.
class ContactListSession : public KivCon::Session {
public:
    ContactListSession(KivCon *controller, KivContactList *list)
        : list_(list)
    {
        QObject::connect(list, &KivContactList::accountCountChanged, controller, &KivCon::accountCountChanged);
    }

    bool init() override { return true; }
    KivAccount *createAccount(const UserAccount &) override { return nullptr; }
    KivContactList *contactList() const override { return list_; }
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

private:
    KivContactList *list_;
};
