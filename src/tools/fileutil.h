#pragma once

#include <QtCore/QStringList>

namespace FileUtil {

// The file's lines as UTF-8 text without their line ends; empty when it cannot be opened.
QStringList readLines(const QString &path);

} // namespace FileUtil
