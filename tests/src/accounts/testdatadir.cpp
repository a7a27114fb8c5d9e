#include "testdatadir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

namespace {

// Not normalised on purpose: the folder is used exactly as given.
const QString dataDir = [] {
    const QString dir = QDir::tempPath() + QStringLiteral("/kivora-tst-accounts-")
        + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("/./base");
    qputenv("KIVDATADIR", dir.toLocal8Bit());
    return dir;
}();

} // namespace

QString testDataDir()
{
    return dataDir;
}
