#include "testdatadir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

QString testRunDir()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kivora-tst-"));
    return folder.path();
}

QString testDataDir()
{
    static const QString dir = [] {
        const QString path = testRunDir() + QStringLiteral("/./data");
        QDir().mkpath(path);
        qputenv("KIVDATADIR", QFile::encodeName(path));
        return path;
    }();
    return dir;
}

namespace {

// Before main(), so before any static of the program asks for its folders.
const QString namedAtStart = testDataDir();

} // namespace
