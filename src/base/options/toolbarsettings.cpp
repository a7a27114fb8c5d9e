#include "toolbarsettings.h"

#include <QtCore/QUuid>

ToolbarSettings::ToolbarSettings()
    : id(QUuid::createUuid().toString(QUuid::WithBraces))
{
}
