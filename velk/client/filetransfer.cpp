/*
 * Runs stream-initiation file transfers in both directions. A sender makes an offer, opens the
 * bytestream the peer picked and pushes blocks through sendData(); a receiver is built from a
 * request, queued, taken with nextIncoming(), accepted, and then matched to the arriving
 * bytestream by peer and stream id. That match searches the manager's registered list, so a
 * transfer must be on it while it waits. The end of a transfer, good or bad, passes through
 * reset(), which unregisters it and lets its connection go; error() is emitted after that, so a
 * slot finds the transfer idle.
 */
#include "filetransfer.h"

#include "bsconnection.h"
#include "bytestreammanager.h"
#include "client.h"
#include "ibbmanager.h"
#include "jt_filetransfer.h"
#include "s5bconnection.h"
#include "s5bmanager.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QTimer>

namespace XMPP {

namespace {

const int ftSendWindow = 65536;
// How long a sender's SOCKS5 stream whose bytes all went out waits for the receiver to close.
const int senderLingerMs = 30000;
const int defaultInBandWaitMs = 30000;

} // namespace

// Holds two lists with different ownership. Transfers in incoming still belong to the manager;
// those in registered belong to the application and are only looked up here. nextIncoming() moves
// a transfer from the first to the second. The bytestream managers are held as guarded pointers,
// so one destroyed earlier reads as null.
class FileTransferManager::Private {
public:
    Client *client = nullptr;
    QList<FileTransfer *> registered;
    QList<FileTransfer *> incoming;
    QStringList priority;
    QHash<QString, QPointer<BytestreamManager>> methods;
    QSet<QString> disabled;
    QPointer<JT_PushFT> pft;

