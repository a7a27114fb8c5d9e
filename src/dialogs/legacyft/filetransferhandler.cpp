/*
 * Carries one file over a negotiated bytestream, in either direction, and reports through
 * progress(), statusMessage() and error(). A sending handler starts without a transfer and gets
 * one in send(); a receiving one takes over an offer and waits for accept(). Once the stream is
 * up, ft_connected() opens the local file and sets the byte count to the agreed offset. From there
 * trySend() and ft_bytesWritten() take turns for an upload, while ft_readyRead() stores what
 * arrives for a download. The end is reached when the count equals the file size exactly, and the
 * transfer is dropped before the last progress step goes out.
 */
#include "filetransferhandler.h"

#include "receivingfile.h"
#include "transfers.h"

#include "bsconnection.h"
#include "client.h"
#include "filehasher.h"
#include "filetransfer.h"
#include "fileutil.h"
#include "kivaccount.h"
#include "s5bconnection.h"
#include "thumbnail.h"
#include "useraccount.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QFileIconProvider>

#include <memory>

class FileTransferHandler::Private {
public:
    QPointer<KivAccount> account;
    // Null until an offer or send() supplies it, and null again once dropTransfer() has let it go,
    // so the slots test it to see whether the transfer still runs. After adopt() it has no parent,
    // and the handler decides when it is deleted.
    XMPP::FileTransfer *transfer = nullptr;
    QPointer<XMPP::BSConnection> connection;
    XMPP::Jid peer;
    QString fileName;
    QString partPath;
    QString localPath;
    qlonglong fileSize = 0;
    // Counted from the start of the file, not of this session: a download resumed at 3000 of 10000
    // bytes starts with 3000 here.
    qlonglong sent = 0;
    qlonglong offset = 0;
    qlonglong length = 0;
    QString description;
    bool sending = false;
    // What is sent, or what the account's transfers gave to write into.
    QFile sendFile;
    QPointer<ReceivingFile> received;
    // Both are derived from fileSize by progressScale() and have to be computed again wherever
    // that size is set.
    int shift = 0;
    int complement = 0;
    // The digest the offer named for the whole file, and the check of the received one
    // on the hasher's thread.
    XMPP::Hash expectedHash;
    std::unique_ptr<XMPP::Jingle::FileTransfer::FileHasher> checker;

    // The addend makes the last step fall on the very last byte. For 200001 bytes, with shift 2
    // and addend 3, a count of 200000 gives 200003 >> 2 = 50000, and only 200001 gives 200004 >> 2
    // = 50001, which is totalSteps().
    int step(qlonglong n) const { return int((n + complement) >> shift); }
    void closeFile()
    {
        sendFile.close();
        if (received)
            received->close();
    }
    // The handler's own from now on, through the account's proxy when it names one.
    void adopt(FileTransferHandler *handler)
    {
        // Without a parent the transfer can't be deleted along with its former owner while the
        // handler still holds the raw pointer.
        transfer->setParent(nullptr);
        const XMPP::Jid proxy = account ? account->userAccount().bytestreamsProxy : XMPP::Jid();
        if (proxy.isValid())
            transfer->setProxy(proxy);
        connect(transfer, &XMPP::FileTransfer::accepted, handler, &FileTransferHandler::ft_accepted);
        connect(transfer, &XMPP::FileTransfer::connected, handler, &FileTransferHandler::ft_connected);
        connect(transfer, &XMPP::FileTransfer::readyRead, handler, &FileTransferHandler::ft_readyRead);
        connect(transfer, &XMPP::FileTransfer::bytesWritten, handler, &FileTransferHandler::ft_bytesWritten);
        // Queued, so that ft_error() runs from the event loop and not in the middle of the
        // transfer's own error handling.
        connect(transfer, &XMPP::FileTransfer::error, handler, &FileTransferHandler::ft_error, Qt::QueuedConnection);
    }
    // Often called from inside one of the transfer's own signals, so it goes later.
    void dropTransfer(QObject *handler)
    {
        if (!transfer)
            return;
        // The object lives on until the event loop deletes it, so it is disconnected first and
        // can't start new calls into the handler. Calls already queued still arrive, which is why
        // ft_error() checks the pointer.
        QObject::disconnect(transfer, nullptr, handler, nullptr);
        transfer->deleteLater();
        transfer = nullptr;
    }
};

