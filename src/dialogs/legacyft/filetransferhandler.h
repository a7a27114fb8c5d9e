#pragma once

#include "jid.h"
#include "s5bstreamhost.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>

class KivAccount;
namespace XMPP {
class FileTransfer;
}

// One stream-initiation file transfer of an account, either way: moves the bytes between
// the local file and the bytestream, turns the byte count into at most 65536 progress
// steps and reports failures. Deleting it cancels the transfer.
class FileTransferHandler : public QObject {
    Q_OBJECT

public:
    // Error kinds of error().
    enum ErrorKind { Rejected = 0, TransferFailed = 1, FileError = 2, ChecksumMismatch = 3 };

    // Without a transfer the handler sends; with one it takes over the offer it carries.
    explicit FileTransferHandler(KivAccount *account, XMPP::FileTransfer *transfer = nullptr);
    ~FileTransferHandler() override;

    void send(const XMPP::Jid &to, const QString &path, const QString &description);
    void accept(const QString &fileName, const QString &partPath, qlonglong offset);

    KivAccount *account() const;
    XMPP::Jid peer() const;
    QString fileName() const;
    QString localPath() const;
    QString partPath() const;
    qlonglong fileSize() const;
    qlonglong sent() const;
    QString description() const;
    bool isSending() const;
    int totalSteps() const;
    bool canResume() const;
    // A download whose offer named a digest: its last progress step, which completes it,
    // comes only once the whole file matched that digest.
    bool checksDigest() const;
    QPixmap fileIcon() const;
    XMPP::FileTransfer *transfer() const;

    // The ".part" files being written, across the process and every kind of download.
    static QStringList activeFiles();
    // Progress scaling of a file size: bits dropped and rounding addend.
    static void progressScale(qlonglong fileSize, int *shift, int *complement);

signals:
    void accepted();
    void statusMessage(const QString &s);
    void connected();
    void progress(int p, qlonglong sent);
    void error(int kind, int code, const QString &s);

private slots:
    void s5b_proxyQuery();
    void s5b_proxyResult(bool b);
    void s5b_requesting();
    void s5b_accepted();
    void s5b_tryingHosts(const XMPP::StreamHostList &hosts);
    void s5b_proxyConnect();
    void s5b_waitingForActivation();
    void ft_accepted();
    void ft_connected();
    void ft_readyRead(const QByteArray &a);
    void ft_bytesWritten(qlonglong x);
    void ft_error(int code);
    void trySend();
    void doFinish();
    void digestChecked();

private:
    void finishReceiving();

    class Private;
    Private *d;
};
