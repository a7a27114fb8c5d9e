#pragma once

#include <QtCore/QString>

// The program's folders resolve once per process, so every class of this executable
// shares one data folder ("KIVDATADIR"), made on first use and removed at exit.
QString testDataDir();
