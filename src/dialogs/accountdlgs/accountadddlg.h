#pragma once

#include <QtWidgets/QDialog>

class AccountEnvironment;
class KivAccount;
class KivContactList;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Starts a new account: a name for it, and whether to register it on a server first.
class AccountAddDlg : public QDialog {
    Q_OBJECT

public:
    AccountAddDlg(KivContactList *contactList, QWidget *parent = nullptr);
    ~AccountAddDlg() override;

    QString uniqueAccountName(const QString &name) const;

    QLabel *lb_name;
    QLineEdit *le_name;
    QCheckBox *ck_reg;
    QPushButton *pb_close, *pb_add;

signals:
    // The account that add() created, once it exists.
    void accountCreated(KivAccount *account);

public slots:
    void setAddButton(const QString &text);
    void add();

private:
    KivContactList *contactList;
    AccountEnvironment *environment = nullptr;
};