// Finds how many low bits of a byte count to drop so that the steps fit in 65536, and what to add
// first so that the whole file rounds up to a full step. 200001 bytes have bit 17 as their
// highest, which gives shift 2, a unit of 4, a remainder of 1 and thus an addend of 3.
void FileTransferHandler::progressScale(qlonglong fileSize, int *shift, int *complement)
{
    int s = 0;
    // Looks from bit 63 down to bit 16 for the highest one set; dropping h - 15 bits keeps the top
    // 16. A size below 65536 has none of them set and keeps shift 0, one step per byte.
    for (int h = 63, counter = 48; counter > 0; --h, --counter) {
        if (fileSize & (qlonglong(1) << h)) {
            s = h - 15;
            break;
        }
    }
    const qlonglong unit = qlonglong(1) << s;
    *shift = s;
    *complement = fileSize % unit == 0 ? 0 : int(unit - fileSize % unit);
}

FileTransferHandler::FileTransferHandler(KivAccount *account, XMPP::FileTransfer *transfer)
    : QObject(nullptr)
    , d(new Private)
{
    d->account = account;
    d->transfer = transfer;
    // A missing transfer is what marks the sending direction; the other fields stay at their
    // defaults until send() fills them.
    if (!transfer) {
        d->sending = true;
        return;
    }
    d->peer = transfer->peer();
    d->fileName = Transfers::offeredName(transfer->fileName());
    d->fileSize = transfer->fileSize();
    d->description = transfer->fileDescription();
    d->expectedHash = transfer->fileHash();
    progressScale(d->fileSize, &d->shift, &d->complement);
    d->adopt(this);
}

FileTransferHandler::~FileTransferHandler()
{
    // A transfer still held here has not ended, so the other side is told by the cancel before the
    // object is let go.
    if (d->transfer) {
        d->transfer->cancel();
        d->dropTransfer(this);
    }
    delete d;
}

// Works once per handler, and only for one made without a transfer. If the handler receives,
// already has a transfer or has no connected client object, the call returns without any signal; a
// missing transfer manager is reported through error().
void FileTransferHandler::send(const XMPP::Jid &to, const QString &path, const QString &description)
{
    if (!d->sending || d->transfer || !d->account || !d->account->client())
        return;
    d->peer = to;
    const QFileInfo info(path);
    d->fileName = info.fileName();
    d->localPath = path;
    d->fileSize = info.size();
    d->description = description;
    progressScale(d->fileSize, &d->shift, &d->complement);

    XMPP::FileTransferManager *manager = d->account->client()->fileTransferManager();
    if (!manager) {
        emit error(TransferFailed, XMPP::FileTransfer::NegotiationFailed, tr("Unable to negotiate transfer."));
        return;
    }
    d->transfer = manager->newTransfer();
    d->adopt(this);
    // Only named here. ft_connected() opens it, so a file that can't be read is reported after the
    // peer has accepted.
    d->sendFile.setFileName(path);

    XMPP::Thumbnail thumbnail;
    QImage image;
    // A file that loads as an image gets a PNG preview that fits into 64 by 64 with its
    // proportions kept: 1920 by 1080 becomes 64 by 36. Any other file goes out with a default-made
    // thumbnail.
    if (image.load(path)) {
        const QImage scaled = image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "PNG");
        thumbnail
            = XMPP::Thumbnail(bytes, QStringLiteral("image/png"), quint32(scaled.width()), quint32(scaled.height()));
    }
    d->transfer->sendFile(d->peer, d->fileName, d->fileSize, d->description, thumbnail);
}

