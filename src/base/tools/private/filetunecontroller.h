#pragma once

#include "tunecontroller.h"

#include <QtCore/QFileSystemWatcher>

// Reads the tune from a file that another program writes: title, artist, album, track and
// length in seconds, one a line.
class FileTuneController : public PollingTuneController {
    Q_OBJECT

public:
    explicit FileTuneController(const QString &path, QObject *parent = nullptr);

    Tune currentTune() const override;
    void check() override;

    bool isPolling() const { return polling_; }
    void setPollInterval(int milliseconds);

    // The tune held in the file's first lines.
    static Tune parseTune(const QByteArray &data);
    // Longer files are read only this far.
    static constexpr qint64 MaxFileSize = 64 * 1024;

private:
    void fileChanged();
    void watch();

    QString path_;
    QFileSystemWatcher watcher_;
    Tune tune_;
    bool polling_ = true;
    bool changeSeen_ = false;
};
