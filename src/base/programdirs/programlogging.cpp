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

// A release build knows no file, line or function of a message, so the line names none.
QString ProgramLogging::messagePattern()
{
    return QStringLiteral("[%{time yyyyMMdd h:mm:ss}] "
                          "%{if-info}I:%{endif}%{if-warning}W:%{endif}%{if-critical}C:%{endif}%{if-fatal}F:%{endif}"
                          "%{message}");
}

void ProgramLogging::apply(bool debug)
{
    qSetMessagePattern(messagePattern());
    QLoggingCategory::setFilterRules(debug ? debugRules() : quietRules());
}