// Takes the offer, writing to partPath from the given offset on; an offset above 0 resumes an
// earlier download. Does nothing on a sending handler or after the transfer has ended.
void FileTransferHandler::accept(const QString &fileName, const QString &partPath, qlonglong offset)
{
    if (d->sending || !d->transfer)
        return;
    d->fileName = fileName;
    d->partPath = partPath;
    // Cuts the five characters of ".part", so "photo.png.part" gives "photo.png". The path passed
    // in has to end in that suffix.
    d->localPath = partPath.left(partPath.size() - 5);
    d->offset = offset;
    d->length = d->fileSize;
    d->transfer->acceptOffer(offset, 0);
}

KivAccount *FileTransferHandler::account() const
{
    return d->account;
}

XMPP::Jid FileTransferHandler::peer() const
{
    return d->peer;
}

QString FileTransferHandler::fileName() const
{
    return d->fileName;
}

QString FileTransferHandler::localPath() const
{
    return d->localPath;
}

QString FileTransferHandler::partPath() const
{
    return d->partPath;
}

qlonglong FileTransferHandler::fileSize() const
{
    return d->fileSize;
}

qlonglong FileTransferHandler::sent() const
{
    return d->sent;
}

QString FileTransferHandler::description() const
{
    return d->description;
}

bool FileTransferHandler::isSending() const
{
    return d->sending;
}

int FileTransferHandler::totalSteps() const
{
    // Rounds up like step() does, so the last progress value equals this total: (200001 - 1) >> 2
    // is 50000, plus 1 is 50001. An empty file has 0 steps.
    return d->fileSize > 0 ? int(((d->fileSize - 1) >> d->shift) + 1) : 0;
}

bool FileTransferHandler::canResume() const
{
    return d->transfer && d->transfer->supportsRange();
}

bool FileTransferHandler::checksDigest() const
{
    return !d->sending && d->expectedHash.type() != XMPP::Hash::Unknown;
}

QPixmap FileTransferHandler::fileIcon() const
{
    // An upload has its file from the start, but a download has one under this name only after the
    // part file was moved into place; until then the pixmap is null.
    const QFileInfo info(d->localPath);
    if (d->localPath.isEmpty() || !info.exists())
        return QPixmap();
    return QFileIconProvider().icon(info).pixmap(32, 32);
}

XMPP::FileTransfer *FileTransferHandler::transfer() const
{
    return d->transfer;
}

QStringList FileTransferHandler::activeFiles()
{
    return ReceivingFile::partsInUse();
}

// This slot and the s5b_ ones after it only turn the stages of a SOCKS5 connection into status
// text; none of them changes the state of the transfer.
void FileTransferHandler::s5b_proxyQuery()
{
    emit statusMessage(tr("Querying proxy..."));
}

void FileTransferHandler::s5b_proxyResult(bool b)
{
    emit statusMessage(b ? tr("Proxy query successful.") : tr("Proxy query failed!"));
}

void FileTransferHandler::s5b_requesting()
{
    emit statusMessage(tr("Requesting data transfer channel..."));
}

void FileTransferHandler::s5b_accepted()
{
    emit statusMessage(tr("Peer accepted request."));
}

void FileTransferHandler::s5b_tryingHosts(const XMPP::StreamHostList &hosts)
{
    Q_UNUSED(hosts)
    emit statusMessage(tr("Connecting to peer..."));
}

void FileTransferHandler::s5b_proxyConnect()
{
    emit statusMessage(tr("Connecting to proxy..."));
}

void FileTransferHandler::s5b_waitingForActivation()
{
    emit statusMessage(tr("Waiting for peer activation..."));
}

void FileTransferHandler::ft_accepted()
{
    if (!d->transfer)
        return;
    // The range now comes from the transfer and replaces what accept() stored. For an upload this
    // is where a start other than 0 first becomes known.
    d->offset = d->transfer->rangeOffset();
    d->length = d->transfer->transferLength();
    d->connection = d->transfer->connection();
    // Only a SOCKS5 stream has these stages to report; with another kind of stream the cast gives
    // null and the status text is not updated by them.
    if (auto *s5b = qobject_cast<XMPP::S5BConnection *>(d->connection.data())) {
        connect(s5b, &XMPP::S5BConnection::proxyQuery, this, &FileTransferHandler::s5b_proxyQuery);
        connect(s5b, &XMPP::S5BConnection::proxyResult, this, &FileTransferHandler::s5b_proxyResult);
        connect(s5b, &XMPP::S5BConnection::requesting, this, &FileTransferHandler::s5b_requesting);
        connect(s5b, &XMPP::S5BConnection::accepted, this, &FileTransferHandler::s5b_accepted);
        connect(s5b, &XMPP::S5BConnection::tryingHosts, this, &FileTransferHandler::s5b_tryingHosts);
        connect(s5b, &XMPP::S5BConnection::proxyConnect, this, &FileTransferHandler::s5b_proxyConnect);
        connect(s5b, &XMPP::S5BConnection::waitingForActivation, this, &FileTransferHandler::s5b_waitingForActivation);
    }
    if (d->sending)
        emit accepted();
    else
        emit statusMessage(QString());
}

