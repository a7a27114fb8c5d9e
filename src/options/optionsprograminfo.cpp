#include "optionsprograminfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

namespace OptionsProgramInfo {

QString optionsNamespace()
{
    return QStringLiteral("http://kivora.im/options");
}

QString programName()
{
    return QCoreApplication::applicationName();
}

QString programVersion()
{
    return QCoreApplication::applicationVersion();
}

QString resourcesPath()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace OptionsProgramInfo
