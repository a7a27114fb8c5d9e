#pragma once

#include <QtCore/QString>

// The program works its folders out once per process from KIVDATADIR, so a whole test
// executable shares one data folder, named before anything asks for it. Both folders go
// away when the run ends.

// The run's own temporary folder: the data folder and whatever else a test keeps for the
// run (plug-in markers, a runtime folder).
QString testRunDir();

// The data folder KIVDATADIR names. Not normalised on purpose: the program must use it
// exactly as given.
QString testDataDir();