void FileTransferHandler::ft_connected()
{
    // Starting at the offset makes progress cover the whole file and lets the end be found by
    // comparing with fileSize alone.
    d->sent = d->offset;
    if (d->sending) {
        if (!d->sendFile.open(QIODevice::ReadOnly) || (d->offset != 0 && !d->sendFile.seek(d->offset))) {
            // Taken before close(), which resets the error text of the device.
            const QString reason = d->sendFile.errorString();
            d->sendFile.close();
            d->dropTransfer(this);
            emit error(FileError, 0, reason);
            return;
        }
        // Run from the event loop, so connected() reaches its listeners before the first progress.
        // With nothing left to send, as for an empty file, no bytesWritten would ever come to end
        // the transfer, so doFinish() does it.
        QTimer::singleShot(
            0, this, d->sent == d->fileSize ? &FileTransferHandler::doFinish : &FileTransferHandler::trySend);
    } else {
        // The transfers own the partial file, its resumption and its hand-off to the name.
        QString reason;
        Transfers *transfers = d->account ? d->account->transfers() : nullptr;
        d->received = transfers ? transfers->openStreamFile(d->localPath, d->offset, this, &reason) : nullptr;
        if (!d->received) {
            d->dropTransfer(this);
            emit error(FileError, 0, reason);
            return;
        }
        // A part file that was already complete, or an empty file, gets no more data, so
        // ft_readyRead() would not notice the end.
        if (d->sent == d->fileSize)
            QTimer::singleShot(0, this, &FileTransferHandler::doFinish);
    }
    emit connected();
}

// Sends a single block of the size the transfer asks for. The next one follows only after
// ft_bytesWritten() has reported bytes as written, so the file is read no faster than the stream
// takes it.
void FileTransferHandler::trySend()
{
    if (!d->transfer || !d->transfer->connection())
        return;
    const int wanted = d->transfer->bytesWanted();
    if (wanted <= 0)
        return;
    QByteArray block(wanted, '\0');
    const qint64 got = d->sendFile.read(block.data(), wanted);
    if (got < 0) {
        const QString reason = d->sendFile.errorString();
        d->sendFile.close();
        d->dropTransfer(this);
        emit error(FileError, 0, reason);
        return;
    }
    if (got == 0) {
        // The range still wants bytes the file no longer has: it shrank while being sent,
        // and waiting would leave the transfer open for good.
        d->sendFile.close();
        d->dropTransfer(this);
        emit error(FileError, 0, tr("The file became shorter while it was being sent."));
        return;
    }
    // Near the end of the file a read returns less than was asked for; without the cut the zero
    // padding of the block would be sent as file content.
    if (got < wanted)
        block.truncate(int(got));
    d->transfer->sendData(block);
}

void FileTransferHandler::ft_bytesWritten(qlonglong x)
{
    if (!d->sending)
        return;
    d->sent += x;
    // Only bytes reported as written count, so the file and the transfer are kept until the last
    // of them has left.
    if (d->sent == d->fileSize) {
        d->sendFile.close();
        d->dropTransfer(this);
    } else {
        QTimer::singleShot(0, this, &FileTransferHandler::trySend);
    }
    emit progress(d->step(d->sent), d->sent);
}

