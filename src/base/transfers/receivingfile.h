#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStringList>

// A received file on its way to the name the user chose: the bytes go into a ".part" file
// of their own beside that name, readable by the owner only, and reach the name only
// through commit(), once the transfer says they are complete and checked. A file that is
// neither committed nor kept is removed with this object, so partial or wrong data never
// carries the chosen name; after a crash only the ".part" file is left. A download that
// can go on later keeps its ".part" file when it breaks off (openToResume()).
class ReceivingFile : public QFile {
    Q_DECLARE_TR_FUNCTIONS(ReceivingFile)

public:
    // mayReplace: the user picked that very name, so a file that has it is replaced;
    // otherwise a file that took the name meanwhile stays and the data gets a free name
    // beside it.
    ReceivingFile(const QString &finalPath, bool mayReplace, QObject *parent = nullptr);
    ~ReceivingFile() override;

    // Creates the ".part" file for writing, never over a file that is there already.
    bool create();
    // Opens the ".part" file of the final name itself to go on from offset: the bytes
    // before it stay, anything after goes; at 0 a new file replaces what is there. Not
    // committed, the file stays for a later download to resume from.
    bool openToResume(qint64 offset);
    // Opens finalPath itself, not a ".part" file beside it, to be written from scratch for
    // data that whoever takes them moves on (handOver()). While another transfer writes that
    // name, the first free one of "finalPath.1", "finalPath.2", ... is taken; what lies there
    // unclaimed, as a crash leaves it, is no beginning of these data and is replaced.
    bool createAtFinalPath();
    // How much of a download of size bytes the ".part" file of finalPath holds: all of it
    // when it is no longer than the download, else nothing, as it cannot be its beginning.
    static qint64 resumableBytes(const QString &finalPath, qint64 size);
    // The ".part" files being written, across the program's accounts and transfers.
    static QStringList partsInUse();
    // Whether the ".part" file openToResume() would write for finalPath is being written.
    static bool isPartInUse(const QString &finalPath);

    QString finalPath() const;
    // Moves the data onto the final name; empty on success, else why not, with the data
    // kept in the ".part" file.
    QString commit();
    // Removes what arrived.
    void discard();
    // Closes the file and gives it up as it is: it is no longer claimed nor removed with
    // this object. Its path, empty when none was open.
    QString handOver();

private:
    // Takes the ".part" name for this file; false when another one writes it.
    bool claimPart(const QString &part);
    void releasePart();

    QString finalPath_;
    QString claimedPart_;
    bool mayReplace_ = false;
    bool settled_ = false;
    bool resumable_ = false;
};
