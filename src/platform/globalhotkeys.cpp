#include "globalhotkeys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

GlobalHotKeys::GlobalHotKeys()
    : QObject(QCoreApplication::instance())
{
}

GlobalHotKeys *GlobalHotKeys::instance()
{
    static QPointer<GlobalHotKeys> hotKeys;
    if (!hotKeys)
        hotKeys = new GlobalHotKeys;
    return hotKeys;
}

bool GlobalHotKeys::registerHotKey(const QKeySequence &keys)
{
    if (keys.isEmpty() || registered_.contains(keys))
        return false;
    registered_.append(keys);
    return true;
}

void GlobalHotKeys::unregisterHotKey(const QKeySequence &keys)
{
    registered_.removeAll(keys);
}

QList<QKeySequence> GlobalHotKeys::registeredHotKeys() const
{
    return registered_;
}

void GlobalHotKeys::activate(const QKeySequence &keys)
{
    if (registered_.contains(keys))
        emit activated(keys);
}
