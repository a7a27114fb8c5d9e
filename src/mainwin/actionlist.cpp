/*
 * Keeps named actions in ordered lists, and a set of such lists that can be searched or merged.
 * Entries hold guarded pointers, and a list watches each action's destruction to drop its entry.
 */
#include "actionlist.h"

#include "iconaction.h"

ActionList::ActionList(const QString &title, int type, bool autoDelete)
    : title_(title)
    , type_(type)
    , autoDelete_(autoDelete)
{
}

ActionList::~ActionList()
{
    if (autoDelete_) {
        // Deleting an action calls actionDestroyed(), which removes entries from actions_, so the
        // loop walks a copy.
        const auto entries = actions_;
        for (const auto &entry : entries)
            delete entry.second.data();
    }
}

QStringList ActionList::actions() const
{
    QStringList names;
    for (const auto &entry : actions_)
        names << entry.first;
    return names;
}

IconAction *ActionList::action(const QString &name) const
{
    for (const auto &entry : actions_) {
        if (entry.first == name)
            return entry.second;
    }
    return nullptr;
}

void ActionList::addAction(const QString &name, IconAction *action)
{
    if (action) {
        action->setObjectName(name);
        connect(action, &QObject::destroyed, this, &ActionList::actionDestroyed);
    }
    actions_.append({ name, action });
}

void ActionList::actionDestroyed(QObject *object)
{
    // Runs backwards so that a removal does not shift entries still to be checked. Entries without
    // an action go too.
    for (int i = actions_.size() - 1; i >= 0; --i) {
        if (!actions_[i].second || actions_[i].second == object)
            actions_.removeAt(i);
    }
}

// Lets go of the actions without deleting them, whatever autoDelete_ says, and stops listening for
// their destruction.
void ActionList::clear()
{
    for (const auto &entry : actions_) {
        if (entry.second)
            disconnect(entry.second, nullptr, this, nullptr);
    }
    actions_.clear();
}

MetaActionList::MetaActionList() = default;

MetaActionList::~MetaActionList()
{
    qDeleteAll(lists_);
}

QList<ActionList *> MetaActionList::actionLists(int typeMask) const
{
    QList<ActionList *> found;
    for (ActionList *list : lists_) {
        // One shared bit is enough: mask 6 selects lists of type 2 and 4, but not 1.
        if (list->type() & typeMask)
            found << list;
    }
    return found;
}

ActionList *MetaActionList::actionsForType(int typeMask) const
{
    // Without auto-delete, because the actions still belong to the source lists and must survive
    // the merged one.
    auto *merged = new ActionList(QString(), typeMask, false);
    for (ActionList *list : actionLists(typeMask)) {
        for (const QString &name : list->actions()) {
            IconAction *action = list->action(name);
            merged->addAction(name, action);
        }
    }
    return merged;
}

ActionList *MetaActionList::actionList(const QString &title, int type) const
{
    for (ActionList *list : lists_) {
        if (list->title() == title && (list->type() & type))
            return list;
    }
    return nullptr;
}

// Takes ownership: the destructor deletes each entry, so a list must be added only once.
void MetaActionList::addList(ActionList *list)
{
    if (list)
        lists_.append(list);
}

// Empties the lists but keeps them registered.
void MetaActionList::clear()
{
    for (ActionList *list : lists_)
        list->clear();
}
