#pragma once

#include <QtCore/QString>

// The data folder of the whole run. The program works its folders out once per process,
// so test classes that each named their own would depend on which of them ran first.
QString sharedTestDataFolder();
