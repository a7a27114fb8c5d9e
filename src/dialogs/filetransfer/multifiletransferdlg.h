#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class IncomingTransfer;
class KivAccount;
class QByteArray;

namespace XMPP {
class Jid;
}

// The window of one Jingle file-transfer session with one peer: it sends several local
// files, or shows a peer's offer of files (an IncomingTransfer) and asks where they go.
class MultiFileTransferDlg : public QDialog {
    Q_OBJECT

public:
    // The questions the dialog asks the user; tests answer them without file dialogs.
    struct Choosers {
        std::function<QString(QWidget *parent, const QString &caption)> saveFolder;
        std::function<QString(QWidget *parent, const QString &caption, const QString &proposedName)> saveFile;
        std::function<QStringList(QWidget *parent, const QString &caption)> openFiles;
        // How a finished file and its folder are opened; the desktop's way when unset.
        std::function<void(const QString &path)> openFile;
        std::function<void(const QString &path)> openFolder;
    };

    explicit MultiFileTransferDlg(KivAccount *account, QWidget *parent = nullptr);
    ~MultiFileTransferDlg() override;

    // Shows a peer's offer, which decides what becomes of its files; the window asks the
    // user where they go.
    void initIncoming(IncomingTransfer *transfer);
    void initOutgoing(const XMPP::Jid &peer, const QStringList &paths);
    void setChoosers(const Choosers &choosers);

public slots:
    void accept() override;
    void reject() override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class Private;
    std::unique_ptr<Private> d;
};

// Fetches the thumbnail of an incoming offer. Only bits-of-binary ("cid:") data from the
// offering peer is fetched: a peer's URI must not make this program read local files or
// its own resources, or reach out to web servers on its behalf.
class BinaryUriLoader : public QObject {
    Q_OBJECT

public:
    BinaryUriLoader(KivAccount *account, const XMPP::Jid &jid, const QUrl &uri);

signals:
    // Once, with empty bytes when nothing could be fetched; the loader goes afterwards.
    void ready(const QByteArray &data);

private:
    void finish(const QByteArray &data);
};
