/*
 * Finishes process set-up after main has built the application object, so that closing the last
 * window leaves the event loop running.
 */
#include "kivapplication.h"

#include "programdirs.h"

#include <cstdlib>
#include <ctime>

void KivApplication::setUpProcess()
{
    QCoreApplication::addLibraryPath(ProgramInfo::resourcesPath());
    QCoreApplication::addLibraryPath(ProgramInfo::baseDir(ProgramInfo::DataDir));
    QApplication::setQuitOnLastWindowClosed(false);
    std::srand(unsigned(std::time(nullptr)));
}
