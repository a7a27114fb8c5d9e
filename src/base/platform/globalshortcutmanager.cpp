/*
 * Binds slots to desktop-wide key sequences through one KeyTrigger per sequence, shared by its
 * receivers. The trigger registers its keys when connect creates it and unregisters them when it
 * is deleted, which disconnect does once no receiver is left. Each trigger hears every activation
 * and passes on only its own sequence.
 */
#include "globalshortcutmanager.h"

#include "globalhotkeys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>

GlobalShortcutManager::KeyTrigger::KeyTrigger(const QKeySequence &keys, GlobalHotKeys *hotKeys)
    : keys_(keys)
    , hotKeys_(hotKeys)
{
    QObject::connect(hotKeys_, &GlobalHotKeys::activated, this, &KeyTrigger::hotKeyActivated);
    hotKeys_->registerHotKey(keys_);
}

GlobalShortcutManager::KeyTrigger::~KeyTrigger()
{
    // At shut-down the hot keys may have gone first, taking their grabs with them.
    if (hotKeys_)
        hotKeys_->unregisterHotKey(keys_);
}

bool GlobalShortcutManager::KeyTrigger::hasReceivers() const
{
    // QObject keeps isSignalConnected protected, so the trigger has to answer for itself.
    return isSignalConnected(QMetaMethod::fromSignal(&KeyTrigger::triggered));
}

void GlobalShortcutManager::KeyTrigger::hotKeyActivated(const QKeySequence &keys)
{
    if (keys == keys_)
        emit triggered();
}

GlobalShortcutManager::GlobalShortcutManager()
    : QObject(QCoreApplication::instance())
    , hotKeys_(new GlobalHotKeys(this))
{
}

GlobalShortcutManager::~GlobalShortcutManager()
{
    // The hot keys are a child object, deleted later by the base destructor, so the triggers can
    // still unregister here.
    clear();
}

GlobalShortcutManager *GlobalShortcutManager::instance()
{
    // The application object owns the manager; after it has deleted it, this pointer reads null
    // and a further call makes a new one.
    static QPointer<GlobalShortcutManager> manager;
    if (!manager)
        manager = new GlobalShortcutManager;
    return manager;
}

void GlobalShortcutManager::connect(const QKeySequence &keys, QObject *receiver, const char *slot)
{
    KeyTrigger *trigger = triggers_.value(keys);
    if (!trigger) {
        trigger = new KeyTrigger(keys, hotKeys_);
        triggers_.insert(keys, trigger);
    }
    // Binding again what is bound already changes nothing: whoever binds on every
    // re-application of the shortcuts is called once per press.
    QObject::connect(trigger, SIGNAL(triggered()), receiver, slot, Qt::UniqueConnection);
}

void GlobalShortcutManager::disconnect(const QKeySequence &keys, QObject *receiver, const char *slot)
{
    KeyTrigger *trigger = triggers_.value(keys);
    if (!trigger)
        return;
    QObject::disconnect(trigger, SIGNAL(triggered()), receiver, slot);
    if (!trigger->hasReceivers()) {
        triggers_.remove(keys);
        delete trigger;
    }
}

void GlobalShortcutManager::clear()
{
    // The map is emptied before the triggers are deleted, so it never holds a dangling pointer.
    const QMap<QKeySequence, KeyTrigger *> triggers = std::exchange(triggers_, {});
    qDeleteAll(triggers);
}