void FileTransferHandler::ft_readyRead(const QByteArray &a)
{
    if (d->sending || !d->received)
        return;
    // A partial write, as on a full disk, counts as a failure too: going on would leave a gap in
    // the file while the count kept growing.
    if (d->received->write(a) != a.size()) {
        const QString reason = d->received->errorString();
        d->received->close();
        d->dropTransfer(this);
        emit error(FileError, 0, reason);
        return;
    }
    d->sent += a.size();
    // No progress is sent here, since the last step stands for completion and finishReceiving()
    // may have to hold it back until the digest is checked.
    if (d->sent == d->fileSize) {
        finishReceiving();
        return;
    }
    emit progress(d->step(d->sent), d->sent);
}

// Ends a transfer that had no bytes left to move when it connected. A download goes through the
// same digest check as one that has just received its last block.
void FileTransferHandler::doFinish()
{
    if (d->sent == d->fileSize) {
        if (!d->sending) {
            finishReceiving();
            return;
        }
        d->sendFile.close();
        d->dropTransfer(this);
    }
    emit progress(d->step(d->sent), d->sent);
}

// The whole file is in its ".part" file. Its last step moves it into place, so with a
// digest to compare it waits for the check, which reads the file on the hasher's thread
// (a resumed download's earlier bytes included).
void FileTransferHandler::finishReceiving()
{
    // Closed before the hasher gets the path, so that it reads a file nobody is still writing to.
    d->closeFile();
    d->dropTransfer(this);
    if (!checksDigest()) {
        emit progress(d->step(d->sent), d->sent);
        return;
    }
    d->checker = std::make_unique<XMPP::Jingle::FileTransfer::FileHasher>(XMPP::Hash::Md5);
    connect(
        d->checker.get(), &XMPP::Jingle::FileTransfer::FileHasher::finished, this, &FileTransferHandler::digestChecked);
    d->checker->addFile(d->partPath);
    d->checker->addData(QByteArray());
}

void FileTransferHandler::digestChecked()
{
    // The pointer is emptied below, so a repeated signal ends here and can't report the result
    // twice.
    if (!d->checker)
        return;
    const XMPP::Hash computed = d->checker->result();
    // Deleted later: this runs inside the hasher's own signal.
    d->checker.release()->deleteLater();
    // An empty digest stands for a file that could not be read. This says nothing about its
    // content, so the part file is not discarded here.
    if (computed.data().isEmpty()) {
        emit error(FileError, 0, tr("The received file could not be read to check it."));
        return;
    }
    if (computed != d->expectedHash) {
        // Resuming from these bytes would only end in the same mismatch.
        if (d->received)
            d->received->discard();
        emit error(ChecksumMismatch, 0, tr("The received file does not match its checksum"));
        return;
    }
    // The step held back by finishReceiving(); listeners take it as the completion of the
    // download.
    emit progress(d->step(d->sent), d->sent);
}

void FileTransferHandler::ft_error(int code)
{
    // A transfer that already finished or failed may still report its stream's end.
    if (!d->transfer)
        return;
    // The received part is closed but not discarded, so its bytes remain for a later resumption.
    d->closeFile();
    d->dropTransfer(this);
    // The second argument of error() tells the causes under TransferFailed apart, from 1 to 5. A
    // rejection has a kind of its own and carries no text.
    switch (code) {
    case XMPP::FileTransfer::Rejected:
        emit error(Rejected, 0, QString());
        break;
    case XMPP::FileTransfer::NegotiationFailed:
        emit error(TransferFailed, 1, tr("Unable to negotiate transfer."));
        break;
    case XMPP::FileTransfer::ConnectFailed:
        emit error(TransferFailed, 2, tr("Unable to connect to peer for data transfer."));
        break;
    case XMPP::FileTransfer::ProxyFailed:
        emit error(TransferFailed, 3, tr("Unable to connect to proxy for data transfer."));
        break;
    case XMPP::FileTransfer::StreamLost:
        emit error(TransferFailed, 4, tr("Lost connection / Cancelled."));
        break;
    case XMPP::FileTransfer::BadRequest:
        // Otherwise a waiting dialog would keep its last status for good.
        emit error(TransferFailed, 5, tr("The contact could not take the request."));
        break;
    default:
        break;
    }
}
