#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

class QFileSystemWatcher;

// Reports changes to the entries of the plug-in folders, also of a folder that is only
// created while the program runs (its nearest existing parent is watched until then).
class PluginFolderWatcher : public QObject {
    Q_OBJECT

public:
    explicit PluginFolderWatcher(const QStringList &folders, QObject *parent = nullptr);

signals:
    void changed();

private:
    void rearm();

    QStringList folders_;
    QFileSystemWatcher *watcher_;
};
