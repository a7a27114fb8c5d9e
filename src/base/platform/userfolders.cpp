#include "userfolders.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

namespace {

QString writable(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    return path.isEmpty() ? QDir::homePath() : path;
}

} // namespace

QString UserFolders::configuration()
{
    return writable(QStandardPaths::GenericConfigLocation);
}

QString UserFolders::data()
{
    return writable(QStandardPaths::GenericDataLocation);
}

QString UserFolders::cache()
{
    return writable(QStandardPaths::GenericCacheLocation);
}
