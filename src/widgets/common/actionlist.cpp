/*
 * Keeps named groups of actions and finds them by name or by type bits. An action that is added
 * goes through Private::watch, which files it by name and subscribes to its destruction; from then
 * on actionDestroyed keeps the name order, the lookup table and the reverse table in step.
 * MetaActionList owns its lists and can merge those matching a mask into a list that owns nothing.
 */
#include "actionlist.h"

#include "iconaction.h"

#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class ActionList::Private : public QObject {
    Q_OBJECT

public:
    // An action may be watched under several names, or twice under one; the unique connection
    // still brings a single call to actionDestroyed, which handles all its names. A second action
    // under a taken name replaces the first in the lookup table.
    void watch(ActionList *owner, const QString &actionName, IconAction *action)
    {
        action->setObjectName(actionName);
        actions.insert(actionName, action);
        // The name an action was added under is remembered here: its object name may
        // change when another list takes it under another name.
        watchedNames.insert(action, actionName);
        connect(action, &QObject::destroyed, this, &Private::actionDestroyed, Qt::UniqueConnection);
        emit owner->actionAdded(action);
    }

public slots:
    void actionDestroyed(QObject *object)
    {
        // The names are copied out before their entries go, since the loop still needs them. There
        // is one entry per addition, so a name added twice for this action also leaves the order
        // twice.
        const QStringList names = watchedNames.values(object);
        watchedNames.remove(object);
        for (const QString &actionName : names) {
            order.removeOne(actionName);
            // Another action added later under the same name stays. The guard is
            // already null while the object announces its end.
            const auto it = actions.constFind(actionName);
            if (it != actions.constEnd() && (it.value().isNull() || it.value() == object))
                actions.erase(it);
        }
    }

public:
    QString name;
    // Compared whole by MetaActionList::actionList, but read as a set of bits by actionLists.
    int id = 0;
    QStringList order;
    QHash<QString, QPointer<IconAction>> actions;
    // Keyed by QObject because the destroyed signal delivers only that; the pointer serves as a
    // key and is not dereferenced.
    QMultiHash<QObject *, QString> watchedNames;
    bool ownsActions = false;
};

ActionList::ActionList(const QString &name, int id, bool ownsActions)
    : d(new Private)
{
    d->name = name;
    d->id = id;
    d->ownsActions = ownsActions;
}

ActionList::ActionList(const ActionList &other)
    : QObject()
    , d(new Private)
{
    // ownsActions keeps its default of false. The connections are made anew below, since those of
    // the other list lead to its own Private.
    d->name = other.d->name;
    d->id = other.d->id;
    d->order = other.d->order;
    d->actions = other.d->actions;
    d->watchedNames = other.d->watchedNames;
    for (auto it = d->actions.cbegin(); it != d->actions.cend(); ++it) {
        if (it.value())
            connect(it.value(), &QObject::destroyed, d, &Private::actionDestroyed, Qt::UniqueConnection);
    }
}

ActionList::~ActionList()
{
    // Owned actions go while d can still receive their destroyed signals; deleting d afterwards
    // cuts the connections to actions that live on.
    if (d->ownsActions)
        clearActions();
    delete d;
}

QString ActionList::name() const
{
    return d->name;
}

int ActionList::id() const
{
    return d->id;
}

QStringList ActionList::actionNames() const
{
    return d->order;
}

IconAction *ActionList::action(const QString &name) const
{
    // A placeholder and an unknown name both give null.
    return d->actions.value(name);
}

void ActionList::addAction(const QString &name, IconAction *action)
{
    d->order.append(name);
    if (action)
        d->watch(this, name, action);
}

void ActionList::addCopiesOf(const ActionList &source, QObject *owner)
{
    for (const QString &name : source.actionNames()) {
        IconAction *original = source.action(name);
        // Placeholders, and actions that yield no copy, are left out, so fewer names may arrive
        // than the source has.
        IconAction *copy = original ? original->copy() : nullptr;
        if (!copy)
            continue;
        copy->setParent(owner);
        connect(original, &QObject::destroyed, copy, &QObject::deleteLater);
        addAction(name, copy);
    }
}

IconAction *ActionList::cloneActionInto(const QString &name, QWidget *widget) const
{
    IconAction *source = action(name);
    IconAction *copy = source ? source->copy() : nullptr;
    if (!copy)
        return nullptr;
    // Reparenting alone would leave the copy listed among the actions of its former widget.
    if (auto *previous = qobject_cast<QWidget *>(copy->parent()))
        previous->removeAction(copy);
    copy->setParent(widget);
    if (widget)
        widget->addAction(copy);
    connect(source, &QObject::destroyed, copy, &QObject::deleteLater);
    return copy;
}

void ActionList::clearActions()
{
    if (d->ownsActions) {
        // Each deletion comes back through actionDestroyed, so a snapshot is deleted.
        const QList<QPointer<IconAction>> owned = d->actions.values();
        // An action filed under two names is deleted once: its second guard has turned null by
        // then, and deleting null does nothing.
        for (const QPointer<IconAction> &action : owned)
            delete action.data();
    }
    d->actions.clear();
}

class MetaActionList::Private {
public:
    QList<ActionList *> lists;
};

MetaActionList::MetaActionList()
    : d(new Private)
{
}

MetaActionList::~MetaActionList()
{
    while (!d->lists.isEmpty())
        delete d->lists.takeFirst();
    delete d;
}

void MetaActionList::addList(ActionList *list)
{
    if (list)
        d->lists.append(list);
}

ActionList *MetaActionList::actionList(const QString &name, int id) const
{
    for (ActionList *list : std::as_const(d->lists)) {
        if (list->id() == id && list->name() == name)
            return list;
    }
    return nullptr;
}

QList<ActionList *> MetaActionList::actionLists(int mask) const
{
    QList<ActionList *> found;
    for (int bit = 0; bit < 32; ++bit) {
        // Unsigned arithmetic keeps bit 31 usable. With mask 5 and lists of ids 4, 1 and 5 in that
        // order, bit 0 finds 1 and 5, bit 2 finds 4 and 5, and the result is 1, 5, 4, 5.
        const quint32 flag = quint32(1) << bit;
        if (!(quint32(mask) & flag))
            continue;
        for (ActionList *list : std::as_const(d->lists)) {
            if (quint32(list->id()) & flag)
                found.append(list);
        }
    }
    return found;
}

ActionList MetaActionList::actionsForType(int mask) const
{
    // A name met several times is repeated in the merged order, while its lookup gives the last
    // action added.
    ActionList combined(QString(), 0, false);
    for (const ActionList *list : actionLists(mask)) {
        for (const QString &name : list->actionNames())
            combined.addAction(name, list->action(name));
    }
    return combined;
}

void MetaActionList::clear()
{
    // The lists themselves stay registered and can still be found.
    for (ActionList *list : std::as_const(d->lists))
        list->clearActions();
}

#include "actionlist.moc"
