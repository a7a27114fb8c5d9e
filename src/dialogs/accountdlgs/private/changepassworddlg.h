#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class BusyWidget;
class KivAccount;
class PasswordStore;
class QDialogButtonBox;
class QLineEdit;

// Changes a connected account's password on its server, then in its settings, the
// keychain and an open settings dialog.
class ChangePasswordDlg : public QDialog {
    Q_OBJECT

public:
    ChangePasswordDlg(KivAccount *account, QWidget *parent);
    ~ChangePasswordDlg() override;

    void setWidgetsEnabled(bool enabled);
    void done(int result) override;

    QLineEdit *le_pwcur, *le_pwnew, *le_pwver;
    BusyWidget *busy;
    QDialogButtonBox *buttonBox;

public slots:
    void apply();
    void finished();
    void disc();

private:
    void checkCurrent(const QString &stored);
    void send();

    QPointer<KivAccount> account;
    PasswordStore *keychain = nullptr;
};
