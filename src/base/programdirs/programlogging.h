#pragma once

#include <QtCore/QString>

// How much the program writes to its terminal. By default only what the user should act
// on (warnings and worse); with "--debug" the debug and info lines of the program and of
// its network library as well. QT_LOGGING_RULES still overrides both.
class ProgramLogging {
public:
    static QString quietRules();
    static QString debugRules();
    static void apply(bool debug);
};
