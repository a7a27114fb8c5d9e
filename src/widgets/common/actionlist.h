#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class IconAction;
class QWidget;

// One named group of actions that windows take their menus and toolbars from, tagged
// with a type bit. Names keep their insertion order; a name without an action is a
// placeholder. The list follows its actions: one that is destroyed drops out.
class ActionList : public QObject {
    Q_OBJECT

public:
    ActionList(const QString &name, int id, bool ownsActions = true);
    // A new list with the same content; it follows the actions' destruction on its own
    // and never deletes them, so neither copy can dangle or double-delete.
    ActionList(const ActionList &other);
    ~ActionList() override;

    QString name() const;
    int id() const;
    QStringList actionNames() const;
    IconAction *action(const QString &name) const;
    void addAction(const QString &name, IconAction *action);
    // A copy of the named action living in the widget; it goes when the source goes.
    IconAction *cloneActionInto(const QString &name, QWidget *widget) const;
    // Adds a copy of each of the source's actions, owned by owner; each copy goes when its
    // source goes.
    void addCopiesOf(const ActionList &source, QObject *owner);

signals:
    void actionAdded(IconAction *action);

private:
    friend class MetaActionList;
    void clearActions();

    class Private;
    Private *d;
};

// Every group of actions, asked for by name or by a mask of type bits.
class MetaActionList : public QObject {
    Q_OBJECT

public:
    MetaActionList();
    ~MetaActionList() override;

    // Takes ownership; null is ignored.
    void addList(ActionList *list);
    ActionList *actionList(const QString &name, int id) const;
    // Lowest bit first; a list sharing several bits with the mask comes once per bit.
    QList<ActionList *> actionLists(int mask) const;
    ActionList actionsForType(int mask) const;
    // Empties every list's actions, deleting those of lists that own theirs.
    void clear();

private:
    class Private;
    Private *d;
};
