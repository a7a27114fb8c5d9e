#include "pluginsoptionsdlg.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "optionsdlghost.h"
#include "optionstabplugin.h"
#include "pluginmanager.h"

PluginsOptionsDlg::PluginsOptionsDlg(const QString &shortName, OptionsDlgHost *controller, QWidget *parent)
    : OptionsDlgBase(controller, parent)
{
    PluginManager *plugins = controller ? controller->pluginManager() : nullptr;
    setWindowTitle(
        QStringLiteral("%1: %2").arg(plugins ? plugins->displayNameOf(shortName) : shortName, windowTitle()));
    QIcon icon = plugins ? plugins->pluginIcon(shortName) : QIcon();
    if (icon.isNull())
        icon = IconsetFactory::icon(QStringLiteral("kiv/options")).icon();
    setWindowIcon(icon);
    setPages({ new OptionsTabPlugin(shortName, this) });
    if (controller)
        controller->trackDialog(this);
    openTab(QStringLiteral("general"));
}

PluginsOptionsDlg::~PluginsOptionsDlg()
{
    if (controller())
        controller()->untrackDialog(this);
}
