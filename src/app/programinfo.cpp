/*
 * Gives the program's name, version text and application id, all fixed at compile time.
 */
#include "programinfo.h"

#include "kivorabuildinfo.h"

namespace ProgramInfo {

QString programName()
{
    return QStringLiteral("Kivora");
}

QString programVersion()
{
#ifdef KIVORA_WEB_ENGINE
    const QString flavour = QStringLiteral(", webengine");
#else
    const QString flavour;
#endif
    // The three macros must be string literals, because the compiler joins them with the text
    // between.
    return QStringLiteral(KIVORA_VERSION_NUMBER " (" KIVORA_BUILD_DATE ", " KIVORA_SOURCE_REVISION) + flavour
        + QLatin1Char(')');
}

QString applicationId()
{
    return QStringLiteral("org.kivteam.Kiv");
}

} // namespace ProgramInfo
