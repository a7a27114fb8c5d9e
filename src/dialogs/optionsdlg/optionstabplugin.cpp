#include "optionstabplugin.h"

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
    return PluginManager::instance()->pluginOptionsWidget(shortName_);
}

void OptionsTabPlugin::applyOptions()
{
    PluginManager::instance()->savePluginOptionsPage(shortName_);
}

void OptionsTabPlugin::restoreOptions()
{
    PluginManager::instance()->loadPluginOptionsPage(shortName_);
}
