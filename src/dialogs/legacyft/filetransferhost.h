#pragma once

class FileTransDlg;
class KivContactList;
class QWidget;

// What the legacy file-transfer windows need of the program that opens them. The
// controller implements it; the windows sit below the controller and reach it only
// through this.
class FileTransferHost {
public:
    virtual ~FileTransferHost() = default;

    virtual KivContactList *contactList() const = 0;
    // The program's list of open windows.
    virtual void trackDialog(QWidget *dialog) = 0;
    virtual void untrackDialog(QWidget *dialog) = 0;
    // The one Transfer Manager, made on first use.
    virtual FileTransDlg *fileTransferDialog() = 0;
};
