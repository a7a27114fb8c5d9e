#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QImage>

class QDateTime;

// Small file operations: names safe to create, reading text and pictures, and the folders
// the file dialogs last used. The dialogs themselves are in the desktop library's
// fileutil.h, which adds them to this namespace.
namespace FileUtil {

// The texts of these helpers and of the file dialogs translate in one context.
inline QString tr(const char *sourceText, const char *disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("FileUtil", sourceText, disambiguation, n);
}

// A peer's file name made safe to create and to show: without path separators, shell
// and drive characters, control characters, the controls of text direction and the
// characters that draw nothing, and without trailing dots and blanks; "unnamed" when
// nothing visible is left (also for "." and ".."), or in place of an invisible name
// before its extension; a device name a common file system reserves ("CON", "com1.txt")
// gets a "_" before it. Callers still check that the final path stays inside the folder
// they write to (isInsideFolder).
QString cleanFileName(const QString &fileName);
// True when the canonical form of path lies inside folder.
bool isInsideFolder(const QString &path, const QString &folder);

QString lastUsedOpenPath();
void setLastUsedOpenPath(const QString &folder);
QString lastUsedSavePath();
void setLastUsedSavePath(const QString &folder);

QString mimeToFileExt(const QString &mimeType);
void openFolder(const QString &path);

// The file's lines as UTF-8 text without their line ends; empty when it cannot be opened.
QStringList readLines(const QString &path);
// The file's lines, each followed by "\n".
QString readFileText(const QString &path);
void setModificationTime(const QString &path, const QDateTime &time);
// The picture at path decoded no larger than bound, keeping its shape: formats that
// can decode at a smaller scale (JPEG) never decode a large photo whole. Smaller
// pictures come at their own size; a null image when the file is no picture.
QImage readScaledImage(const QString &path, const QSize &bound, bool autoTransform = false);

} // namespace FileUtil

// Keeps a device open for a scope; closes it at the end only when it opened it itself.
class DeviceOpener {
public:
    DeviceOpener(QIODevice *device, QIODevice::OpenMode mode);
    ~DeviceOpener();
    DeviceOpener(const DeviceOpener &) = delete;
    DeviceOpener &operator=(const DeviceOpener &) = delete;

    bool isOpen() const { return open_; }

private:
    QPointer<QIODevice> device_;
    bool open_ = false;
    bool openedHere_ = false;
};
