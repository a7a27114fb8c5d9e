#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class IconAction;

// An ordered, titled list of named actions of one kind. The list refers to its actions;
// whether it deletes them is its owner's choice.
class ActionList : public QObject {
    Q_OBJECT

public:
    ActionList(const QString &title, int type, bool autoDelete = true);
    ~ActionList() override;

    QString title() const { return title_; }
    int type() const { return type_; }
    QStringList actions() const;
    IconAction *action(const QString &name) const;
    void addAction(const QString &name, IconAction *action);
    void setAutoDelete(bool autoDelete) { autoDelete_ = autoDelete; }
    void clear();

private:
    void actionDestroyed(QObject *object);

    QString title_;
    int type_;
    bool autoDelete_;
    QList<QPair<QString, QPointer<IconAction>>> actions_;
};

// A set of action lists looked up by type mask or by title.
class MetaActionList : public QObject {
    Q_OBJECT

public:
    MetaActionList();
    ~MetaActionList() override;

    QList<ActionList *> actionLists(int typeMask) const;
    // A new list of the actions of every list sharing a bit with the mask; the caller owns it.
    ActionList *actionsForType(int typeMask) const;
    ActionList *actionList(const QString &title, int type) const;
    void addList(ActionList *list);
    void clear();

private:
    QList<ActionList *> lists_;
};
