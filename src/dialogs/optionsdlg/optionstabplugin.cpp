/*
 * Forwards the options page of one plug-in to the plug-in manager, which supplies, saves and loads
 * it under the plug-in's short name. Without a host or manager, widget() returns null and the
 * other two methods do nothing.
 */
#include "optionstabplugin.h"

#include "optionsdlghost.h"
#include "pluginmanager.h"

OptionsTabPlugin::OptionsTabPlugin(const QString &shortName, QObject *parent)
    : OptionsTab(
        parent, "general", QByteArray(), tr("General"), tr("General plugin options"), QStringLiteral("kiv/options"))
    , shortName_(shortName)
{
}

QWidget *OptionsTabPlugin::widget()
{
    // The manager replaces the widget it handed out before.
    PluginManager *plugins = host() ? host()->pluginManager() : nullptr;
    return plugins ? plugins->pluginOptionsWidget(shortName_) : nullptr;
}

void OptionsTabPlugin::applyOptions()
{
    if (PluginManager *plugins = host() ? host()->pluginManager() : nullptr)
        plugins->savePluginOptionsPage(shortName_);
}

void OptionsTabPlugin::restoreOptions()
{
    if (PluginManager *plugins = host() ? host()->pluginManager() : nullptr)
        plugins->loadPluginOptionsPage(shortName_);
}