    void addMethod(const QString &ns, BytestreamManager *manager)
    {
        priority.append(ns);
        methods.insert(ns, manager);
    }
};

FileTransferManager::FileTransferManager(Client *client)
    : QObject(client)
    , d(new Private)
{
    d->client = client;
    qRegisterMetaType<FTRequest>("XMPP::FTRequest");
    // Stream methods in this side's order of preference, each backed by the session's
    // bytestream manager for it; a faster method goes in front of the in-band one.
    if (client->s5bManager())
        d->addMethod(S5BManager::ns(), client->s5bManager());
    if (client->ibbManager())
        d->addMethod(IBBManager::ns(), client->ibbManager());
    d->pft = new JT_PushFT(client->rootTask());
    connect(d->pft, &JT_PushFT::incoming, this, &FileTransferManager::pft_incoming);
}

FileTransferManager::~FileTransferManager()
{
    qDeleteAll(d->incoming);
    // Transfers the application still holds must not reach back into a dead manager.
    const QList<FileTransfer *> left = d->registered;
    // reset() unregisters each transfer, which changes d->registered, so the loop walks a copy. d
    // must still exist at this point.
    for (FileTransfer *ft : left)
        ft->reset();
    delete d->pft;
    delete d;
}

Client *FileTransferManager::client() const
{
    return d->client;
}

FileTransfer *FileTransferManager::newTransfer()
{
    return new FileTransfer(this);
}

FileTransfer *FileTransferManager::nextIncoming()
{
    if (d->incoming.isEmpty())
        return nullptr;
    // Only from here on can a bytestream be matched to the transfer, as incomingConnection()
    // searches the registered ones.
    FileTransfer *ft = d->incoming.takeFirst();
    d->registered.append(ft);
    return ft;
}

void FileTransferManager::setMethodDisabled(const QString &ns, bool disabled)
{
    if (disabled)
        d->disabled.insert(ns);
    else
        d->disabled.remove(ns);
}

void FileTransferManager::setDisabled(const QString &ns, bool disabled)
{
    setMethodDisabled(ns, disabled);
}

QStringList FileTransferManager::streamPriority() const
{
    QStringList usable;
    for (const QString &ns : std::as_const(d->priority)) {
        if (!d->disabled.contains(ns))
            usable.append(ns);
    }
    return usable;
}

BytestreamManager *FileTransferManager::managerForMethod(const QString &ns) const
{
    if (d->disabled.contains(ns))
        return nullptr;
    return d->methods.value(ns);
}

QString FileTransferManager::registerTransfer(FileTransfer *transfer)
{
    // The stream id keys the bytestream the peer opens, so it must not be guessable.
    QString id;
    bool taken = true;
    while (taken) {
        // Four random 32-bit words, each padded to eight hex digits (255 becomes 000000ff), make
        // an id of 35 characters with the prefix.
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        id = QStringLiteral("ft_");
        for (quint32 w : words)
            id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
        taken = false;
        // Ids need to be unique per peer only, as waitsFor() compares both. The transfer's peer
        // must therefore be set before this call, which sendFile() does.
        for (const FileTransfer *ft : std::as_const(d->registered)) {
            if (ft->peer() == transfer->peer() && ft->streamId() == id) {
                taken = true;
                break;
            }
        }
    }
    if (!d->registered.contains(transfer))
        d->registered.append(transfer);
    return id;
}

void FileTransferManager::registerCopy(FileTransfer *transfer)
{
    if (!d->registered.contains(transfer))
        d->registered.append(transfer);
}

void FileTransferManager::unregisterTransfer(FileTransfer *transfer)
{
    d->registered.removeAll(transfer);
}

bool FileTransferManager::isRegistered(const FileTransfer *transfer) const
{
    return d->registered.contains(const_cast<FileTransfer *>(transfer));
}

JT_PushFT *FileTransferManager::pushTask() const
{
    return d->pft;
}

void FileTransferManager::incomingConnection(BSConnection *connection)
{
    // The taking transfer emits accepted(), whose slots may change the list, so the loop ends
    // right after the hand-over.
    for (FileTransfer *ft : std::as_const(d->registered)) {
        if (ft->waitsFor(connection)) {
            ft->takeConnection(connection);
            return;
        }
    }
    connection->close();
    delete connection;
}

void FileTransferManager::pft_incoming(const FTRequest &request)
{
    QString chosen;
    // This side's order decides, not the offer's. With SOCKS5 before in-band here and an offer
    // naming both, in-band is chosen only if SOCKS5 is disabled, its manager is gone or it reports
    // the stream id as not free for that peer.
    for (const QString &ns : std::as_const(d->priority)) {
        if (!request.streamTypes.contains(ns))
            continue;
        BytestreamManager *manager = managerForMethod(ns);
        if (manager && manager->isSidFree(request.from, request.id)) {
            chosen = ns;
            break;
        }
    }
    if (chosen.isEmpty()) {
        if (d->pft)
            d->pft->respondError(
                request.from, request.iq_id, Stanza::Error::NotAcceptable, QStringLiteral("No valid stream types"));
        return;
    }
    auto *ft = new FileTransfer(this);
    ft->takeRequest(request, chosen);
    d->incoming.append(ft);
    emit incomingReady();
}

// State of one transfer. The descriptive part (peer, names, ids, method, lengths) survives
// reset(), so it can still be read after the end; the counters, task and connection do not.
class FileTransfer::Private {
public:
    QPointer<FileTransferManager> m;
    QPointer<JT_FT> ft;
    Jid peer;
    QString fname;
    qint64 size = 0;
    // Bytes confirmed as written for a sender, bytes received for a receiver; reaching length ends
    // the data.
    qint64 sent = 0;
    // Sender: bytes handed to the connection so far.
    qint64 queued = 0;
    QString desc;
    bool rangeSupported = false;
    qint64 rangeOffset = 0;
    qint64 rangeLength = 0;
    qint64 length = 0;
    QString streamType;
    Thumbnail thumbnail;
    Hash hash;
    bool needStream = false;
    QString id;
    QString iq_id;
    BSConnection *c = nullptr;
    Jid proxy;
    int state = Idle;
    bool sender = false;
    // The offer named the in-band method too, so both sides may fall back to it.
    bool inBandOffered = false;
    // The error of the failed SOCKS5 stream, reported if the in-band one fails as well.
    int socksError = -1;
    int inBandWaitMs = defaultInBandWaitMs;
    QTimer *inBandWait = nullptr;
};

FileTransfer::FileTransfer(FileTransferManager *manager, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->m = manager;
}

FileTransfer::FileTransfer(const FileTransfer &other)
    : QObject(other.parent())
    , d(new Private)
{
    *d = *other.d;
    // The task, connection and timer stay with the original: with two holders both reset() calls
    // would dispose of the same connection, and the timer's handler acts on the original.
    d->ft = nullptr;
    d->c = nullptr;
    d->inBandWait = nullptr;
    d->socksError = -1;
    d->state = Idle;
    d->sent = 0;
    d->queued = 0;
    d->sender = false;
    d->needStream = false;
    if (d->m && d->m->isRegistered(&other))
        d->m->registerCopy(this);
}

FileTransfer::~FileTransfer()
{
    reset();
    delete d;
}

void FileTransfer::sendFile(
    const Jid &to, const QString &fname, qint64 size, const QString &desc, const Thumbnail &thumbnail)
{
    if (!d->m)
        return;
    d->state = Offering;
    d->peer = to;
    d->fname = fname;
    d->size = size;
    d->desc = desc;
    d->sender = true;
    d->id = d->m->registerTransfer(this);

    Client *client = d->m->client();
    // Without a live stream the offer would be dropped unanswered and never end.
    if (!client->hasStream()) {
        reset();
        failLater(NegotiationFailed);
        return;
    }
    d->ft = new JT_FT(client->rootTask());
    connect(d->ft, &Task::finished, this, &FileTransfer::ft_finished);
    d->ft->offer(to, d->id, fname, size, desc, d->m->streamPriority(), thumbnail);
    d->ft->sendFile();
}

void FileTransfer::acceptOffer(qint64 offset, qint64 length)
{
    // One answer per offer: a second accept would confuse the sender.
    if (d->state != AwaitingDecision || !d->m || !d->m->pushTask())
        return;
    d->state = Connecting;
    d->rangeOffset = offset;
    d->rangeLength = length;
    // A length of 0 means up to the end: for 1000 bytes and offset 200 that is 800. The answer
    // itself still carries the 0.
    d->length = length > 0 ? length : d->size - offset;
    // Set before the answer goes out, so the sender's bytestream finds a waiting transfer however
    // soon it comes.
    d->needStream = true;
    d->m->pushTask()->sendAccept(d->peer, d->iq_id, offset, length, d->streamType);
}

void FileTransfer::cancel()
{
    if (d->state == Idle)
        return;
    // An undecided offer is owed an answer, so the peer gets a refusal; a running stream is
    // closed. In the other states reset() alone gives up the task or the connection.
    if (d->state == AwaitingDecision && d->m && d->m->pushTask())
        d->m->pushTask()->respondError(d->peer, d->iq_id, Stanza::Error::Forbidden, QStringLiteral("Declined"));
    else if (d->state == Streaming && d->c)
        d->c->close();
    reset();
}

FileTransferManager *FileTransfer::manager() const
{
    return d->m;
}

int FileTransfer::state() const
{
    return d->state;
}

Jid FileTransfer::peer() const
{
    return d->peer;
}

QString FileTransfer::fileName() const
{
    return d->fname;
}

qint64 FileTransfer::fileSize() const
{
    return d->size;
}

QString FileTransfer::fileDescription() const
{
    return d->desc;
}

Thumbnail FileTransfer::thumbnail() const
{
    return d->thumbnail;
}

Hash FileTransfer::fileHash() const
{
    return d->hash;
}

bool FileTransfer::supportsRange() const
{
    return d->rangeSupported;
}

qint64 FileTransfer::rangeOffset() const
{
    return d->rangeOffset;
}

qint64 FileTransfer::transferLength() const
{
    return d->length;
}

QString FileTransfer::method() const
{
    return d->streamType;
}

QString FileTransfer::streamId() const
{
    return d->id;
}

BSConnection *FileTransfer::connection() const
{
    return d->c;
}

void FileTransfer::setProxy(const Jid &proxy)
{
    d->proxy = proxy;
}

Jid FileTransfer::proxy() const
{
    return d->proxy;
}

void FileTransfer::setInBandWaitMs(int msecs)
{
    d->inBandWaitMs = msecs;
}

// How much the application should pass to sendData() next: the free part of the window, but no
// more than the file still needs. With length 100000, queued 65536 and sent 40000, 25536 bytes are
// outstanding, the window has 40000 free and 34464 remain, so the result is 34464.
int FileTransfer::bytesWanted() const
{
    if (!d->c)
        return 0;
    // Counted here rather than from the connection's buffer: a block in flight has left
    // that buffer but is not confirmed yet.
    const qint64 outstanding = d->queued - d->sent;
    if (outstanding >= ftSendWindow)
        return 0;
    return int(qMin<qint64>(ftSendWindow - outstanding, d->length - d->queued));
}

void FileTransfer::sendData(const QByteArray &data)
{
    if (!d->c || !d->sender)
        return;
    const qint64 room = d->length - d->queued;
    if (room <= 0)
        return;
    // Anything beyond the agreed length is cut off: with 10 bytes of room a block of 20 is halved.
    const QByteArray block = data.size() > room ? data.left(room) : data;
    // Counted before the write, so that sent cannot overtake queued if the confirmation comes
    // during it.
    d->queued += block.size();
    d->c->write(block);
}

void FileTransfer::takeRequest(const FTRequest &request, const QString &method)
{
    d->state = AwaitingDecision;
    d->peer = request.from;
    d->id = request.id;
    d->iq_id = request.iq_id;
    d->fname = request.fname;
    d->size = request.size;
    d->desc = request.desc;
    d->rangeSupported = request.rangeSupported;
    d->streamType = method;
    d->thumbnail = request.thumbnail;
    d->hash = request.hash;
    d->inBandOffered = request.streamTypes.contains(IBBManager::ns());
}

bool FileTransfer::waitsFor(const BSConnection *connection) const
{
    return d->needStream && d->peer == connection->peer() && d->id == connection->sid();
}

void FileTransfer::takeConnection(BSConnection *connection)
{
    d->c = connection;
    d->needStream = false;
    if (d->inBandWait)
        d->inBandWait->stop();
    watchConnection(true);
    emit accepted();
    // The accept is put off to the event loop, so slots of accepted() can still call setProxy() or
    // cancel; doAccept() does nothing if the connection is gone by then.
    QTimer::singleShot(0, this, &FileTransfer::doAccept);
}

void FileTransfer::watchConnection(bool incoming)
{
    connect(d->c, &BSConnection::connected, this, &FileTransfer::stream_connected);
    connect(d->c, &ByteStream::connectionClosed, this, &FileTransfer::stream_connectionClosed);
    connect(d->c, &ByteStream::error, this, &FileTransfer::stream_error);
    if (incoming)
        connect(d->c, &QIODevice::readyRead, this, &FileTransfer::stream_readyRead);
    else
        connect(d->c, &QIODevice::bytesWritten, this, &FileTransfer::stream_bytesWritten);
}

void FileTransfer::failLater(int code)
{
    QTimer::singleShot(0, this, [this, code]() { emit error(code); });
}

void FileTransfer::ft_finished()
{
    JT_FT *ft = d->ft;
    // Cleared first, because reset() deletes d->ft and the task is still in the middle of its
    // finished signal.
    d->ft = nullptr;
    if (!ft)
        return;
    if (!ft->success()) {
        // 403 is XMPP's old code for forbidden, the condition cancel() answers a declined offer
        // with; 400 is bad request. Other codes count as failed negotiation.
        const int code = ft->statusCode();
        reset();
        emit error(code == 403 ? Rejected : code == 400 ? BadRequest : NegotiationFailed);
        return;
    }

    d->state = Connecting;
    d->rangeOffset = ft->rangeOffset();
    d->length = ft->rangeLength() > 0 ? ft->rangeLength() : d->size - d->rangeOffset;
    d->streamType = ft->streamType();
    BytestreamManager *manager = d->m ? d->m->managerForMethod(d->streamType) : nullptr;
    if (!manager) {
        reset();
        emit error(BadRequest);
        return;
    }
    d->c = manager->makeConnection();
    if (auto *s5b = qobject_cast<S5BConnection *>(d->c))
        s5b->setProxy(d->proxy);
    watchConnection(false);
    d->c->connectToJid(d->peer, d->id);
    emit accepted();
}

void FileTransfer::stream_connected()
{
    d->state = Streaming;
    emit connected();
}

void FileTransfer::stream_connectionClosed()
{
    // Bytes that came with the close still belong to the file.
    if (!d->sender && d->c && d->c->bytesAvailable() > 0)
        stream_readyRead();
    const bool complete = d->sent == d->length;
    reset();
    if (!complete)
        emit error(StreamLost);
}

// Takes what has arrived, dropping any bytes beyond the agreed length. Over SOCKS5 the receiver
// ends the stream as soon as it has everything; over in-band it waits for the sender's close.
void FileTransfer::stream_readyRead()
{
    if (!d->c)
        return;
    QByteArray block = d->c->readAll();
    const qint64 left = d->length - d->sent;
    if (block.size() > left)
        block.truncate(int(left));
    d->sent += block.size();
    // A slot of readyRead() may delete the transfer or cancel it, hence the guard and the second
    // look at d->c.
    QPointer<FileTransfer> self(this);
    emit readyRead(block);
    if (self && d->c && d->sent == d->length && qobject_cast<S5BConnection *>(d->c))
        finishStream();
}

void FileTransfer::stream_bytesWritten(qint64 n)
{
    d->sent += n;
    // On the last block the transfer is already reset when bytesWritten() goes out, so a slot
    // finds it idle.
    if (d->sent == d->length)
        finishStream();
    emit bytesWritten(n);
}

// All bytes are through. Over SOCKS5 the receiver closes; the sender ends only its
// writing half, so a proxy sees the end, and waits for the receiver's close before its own:
// a proxy may still hold bytes for the receiver and drop them when the sender goes first.
// An in-band stream ends with the sender's close, as before.
void FileTransfer::finishStream()
{
    if (auto *s5b = qobject_cast<S5BConnection *>(d->c)) {
        if (d->sender && s5b->manager()) {
            // Detached and cleared before endWrites(): the connection is now left to its manager
            // until the receiver closes or the time is up, and neither its signals nor reset()
            // below may touch this transfer's side of it.
            s5b->disconnect(this);
            d->c = nullptr;
            s5b->endWrites();
            s5b->manager()->disposeWhenPeerCloses(s5b, senderLingerMs);
        } else if (!d->sender) {
            s5b->close();
        }
    }
    reset();
}

void FileTransfer::stream_error(int code)
{
    if (fallBackInBand(code))
        return;
    const int socksError = d->socksError;
    reset();
    // The in-band stream never opened: the first failure says more.
    if (socksError >= 0) {
        emit error(socksError);
        return;
    }
    if (code == ByteStream::StreamRefused || code == ByteStream::StreamHostNotFound)
        emit error(ConnectFailed);
    else if (code == ByteStream::StreamProxyUnreachable)
        emit error(ProxyFailed);
    else
        emit error(StreamLost);
}

// A SOCKS5 stream that never connected (no host reachable, proxy gone) gives way to an
// in-band one under the same stream id: the sender, who opens bytestreams here, opens it,
// and the receiver waits for it a while.
bool FileTransfer::fallBackInBand(int code)
{
    const bool connectFailure = code == ByteStream::StreamRefused || code == ByteStream::StreamHostNotFound
        || code == ByteStream::StreamProxyUnreachable;
    // Only a transfer still connecting may switch: no bytes have moved, so the counters need no
    // correction. The cast also stops a failing in-band stream from falling back to itself.
    if (!connectFailure || d->state != Connecting || !d->m || !qobject_cast<S5BConnection *>(d->c))
        return false;
    const bool offered = d->sender ? d->m->streamPriority().contains(IBBManager::ns()) : d->inBandOffered;
    BytestreamManager *inBand = d->m->managerForMethod(IBBManager::ns());
    if (!offered || !inBand)
        return false;

    // The failed connection is in the middle of its error signal, so it is disconnected and passed
    // on, not deleted here.
    BSConnection *failed = d->c;
    d->c = nullptr;
    failed->disconnect(this);
    if (BytestreamManager *manager = failed->manager())
        manager->disposeConnection(failed, 0);
    else
        failed->deleteLater();
    d->socksError = code == ByteStream::StreamProxyUnreachable ? ProxyFailed : ConnectFailed;
    d->streamType = IBBManager::ns();
    if (d->sender) {
        d->c = inBand->makeConnection();
        watchConnection(false);
        d->c->connectToJid(d->peer, d->id);
        return true;
    }
    d->needStream = true;
    // The sender's in-band stream arrives through incomingConnection(), and takeConnection() then
    // stops this timer. The timer is made once and restarted on later use.
    if (!d->inBandWait) {
        d->inBandWait = new QTimer(this);
        d->inBandWait->setSingleShot(true);
        connect(d->inBandWait, &QTimer::timeout, this, [this]() {
            if (!d->needStream)
                return;
            const int socksError = d->socksError;
            reset();
            emit error(socksError);
        });
    }
    d->inBandWait->start(d->inBandWaitMs);
    return true;
}

void FileTransfer::doAccept()
{
    if (!d->c)
        return;
    if (auto *s5b = qobject_cast<S5BConnection *>(d->c))
        s5b->setProxy(d->proxy);
    d->c->accept();
}

// Brings the transfer back to idle and may be called in any state, also twice, since each part is
// checked or harmless when absent. The destructor relies on it too.
void FileTransfer::reset()
{
    if (d->m)
        d->m->unregisterTransfer(this);
    delete d->ft;
    d->ft = nullptr;
    if (d->c) {
        // Disconnected and cleared before disposal, so nothing the connection emits while closing
        // comes back here.
        d->c->disconnect(this);
        BSConnection *c = d->c;
        d->c = nullptr;
        // Reads state and sender, so it must come before they are cleared below; only a receiver
        // in mid-stream asks for a delay.
        const int delay = (d->state == Streaming && !d->sender) ? 3000 : 0;
        if (BytestreamManager *manager = c->manager())
            manager->disposeConnection(c, delay);
        else
            delete c;
    }
    if (d->inBandWait)
        d->inBandWait->stop();
    d->socksError = -1;
    d->state = Idle;
    d->sent = 0;
    d->queued = 0;
    d->sender = false;
    d->needStream = false;
}

} // namespace XMPP
