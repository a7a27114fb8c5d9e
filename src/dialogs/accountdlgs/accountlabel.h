#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

class KivAccount;
class KivContactList;

// The name of one account, optionally with its address, kept current.
class AccountLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool showJid READ showJid WRITE setShowJid)

public:
    explicit AccountLabel(QWidget *parent = nullptr);

    void setAccount(KivAccount *account);
    bool showJid() const { return withJid; }
    void setShowJid(bool show);

public slots:
    void updateName();

private:
    QPointer<KivAccount> account;
    bool withJid = true;
};

// The enabled accounts (or only the available ones) to choose from.
class AccountsComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit AccountsComboBox(QWidget *parent = nullptr);

    void setContactList(KivContactList *contactList);
    void setAccount(KivAccount *account);
    void setOnlineOnly(bool onlineOnly);
    KivAccount *account() const { return current; }
    QList<KivAccount *> accountList() const;

signals:
    void activated(KivAccount *account);

public slots:
    void updateAccounts();
    void changeAccount();

private:
    QPointer<KivContactList> contactList;
    KivAccount *current = nullptr;
    bool onlineOnly = false;
};
