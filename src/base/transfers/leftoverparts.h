#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>

class QFileInfo;

// The partial files of downloads that a kill, a crash or a power cut left behind and that
// nothing took up again. At start the program looks for them in the folders it saves
// into, away from the GUI thread, and removes those last written before a cut-off. Only
// what its own downloads make counts: in a save folder "<name>.part" and
// "<name>.<n>.part", in the shares' partial folder the names it gives after a hash, and
// in both a plain file of the user's that no one else may read or write, the way
// ReceivingFile makes them. A file a transfer writes now stays.
class LeftoverParts : public QObject {
    Q_OBJECT

public:
    explicit LeftoverParts(QObject *parent = nullptr);
    ~LeftoverParts() override;

    // Looks through the folders in the background, then removes what it found and tells
    // with swept(). A folder that is not there is skipped.
    void sweep(const QStringList &saveFolders, const QString &sharesPartialFolder, const QDateTime &writtenBefore);

    // Whether the file is a partial file as the program's downloads into a save folder, or
    // into the shares, make them.
    static bool isDownloadPart(const QFileInfo &file);
    static bool isSharedFilePart(const QFileInfo &file);

signals:
    // What went, by full path; empty when nothing was left.
    void swept(const QStringList &removed);

private:
    class Private;
    Private *d;
};
