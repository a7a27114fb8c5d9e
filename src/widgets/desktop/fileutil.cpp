/*
 * Runs the file dialogs and remembers where the user last was. Opening and saving keep separate
 * folders, and each gets a default just before a dialog needs it; an empty save folder first
 * borrows the open one. A chosen folder is stored only after the choice was checked, so cancelling
 * does not move it. An empty result means that nothing usable was chosen.
 */
#include "fileutil.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

namespace {

void fileMissing(QWidget *parent)
{
    QMessageBox::information(
        parent, FileUtil::tr("Error"), FileUtil::tr("The file specified does not exist."), QMessageBox::Ok);
}

} // namespace

QString FileUtil::getOpenFileName(
    QWidget *parent, const QString &caption, const QString &filter, QString *selectedFilter)
{
    // Asks again after a missing file, until an existing one is picked or the dialog is cancelled.
    for (;;) {
        if (lastUsedOpenPath().isEmpty())
            setLastUsedOpenPath(QDir::homePath());
        const QString path = QFileDialog::getOpenFileName(parent, caption, lastUsedOpenPath(), filter, selectedFilter);
        if (path.isEmpty())
            return QString();
        const QFileInfo info(path);
        if (!info.exists()) {
            fileMissing(parent);
            continue;
        }
        setLastUsedOpenPath(info.path());
        return path;
    }
}

QStringList FileUtil::chooseFilesToOpen(
    QWidget *parent, const QString &caption, const QString &filter, QString *selectedFilter)
{
    if (lastUsedOpenPath().isEmpty())
        setLastUsedOpenPath(QDir::homePath());
    const QStringList chosen
        = QFileDialog::getOpenFileNames(parent, caption, lastUsedOpenPath(), filter, selectedFilter);
    QStringList result;
    // Each missing file is reported and left out; the folder of the last existing one is
    // remembered.
    for (const QString &path : chosen) {
        const QFileInfo info(path);
        if (!info.exists()) {
            fileMissing(parent);
            continue;
        }
        result.append(path);
        setLastUsedOpenPath(info.path());
    }
    return result;
}

QString FileUtil::chooseImageFile(QWidget *parent, const QString &caption)
{
    // Both cases are listed because name filters are case-sensitive on some platforms.
    return getOpenFileName(parent, caption.isEmpty() ? tr("Choose a file") : caption,
        tr("Images (*.png *.xpm *.jpg *.jpeg *.webp *.PNG *.XPM *.JPG *.JPEG *.WEBP)"));
}

QString FileUtil::chooseSmallImageFile(QWidget *parent)
{
    // The limit is only told to the user in the caption; the size of the returned file is not
    // looked at here.
    return chooseImageFile(parent, QStringLiteral("%1 (<50 KiB)").arg(tr("Choose a file")));
}

QString FileUtil::chooseSaveFolder(QWidget *parent, const QString &caption)
{
    if (lastUsedSavePath().isEmpty()) {
        const QString open = lastUsedOpenPath();
        setLastUsedSavePath(open.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) : open);
    }
    const QString folder = QFileDialog::getExistingDirectory(parent, caption, lastUsedSavePath());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    setLastUsedSavePath(folder);
    return folder;
}

QString FileUtil::getSaveFileName(QWidget *parent, const QString &caption, const QString &proposedFileName,
    const QString &filter, QString *selectedFilter)
{
    if (lastUsedSavePath().isEmpty()) {
        const QString open = lastUsedOpenPath();
        setLastUsedSavePath(open.isEmpty() ? QDir::homePath() : open);
    }
    // An absolute proposed name wins over the remembered folder, as filePath() returns it
    // unchanged.
    const QString start = QDir(lastUsedSavePath()).filePath(proposedFileName);
    const QString path = QFileDialog::getSaveFileName(parent, caption, start, filter, selectedFilter);
    if (path.isEmpty())
        return QString();
    // The file need not exist yet, only its folder: for "/home/ann/a.txt" that is "/home/ann".
    const QString folder = QFileInfo(path).path();
    if (!QFileInfo(folder).isDir())
        return QString();
    setLastUsedSavePath(folder);
    return path;
}
