#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QImage>

class QDateTime;
class QWidget;

// File dialogs that remember their folders, and small file operations.
class FileUtil {
    Q_DECLARE_TR_FUNCTIONS(FileUtil)

public:
    FileUtil() = delete;

    // A peer's file name made safe to create and to show: without path separators, shell
    // and drive characters, control characters and the controls of text direction;
    // "unnamed" when nothing usable is left
    // (also for "." and ".."). Callers still check that the final path stays inside
    // the folder they write to (isInsideFolder).
    static QString cleanFileName(const QString &fileName);
    // True when the canonical form of path lies inside folder.
    static bool isInsideFolder(const QString &path, const QString &folder);

    static QString getOpenFileName(
        QWidget *parent, const QString &caption, const QString &filter, QString *selectedFilter = nullptr);
    static QStringList chooseFilesToOpen(
        QWidget *parent, const QString &caption, const QString &filter, QString *selectedFilter = nullptr);
    static QString chooseImageFile(QWidget *parent, const QString &caption = QString());
    static QString chooseSmallImageFile(QWidget *parent);
    static QString chooseSaveFolder(QWidget *parent, const QString &caption);
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposedFileName,
        const QString &filter, QString *selectedFilter = nullptr);

    static QString lastUsedOpenPath();
    static void setLastUsedOpenPath(const QString &folder);
    static QString lastUsedSavePath();
    static void setLastUsedSavePath(const QString &folder);

    static QString mimeToFileExt(const QString &mimeType);
    static void openFolder(const QString &path);

    // The file's lines as UTF-8 text without their line ends; empty when it cannot be opened.
    static QStringList readLines(const QString &path);
    // The file's lines, each followed by "\n".
    static QString readFileText(const QString &path);
    static void setModificationTime(const QString &path, const QDateTime &time);
    // The picture at path decoded no larger than bound, keeping its shape: formats that
    // can decode at a smaller scale (JPEG) never decode a large photo whole. Smaller
    // pictures come at their own size; a null image when the file is no picture.
    static QImage readScaledImage(const QString &path, const QSize &bound, bool autoTransform = false);
};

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
