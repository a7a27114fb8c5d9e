/*
 * Builds the status menu of one account on top of the entries the base class provides. After the
 * base part, fill() shows the account's present status and appends the checkable entry for global
 * actions. The account is held through a guarded pointer, so the menu may outlive it and then
 * leaves out the steps that need it. A status chosen in the dialog goes straight to the account,
 * while a reconnect is only announced by a signal.
 */
#include "accountstatusmenu.h"

#include "iconaction.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "statussetdlg.h"
#include "statustype.h"
#include "useraccount.h"

AccountStatusMenu::AccountStatusMenu(QWidget *parent, StatusHost *host, KivAccount *account)
    : StatusMenu(parent, host)
    , account_(account)
{
}

void AccountStatusMenu::fill()
{
    StatusMenu::fill();
    if (!account_)
        return;
    statusChanged(account_->status());
    addSeparator();
    auto *ignore = new IconAction(tr("Ignore global actions"), QStringLiteral("kiv/ignore_global_actions"),
        tr("Ignore global actions"), QKeySequence(), this, QString(), true);
    ignore->setToolTip(tr("Ignore all global actions for this account. For example, autostatus, mood, activity etc."));
    // Setting the check mark does not emit triggered(), so loading the stored value does not call
    // back into the account.
    ignore->setChecked(account_->storedSettings().ignoreGlobalActions);
    connect(ignore, &QAction::triggered, account_.data(), &KivAccount::actionSetBlock);
}

void AccountStatusMenu::addChoose()
{
    auto *choose = new IconAction(tr("Choose status..."), QStringLiteral("kiv/action_direct_presence"), tr("Choose..."),
        QKeySequence(), this, QString());
    connect(choose, &QAction::triggered, this, &AccountStatusMenu::chooseStatusActivated);
}

void AccountStatusMenu::addReconnect()
{
    auto *reconnect = new IconAction(
        tr("Reconnect"), QStringLiteral("kiv/reload"), tr("Reconnect"), QKeySequence(), this, QString());
    connect(reconnect, &QAction::triggered, this, &AccountStatusMenu::reconnectActivated);
}

void AccountStatusMenu::chooseStatusActivated()
{
    if (!account_)
        return;
    const QString last = KivOptions::instance()->getOption(QStringLiteral("options.status.last-status")).toString();
    // show() returns at once; the chosen status arrives later through set().
    auto *dialog = new StatusSetDlg(account_, lastUsedStatus(XMPP::Status::typeFromString(last)), hasLastPriority());
    connect(dialog, &StatusSetDlg::set, account_.data(), &KivAccount::setStatus);
    dialog->show();
}
