// A plug-in's options: its own under its short name, the program's, and the settings pages
// it adds to the options dialog.

#include "pluginoptionsaccess.h"

#include "kivoptions.h"
#include "pluginhost.h"
#include "pluginmanager.h"

PluginOptionsAccess::PluginOptionsAccess(PluginManager *manager, const PluginHost *owner)
    : manager_(manager)
    , owner_(owner)
{
}

void PluginOptionsAccess::forgetPages()
{
    // The loop walks a copy, so a page that comes back through removeOptionsPage() during a
    // removal cannot disturb the iteration.
    const QList<OAH_PluginOptionsTab *> pages = optionsPages_;
    for (OAH_PluginOptionsTab *page : pages)
        manager_->removePluginOptionsPage(page);
    optionsPages_.clear();
}

void PluginOptionsAccess::writePluginOption(const QString &name, const QVariant &value)
{
    // The short name keeps plug-ins' options apart: with short name "chess" and option "level" the
    // key is "plugins.options.chess.level". readPluginOption() builds the same key, so the two
    // must change together or stored values are no longer found.
    manager_->options()->setOption(
        QLatin1String("plugins.options.") + owner_->shortName() + QLatin1Char('.') + name, value);
}

QVariant PluginOptionsAccess::readPluginOption(const QString &name, const QVariant &defaultValue)
{
    return manager_->options()->getOption(
        QLatin1String("plugins.options.") + owner_->shortName() + QLatin1Char('.') + name, defaultValue);
}

void PluginOptionsAccess::writeGlobalOption(const QString &option, const QVariant &value)
{
    // The name goes through as given, without the plug-in prefix.
    manager_->options()->setOption(option, value);
}

QVariant PluginOptionsAccess::readGlobalOption(const QString &option)
{
    return manager_->options()->getOption(option);
}

void PluginOptionsAccess::addOptionsPage(OAH_PluginOptionsTab *page)
{
    // Listed here as well as with the manager, so that forgetPages() can withdraw whatever the
    // plug-in left behind.
    optionsPages_.append(page);
    manager_->addPluginOptionsPage(page);
}

void PluginOptionsAccess::removeOptionsPage(OAH_PluginOptionsTab *page)
{
    // A page that is not in the list changes nothing here, but the manager is still asked to
    // remove it.
    optionsPages_.removeOne(page);
    manager_->removePluginOptionsPage(page);
}
