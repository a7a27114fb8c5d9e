#pragma once

#include "statusmenu.h"

#include <QtCore/QPointer>

class KivAccount;

// The status menu of one account: the entries of every status menu, "Choose..." with the
// account's status dialog, "Reconnect", and last "Ignore global actions", which keeps the
// account out of the changes made for all accounts.
class AccountStatusMenu : public StatusMenu {
    Q_OBJECT

public:
    AccountStatusMenu(QWidget *parent, StatusHost *host, KivAccount *account);

    void fill() override;

signals:
    void reconnectActivated();

public slots:
    void chooseStatusActivated();

protected:
    void addChoose() override;
    void addReconnect() override;

private:
    QPointer<KivAccount> account_;
};
