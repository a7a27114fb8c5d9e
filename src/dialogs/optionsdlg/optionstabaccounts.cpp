/*
 * Offers the account manager as a page and switches it between single and multi-account mode when
 * the option for that changes.
 */
#include "optionstabaccounts.h"

#include "accountmanagedlg.h"
#include "kivoptions.h"
#include "optionsdlghost.h"

namespace {

const QString singleAccountOption = QStringLiteral("options.ui.account.single");

bool multiAccountMode()
{
    return !KivOptions::instance()->getOption(singleAccountOption, false).toBool();
}

} // namespace

OptionsTabAccounts::OptionsTabAccounts(QObject *parent)
    : MetaOptionsTab(
        parent, "accounts", QByteArray(), tr("Accounts"), tr("Manage accounts"), QStringLiteral("kiv/account"))
{
}

QWidget *OptionsTabAccounts::widget()
{
    // Without a host or contact list nothing is built and manager_ stays unset, so a later call
    // can still succeed.
    if (manager_ || !host() || !host()->contactList())
        return nullptr;
    manager_ = new AccountManageDlg(host()->contactList());
    manager_->setMultiAccountMode(multiAccountMode());
    connect(options(), &OptionsTree::optionChanged, this, [this](const QString &option) {
        if (option == singleAccountOption && manager_)
            manager_->setMultiAccountMode(multiAccountMode());
    });
    return manager_;
}
