#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

// A received file on its way to the name the user chose: the bytes go into a ".part" file
// of their own beside that name, readable by the owner only, and reach the name only
// through commit(), once the transfer says they are complete and checked. A file that is
// neither committed nor kept is removed with this object, so partial or wrong data never
// carries the chosen name; after a crash only the ".part" file is left.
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
    QString finalPath() const;
    // Moves the data onto the final name; empty on success, else why not, with the data
    // kept in the ".part" file.
    QString commit();
    // Removes what arrived.
    void discard();

private:
    QString finalPath_;
    bool mayReplace_ = false;
    bool settled_ = false;
};
