#include "programinfo.h"

#include "kivorabuildinfo.h"

namespace {

bool webEngineBuild = false;

} // namespace

namespace ProgramInfo {

QString programName()
{
    return QStringLiteral("Kivora");
}

QString programVersion()
{
    const QString flavour = webEngineBuild ? QStringLiteral(", webengine") : QString();
    return QStringLiteral(KIVORA_VERSION_NUMBER " (" KIVORA_BUILD_DATE ", " KIVORA_SOURCE_REVISION) + flavour
        + QLatin1Char(')');
}

void setWebEngineBuild(bool webEngine)
{
    webEngineBuild = webEngine;
}

bool isWebEngineBuild()
{
    return webEngineBuild;
}

QString applicationId()
{
    return QStringLiteral("org.kivteam.Kiv");
}

// A name peers file our features under, not a link anyone follows.
QString capabilitiesNode()
{
    return QStringLiteral("https://kivora.im");
}

QString optionsNamespace()
{
    return QStringLiteral("http://kivora.im/options");
}

QString desktopFileBaseName()
{
    // The desktop file is named after the program, so each build has its own.
    return webEngineBuild ? QStringLiteral("kivora-web") : QStringLiteral("kivora");
}

} // namespace ProgramInfo
