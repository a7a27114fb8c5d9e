#pragma once

class QString;

// What the options store needs to know about the running program. Reads the identity that
// the program entry gives the application object, so this library needs nothing above it.
namespace OptionsProgramInfo {

// Written as "xmlns" on the root of every options file; nothing compares it on reading.
QString optionsNamespace();
QString programName();
QString programVersion();
// The folder that holds the program file, where an installation may add "options-default.xml".
QString resourcesPath();

} // namespace OptionsProgramInfo
