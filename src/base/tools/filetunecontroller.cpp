#include "filetunecontroller.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>

FileTuneController::FileTuneController(const QString &path, QObject *parent)
    : PollingTuneController(parent)
    , path_(path)
{
    // The folder is watched too: a watch on the file itself ends when the file is deleted,
    // and only the folder reports that it has been written again.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FileTuneController::fileChanged);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileTuneController::fileChanged);
    watch();
    timer_.start(10000);
    // A tune already playing is reported without waiting for the first poll.
    QTimer::singleShot(0, this, [this] { check(); });
}

Tune FileTuneController::currentTune() const
{
    return tune_;
}

void FileTuneController::setPollInterval(int milliseconds)
{
    timer_.setInterval(milliseconds);
}

void FileTuneController::watch()
{
    const QString folder = QFileInfo(path_).absolutePath();
    if (QFileInfo::exists(folder) && !watcher_.directories().contains(folder))
        watcher_.addPath(folder);
    if (QFileInfo::exists(path_) && !watcher_.files().contains(path_))
        watcher_.addPath(path_);
}

void FileTuneController::fileChanged()
{
    changeSeen_ = true;
    watch();
    check();
}

Tune FileTuneController::parseTune(const QByteArray &data)
{
    QTextStream stream(data);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setAutoDetectUnicode(true);
    Tune tune;
    tune.title = stream.readLine();
    tune.artist = stream.readLine();
    tune.album = stream.readLine();
    tune.track = stream.readLine();
    bool ok = false;
    const uint time = stream.readLine().toUInt(&ok);
    tune.time = ok ? time : 0;
    return tune;
}

void FileTuneController::check()
{
    watch();
    const Tune old = tune_;
    tune_ = Tune();
    if (QFileInfo::exists(path_)) {
        if (polling_ && changeSeen_) {
            timer_.stop();
            polling_ = false;
        }
        QFile file(path_);
        if (file.open(QIODevice::ReadOnly))
            tune_ = parseTune(file.read(MaxFileSize));
        PollingTuneController::check();
        return;
    }
    if (!polling_ && old.isNull()) {
        // The file is gone for good: poll again until the watcher sees it back.
        polling_ = true;
        changeSeen_ = false;
        timer_.start();
        return;
    }
    PollingTuneController::check();
}
