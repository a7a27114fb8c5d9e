/*
 * Adapts the base status menu so that clicking an entry does not by itself move the check mark:
 * fill() hooks the entries to a handler that undoes the toggle, then marks the host's current
 * status. The choose and reconnect entries are borrowed by name from the shared action list.
 */
#include "globalstatusmenu.h"

#include "actionlist.h"
#include "iconaction.h"
#include "statushost.h"

GlobalStatusMenu::GlobalStatusMenu(QWidget *parent, StatusHost *host, MetaActionList *actions)
    : StatusMenu(parent, host)
    , actions_(actions)
{
}

void GlobalStatusMenu::fill()
{
    StatusMenu::fill();
    for (const QList<IconAction *> *entries : { &statusEntries(), &presetEntries() }) {
        for (IconAction *entry : *entries)
            connect(entry, &QAction::triggered, this, &GlobalStatusMenu::preventStateChange);
    }
    StatusHost *status = host();
    const int type = status ? status->currentStatusType() : int(XMPP::Status::Offline);
    statusChanged(XMPP::Status(XMPP::Status::Type(type), status ? status->currentStatusMessage() : QString()));
}

void GlobalStatusMenu::preventStateChange(bool checked)
{
    // The action has already toggled when triggered() arrives: an unchecked entry comes with true
    // and is put back to false.
    if (auto *entry = qobject_cast<QAction *>(sender()))
        entry->setChecked(!checked);
}

void GlobalStatusMenu::addRegistered(const char *name, const char *warning)
{
    IconAction *action = actions_ ? actions_->actionsForType(2).action(QLatin1String(name)) : nullptr;
    if (!action) {
        qWarning("%s", warning);
        return;
    }
    addAction(action);
}

void GlobalStatusMenu::addChoose()
{
    addRegistered("choose_status", "GlobalStatusMenu::addChoose(): action choose_status not found!");
}

void GlobalStatusMenu::addReconnect()
{
    addRegistered("reconnect_all", "GlobalStatusMenu::addReconnect(): action reconnect_all not found!");
}
