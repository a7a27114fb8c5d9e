#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>

class KivAccount;
class KivCon;
class UserAccount;

// The accounts of a profile, in order, with the enabled ones counted; the contact-list
// model joins it later.
class KivContactList : public QObject {
    Q_OBJECT

public:
    explicit KivContactList(KivCon *controller, QObject *parent = nullptr);
    ~KivContactList() override;

    KivCon *controller() const { return controller_; }
    const QList<KivAccount *> &accounts() const { return accounts_; }
    QList<KivAccount *> enabledAccounts() const;

    void linkAccount(KivAccount *account);
    void unlinkAccount(KivAccount *account);

signals:
    void accountAdded(KivAccount *account);
    void accountRemoved(KivAccount *account);
    void accountCountChanged();

    // The least the start-up needs of the account list, until the contact list is rebuilt.
public:
    // Creates one account per record, in order, through the controller.
    void loadAccounts(const QList<UserAccount> &accounts);
    KivAccount *createAccount(const UserAccount &account);
    // The given accounts first, in that order; the others keep theirs behind them.
    void setAccountsOrder(const QList<KivAccount *> &accounts);
    QList<UserAccount> accountSettingsList() const;
signals:
    void saveAccounts();

private:
    KivCon *controller_;
    QList<KivAccount *> accounts_;
};
