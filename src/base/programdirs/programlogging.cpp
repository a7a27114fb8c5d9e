#include "programlogging.h"

#include <QtCore/QLoggingCategory>

QString ProgramLogging::quietRules()
{
    return QStringLiteral("*.debug=false\n*.info=false");
}

// Qt's own categories stay at their defaults: they would bury ours.
QString ProgramLogging::debugRules()
{
    return QStringLiteral("default.debug=true\ndefault.info=true\n"
                          "kivora.*.debug=true\nkivora.*.info=true\n"
                          "velk.*.debug=true\nvelk.*.info=true");
}

void ProgramLogging::apply(bool debug)
{
    QLoggingCategory::setFilterRules(debug ? debugRules() : quietRules());
}
