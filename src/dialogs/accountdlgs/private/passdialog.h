#pragma once

#include <QtWidgets/QDialog>

namespace Ui {
class PasswordDialog;
}

// Asks for the password of one account, with the choice to keep it.
class PassDialog : public QDialog {
    Q_OBJECT

public:
    explicit PassDialog(const QString &jid, QWidget *parent = nullptr);
    ~PassDialog() override;

    QString password() const;
    bool isSavePasswordChecked() const;
    void setSavePasswordChecked(bool checked);

private:
    Ui::PasswordDialog *ui;
};
