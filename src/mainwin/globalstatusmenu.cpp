/*
 * Builds a menu of statuses followed by optional shared actions, and reports the user's choice by
 * statusSelected(). The number in an entry's "type" property links the parts: clicks read it to
 * say what was chosen, and statusChanged() compares it to place the check mark. The menu never
 * changes the status itself; the check mark waits for statusChanged() to be called.
 */
#include "globalstatusmenu.h"

#include "actionlist.h"
#include "iconaction.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "statustype.h"

#include <QtGui/QMouseEvent>

namespace {

bool option(const char *name, bool fallback)
{
    return KivOptions::instance()->getOption(QLatin1String(name), fallback).toBool();
}

} // namespace

GlobalStatusMenu::GlobalStatusMenu(QWidget *parent, MetaActionList *actions)
    : QMenu(parent)
    , actions_(actions)
{
    installEventFilter(this);
}

void GlobalStatusMenu::addStatus(int type)
{
    auto *entry = new IconAction(
        statusName(type), statusIconName(type), statusName(type), QKeySequence(), this, QString(), true);
    // Also what the event filter uses to tell status entries from the others.
    entry->setProperty("type", type);
    // The entry is the context: a menu drops every connection of an action it lets go.
    connect(entry, &QAction::triggered, entry, [this, entry](bool checked) {
        // Only statusChanged moves the check mark; a click alone does not.
        entry->setChecked(!checked);
        emit statusSelected(entry->property("type").toInt(), false);
    });

    addAction(entry);
    statusEntries_.append(entry);
}

// An action that is not found only costs its entry: the warning is logged and the rest of the menu
// is still built.
void GlobalStatusMenu::addRegistered(const char *name, const char *warning)
{
    IconAction *action = actions_ ? actions_->actionsForType(2).action(QLatin1String(name)) : nullptr;
    if (!action) {
        qWarning("%s", warning);
        return;
    }
    addAction(action);
}

// Appends without emptying first, so a refill needs clearMenu() before it. With each option at its
// fallback, the statuses come in the order 1, 6, 2, 3, 4, 0.
void GlobalStatusMenu::fill()
{
    addStatus(1);
    if (!option("options.status.show-only-online-offline", false)) {
        if (option("options.ui.menu.status.chat", true))
            addStatus(6);
        addSeparator();
        addStatus(2);
        if (option("options.ui.menu.status.xa", true))
            addStatus(3);
        addStatus(4);
        if (option("options.ui.menu.status.invisible", false)) {
            addSeparator();
            addStatus(5);
        }
        addStatus(0);
    }
    if (option("options.status.show-choose", true))
        addRegistered("choose_status", "GlobalStatusMenu::addChoose(): action choose_status not found!");
    if (option("options.status.show-reconnect", true))
        addRegistered("reconnect_all", "GlobalStatusMenu::addReconnect(): action reconnect_all not found!");
    // New entries start without the mark, so the last known status is applied again.
    statusChanged(current_);
}

void GlobalStatusMenu::clearMenu()
{
    // The menu deletes the entries it owns; the registry's actions stay.
    statusEntries_.clear();
    // Comes after the list is emptied, so that statusEntries_ never holds deleted entries.
    clear();
}

void GlobalStatusMenu::statusChanged(int type)
{
    // Remembered even while the menu is empty, for the next fill().
    current_ = type;
    bool found = false;
    for (IconAction *entry : std::as_const(statusEntries_)) {
        // Only the first entry of the type is checked; with no such entry, all end up unchecked.
        const bool match = !found && entry->property("type").toInt() == type;
        entry->setChecked(match);
        found = found || match;
    }
}

bool GlobalStatusMenu::eventFilter(QObject *watched, QEvent *event)
{
    // A right click on a status asks for the status form instead.
    if (watched == this && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        QAction *entry = mouse->button() == Qt::RightButton ? actionAt(mouse->position().toPoint()) : nullptr;
        if (entry && entry->property("type").isValid()) {
            emit statusSelected(entry->property("type").toInt(), true);
            // Swallows the release, so the right click does not also trigger the entry and send a
            // second statusSelected().
            return true;
        }
    }
    return QMenu::eventFilter(watched, event);
}
