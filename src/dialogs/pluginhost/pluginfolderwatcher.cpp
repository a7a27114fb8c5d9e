/*
 * Keeps a watch on the given plug-in folders, or on the nearest existing ancestor while one is
 * missing. A directory change first recomputes the set of watched paths and then emits changed(),
 * so a watch moves down as folders appear and back up as they vanish.
 */
#include "pluginfolderwatcher.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>

PluginFolderWatcher::PluginFolderWatcher(const QStringList &folders, QObject *parent)
    : QObject(parent)
    , folders_(folders)
    , watcher_(new QFileSystemWatcher(this))
{
    folders_.removeDuplicates();
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        rearm();
        emit changed();
    });
    rearm();
}

void PluginFolderWatcher::rearm()
{
    QStringList wanted;
    for (const QString &folder : std::as_const(folders_)) {
        QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        while (!QFileInfo(dir).isDir()) {
            const QString up = QFileInfo(dir).absolutePath();
            // The root is its own parent, so without this stop a path with no existing folder
            // above it would loop forever.
            if (up == dir)
                break;
            dir = up;
        }
        if (QFileInfo(dir).isDir())
            wanted.append(dir);
    }
    // Two missing folders may share one ancestor, which needs one watch.
    wanted.removeDuplicates();
    const QStringList current = watcher_->directories();
    for (const QString &dir : current) {
        if (!wanted.contains(dir))
            watcher_->removePath(dir);
    }
    for (const QString &dir : std::as_const(wanted)) {
        if (!current.contains(dir))
            watcher_->addPath(dir);
    }
}
