#include "optionstabaccounts.h"

#include "accountmanagedlg.h"
#include "optionsdlghost.h"

OptionsTabAccounts::OptionsTabAccounts(QObject *parent)
    : MetaOptionsTab(
        parent, "accounts", QByteArray(), tr("Accounts"), tr("Manage accounts"), QStringLiteral("kiv/account"))
{
}

void OptionsTabAccounts::setData(OptionsDlgHost *controller, QWidget *)
{
    controller_ = controller;
}

QWidget *OptionsTabAccounts::widget()
{
    if (manager_ || !controller_ || !controller_->contactList())
        return nullptr;
    manager_ = new AccountManageDlg(controller_->contactList());
    return manager_;
}
