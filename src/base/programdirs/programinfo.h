#pragma once

#include <QtCore/QString>

// The program's name, version and fixed identifiers. One library for both builds, with
// the folders of programdirs.h; the web-engine entry tells it its flavour at start.
namespace ProgramInfo {

QString programName();
QString programVersion();
// Called by the web-engine entry before anything reads the version.
void setWebEngineBuild(bool webEngine);
// Whether this is the web-engine program, for code both programs share.
bool isWebEngineBuild();
QString applicationId();
QString capabilitiesNode();
QString optionsNamespace();
QString desktopFileBaseName();

} // namespace ProgramInfo
