#pragma once

#include <QtCore/QString>

// How much the program writes to its terminal. By default only what the user should act
// on (warnings and worse); with "--debug" the debug and info lines of the program and of
// its network library as well. QT_LOGGING_RULES still overrides both. The program and the
// demo that starts it apply the same rules and line form.
class ProgramLogging {
public:
    static QString quietRules();
    static QString debugRules();
    // A line's time and level before its text.
    static QString messagePattern();
    static void apply(bool debug);
};
