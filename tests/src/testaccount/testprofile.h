#pragma once

#include <QtCore/QString>

namespace KivoraTest {

// Makes a new, empty profile of that name in the run's data folder (one left by an earlier
// case goes first) and makes it the active profile; false when it could not be made.
bool freshProfile(const QString &name);

// Where the profile keeps its accounts.
QString accountsFile(const QString &profile);

} // namespace KivoraTest
