#include "passdialog.h"

#include "ui_passdialog.h"

PassDialog::PassDialog(const QString &jid, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PasswordDialog)
{
    ui->setupUi(this);
    // The address is the server's word as much as ours: shown as plain text.
    ui->labelAcc->setText(ui->labelAcc->text().arg(jid));
    ui->le_password->setFocus();
}

PassDialog::~PassDialog()
{
    delete ui;
}

QString PassDialog::password() const
{
    return ui->le_password->text();
}

bool PassDialog::isSavePasswordChecked() const
{
    return ui->cb_savePassword->isChecked();
}

void PassDialog::setSavePasswordChecked(bool checked)
{
    ui->cb_savePassword->setChecked(checked);
}
