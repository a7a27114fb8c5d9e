/*
 * Lets the user choose files and folders in blocking dialogs and reports a cancel as an empty
 * string or list, which callers have to check. selectedFilter may be left null when the chosen
 * filter does not matter.
 */
#pragma once

#include "filehelpers.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

// File dialogs that remember their folders; the plain file operations come with them.
namespace FileUtil {

QString getOpenFileName(
    QWidget *parent, const QString &caption, const QString &filter, QString *selectedFilter = nullptr);
QStringList chooseFilesToOpen(
    QWidget *parent, const QString &caption, const QString &filter, QString *selectedFilter = nullptr);
QString chooseImageFile(QWidget *parent, const QString &caption = QString());
QString chooseSmallImageFile(QWidget *parent);
QString chooseSaveFolder(QWidget *parent, const QString &caption);
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposedFileName, const QString &filter,
    QString *selectedFilter = nullptr);

} // namespace FileUtil
