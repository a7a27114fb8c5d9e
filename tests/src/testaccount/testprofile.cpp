/*
 * Resets a named profile on disk by deleting its configuration folder before it is created anew,
 * and derives the accounts file's path from that same folder.
 */
#include "testprofile.h"

#include "profiles.h"
#include "programdirs.h"

#include <QtCore/QDir>

namespace KivoraTest {

bool freshProfile(const QString &name)
{
    QDir(profilePath(name, ProgramInfo::ConfigDir)).removeRecursively();
    if (!createProfile(name))
        return false;
    ProgramInfo::setActiveProfileName(name);
    return true;
}

QString accountsFile(const QString &profile)
{
    return profilePath(profile, ProgramInfo::ConfigDir) + QStringLiteral("/accounts.xml");
}

} // namespace KivoraTest
