#pragma once

#include <QtCore/QString>

// The folder that KIVDATADIR names for the whole test run; set before anything asks for
// the program's folders.
QString testDataDir();
