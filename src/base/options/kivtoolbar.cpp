#include "kivtoolbar.h"

#include "optionstree.h"
#include "toolbarsettings.h"

void KivToolBar::saveToolbarSettings(OptionsTree *options, const ToolbarSettings &toolbar)
{
    const QString entry = options->mapPut(QStringLiteral("options.ui.contactlist.toolbars"), toolbar.id);
    options->setOption(entry + QLatin1String(".name"), toolbar.name);
    options->setOption(entry + QLatin1String(".visible"), toolbar.visible);
    options->setOption(entry + QLatin1String(".locked"), toolbar.locked);
    options->setOption(entry + QLatin1String(".actions"), toolbar.actions);
    options->setOption(entry + QLatin1String(".dock.position"), toolbar.dockPosition);
    options->setOption(entry + QLatin1String(".dock.nl"), toolbar.newLine);
}
