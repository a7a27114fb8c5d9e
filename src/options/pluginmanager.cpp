#include "pluginmanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace {

QPointer<PluginManager> &managerInstance()
{
    static QPointer<PluginManager> manager;
    return manager;
}

} // namespace

PluginManager::PluginManager()
    : QObject(QCoreApplication::instance())
{
}

PluginManager *PluginManager::instance()
{
    QPointer<PluginManager> &manager = managerInstance();
    if (!manager)
        manager = new PluginManager;
    return manager;
}

QStringList PluginManager::knownPlugins() const
{
    return known_;
}

void PluginManager::setKnownPlugins(const QStringList &shortNames)
{
    known_ = shortNames;
    known_.sort();
    known_.removeDuplicates();
}
