#pragma once

#include "jid.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class FileTransferHost;
class KivAccount;
namespace XMPP {
class FileTransfer;
}

// The dialog of one legacy file transfer before its data flows: offering a file to a
// contact, or accepting or rejecting one offered. Once the data channel opens it hands
// its handler to the Transfer Manager and closes.
class FileRequestDlg : public QDialog {
    Q_OBJECT

public:
    // The send face.
    FileRequestDlg(const XMPP::Jid &jid, FileTransferHost *host, KivAccount *account, const QStringList &files,
        bool direct = false);
    // The receive face; the dialog owns the transfer from now on.
    FileRequestDlg(
        const QDateTime &timeStamp, XMPP::FileTransfer *transfer, KivAccount *account, FileTransferHost *host);
    ~FileRequestDlg() override;

    // How the user picks files and sees messages; tests replace the file and message boxes.
    using FileChooser = std::function<QString(const QString &proposedName)>;
    void setOpenFileChooser(const FileChooser &chooser);
    void setSaveFileChooser(const FileChooser &chooser);
    using MessageReporter = std::function<void(const QString &title, const QString &text)>;
    void setMessageReporter(const MessageReporter &reporter);
    // Answers "Are you sure you want to cancel the transfer?"; tests replace the box.
    void setCancelConfirmer(const std::function<bool()> &confirmer);
    // How long an accepted offer may go without a word from the sender.
    void setAcceptTimeout(int msecs);

    KivAccount *account() const;

public slots:
    void done(int r) override;
    void updateIdentity(KivAccount *account);
    void updateIdentityVisibility();
    void chooseFile();
    void doStart();

private slots:
    void ft_accepted();
    void ft_statusMessage(const QString &s);
    void ft_connected();
    void ft_error(int kind, int code, const QString &s);
    void t_timeout();
    void thumbnailReceived();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Private;
    Private *d;
};
