#include "accountstate.h"

#include "accountenvironment.h"
#include "alertmanager.h"
#include "dialogprompts.h"
#include "kivaccount.h"
#include "kivcontactlist.h"

AccountState::AccountState(KivAccount *account, KivContactList *contactList)
    : account(account)
    , contactList(contactList)
    , environment(contactList ? contactList->environment() : nullptr)
{
}

AccountPrompts *AccountState::promptsInUse() const
{
    return prompts ? prompts : DialogPrompts::fallback();
}

AccountPluginHooks *AccountState::hooks() const
{
    return environment ? environment->pluginHooks() : nullptr;
}

AccountWindows *AccountState::windows() const
{
    return environment ? environment->windows() : nullptr;
}

ContactUpdatesManager *AccountState::contactUpdates() const
{
    return environment ? environment->contactUpdatesManager() : nullptr;
}

QString AccountState::messagePrefix() const
{
    if (contactList->enabledAccounts().size() > 1)
        return KivAccount::tr("%1: ").arg(settings.name);
    return QString();
}

void AccountState::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text) const
{
    if (AlertManager *alerts = environment ? environment->alertManager() : nullptr)
        alerts->showMessageBox(50, icon, messagePrefix() + title, text);
}
