/*
 * Loads a whole text file into memory as a list of lines.
 */
#include "fileutil.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>

QStringList FileUtil::readLines(const QString &path)
{
    QStringList lines;
    QFile file(path);
    // An empty file also gives an empty list, so callers cannot tell it from a failed open.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return lines;
}
