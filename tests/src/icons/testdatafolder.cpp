/*
 * Makes one temporary folder on the first call, exports its path in KIVDATADIR and returns the
 * same path on later calls.
 */
#include "testdatafolder.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

QString sharedTestDataFolder()
{
    static QTemporaryDir folder;
    static const bool named = [] {
        qputenv("KIVDATADIR", QFile::encodeName(folder.path()));
        return true;
    }();
    Q_UNUSED(named)
    return folder.path();
}
