/*
 * Gives an account's parts shared access to prompts, windows, hooks and message boxes, and decides
 * when popups stay quiet. The services come from the environment read from the contact list at
 * construction; without one, the lookups return null and showMessage() shows nothing.
 */
#include "accountstate.h"

#include "accountenvironment.h"
#include "alertmanager.h"
#include "dialogprompts.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"

AccountState::AccountState(KivAccount *account, KivContactList *contactList)
    : account(account)
    , contactList(contactList)
    , environment(contactList ? contactList->environment() : nullptr)
{
}

AccountPrompts *AccountState::promptsInUse() const
{
    // Prompts installed by the owner win; the shared dialogs step in when there are none.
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
    // The name matters only when several accounts could be meant: with two enabled, one named Work
    // puts "Work: " before its titles.
    if (contactList->enabledAccounts().size() > 1)
        return KivAccount::tr("%1: ").arg(settings.name);
    return QString();
}

void AccountState::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text) const
{
    if (AlertManager *alerts = environment ? environment->alertManager() : nullptr)
        alerts->showMessageBox(50, icon, messagePrefix() + title, text);
}

bool AccountState::statusSuppressesPopups() const
{
    if (!lastManualStatus.isAvailable())
        return false;
    const auto option = [](const char *key, bool fallback) {
        return KivOptions::instance()->getOption(QLatin1String(key), fallback).toBool();
    };
    // Do-not-disturb silences popups unless the option turns that off; away and extended away
    // silence them only when it is turned on.
    const int type = lastManualStatus.type();
    if (type == XMPP::Status::DND)
        return option("options.ui.notifications.passive-popups.suppress-while-dnd", true);
    if (type == XMPP::Status::Away || type == XMPP::Status::XA)
        return option("options.ui.notifications.passive-popups.suppress-while-away", false);
    return false;
}
