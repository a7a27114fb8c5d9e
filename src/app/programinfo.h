#pragma once

#include <QtCore/QString>

// The program's name and version. Directories join this as the start-up code arrives.
namespace ProgramInfo {

QString programName();
QString programVersion();
QString applicationId();

} // namespace ProgramInfo
