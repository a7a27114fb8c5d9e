/*
 * Creates the folder once, then exports its path before handing it out.
 */
#include "testdatadir.h"

#include <QtCore/QTemporaryDir>

QString testDataDir()
{
    static QTemporaryDir dir;
    static const bool set = qputenv("KIVDATADIR", dir.path().toLocal8Bit());
    Q_UNUSED(set)
    return dir.path();
}
