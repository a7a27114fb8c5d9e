#include "globalshortcutmanager.h"

#include "globalhotkeys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

class GlobalShortcutManager::Trigger : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void triggered();
};

GlobalShortcutManager::GlobalShortcutManager()
    : QObject(QCoreApplication::instance())
{
    QObject::connect(
        GlobalHotKeys::instance(), &GlobalHotKeys::activated, this, &GlobalShortcutManager::hotKeyActivated);
}

GlobalShortcutManager *GlobalShortcutManager::instance()
{
    static QPointer<GlobalShortcutManager> manager;
    if (!manager)
        manager = new GlobalShortcutManager;
    return manager;
}

void GlobalShortcutManager::connect(const QKeySequence &keys, QObject *receiver, const char *slot)
{
    Trigger *trigger = triggers_.value(keys);
    if (!trigger) {
        trigger = new Trigger(this);
        triggers_.insert(keys, trigger);
        GlobalHotKeys::instance()->registerHotKey(keys);
    }
    QObject::connect(trigger, SIGNAL(triggered()), receiver, slot);
}

void GlobalShortcutManager::hotKeyActivated(const QKeySequence &keys)
{
    if (Trigger *trigger = triggers_.value(keys))
        emit trigger->triggered();
}

#include "globalshortcutmanager.moc"
