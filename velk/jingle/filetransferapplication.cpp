/*
 * Transfers one file as a Jingle content, together with the pad and the manager that create such
 * contents and route session-info to them. After offer and answer, a connection from the transport
 * makes the content Active and deviceRequested asks the user for a device; setDevice() then starts
 * the read or write loop, which signals of the connection, the device and the hasher keep going.
 * At the end the sender may send a checksum and waits for "received", while the receiver compares
 * digests and confirms. Private holds the shared progress: bytesLeft, the hasher and the flags for
 * the closing steps. Both loops need the Active state, so that state is set before a device is
 * asked for.
 */
#include "filetransferapplication.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "filehasher.h"
#include "jinglelog_p.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "task.h"
#include "xmppfeatures.h"

#include <QtCore/QFile>
#include <QtCore/QMimeDatabase>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkDatagram>
#include <QtXml/QDomDocument>

namespace XMPP::Jingle::FileTransfer {

namespace {

// The bound itself is excluded: a file of 9999999 bytes is hashed before its offer, one of
// 10000000 bytes is offered with the hash type alone.
constexpr quint64 offerDigestLimit = 10000000;
constexpr qint64 readLimit = 65536;
// Stands in when a connection reports a block size of 0, which also covers a datagram connection
// that names none.
constexpr quint64 defaultBlockSize = 8192;
// A byte stream without a block size of its own (a socket) takes larger writes and keeps
// several queued, so the next ones go out before the last is confirmed; the bytes on the
// wire are the same.
constexpr quint64 streamWriteSize = 65536;
// Room for eight writes of 65536 bytes. The test is made before a write, so the queue can pass
// this mark by up to one write.
constexpr quint64 streamSendWindow = 512 * 1024;
// Used both to list the usable transports and to ask for the connection, so a change affects the
// two together.
constexpr TransportFeatures dataFeatures { 0x0828 };

bool isDatagrams(const Connection::Ptr &c)
{
    return c->features() & TransportFeature::Datagrams;
}

QString peerText(Session *session)
{
    return session ? session->peer().full() : QString();
}

} // namespace

class Application::Private {
public:
    explicit Private(Application *q)
        : q(q)
    {
    }

    Application *q;
    File file;
    // Once set, it takes the place of file in transferFile(), so a range in the answer decides
    // what is transferred.
    File acceptFile;
    bool closeDeviceOnFinish = true;
    bool streamingMode = false;
    // Set when the file is in and "received" is still to be sent. It makes
    // evaluateOutgoingUpdate() choose a session-info and keeps tryFinalizeIncoming() from running
    // again meanwhile.
    bool receivedPending = false;
    bool firstReadLogged = false;
    bool firstWriteLogged = false;
    Reason lastReason;
    Connection::Ptr connection;
    QPointer<QIODevice> device;
    // No value means the length is unknown and the end of the source or stream decides; 0 means
    // the announced bytes have all been handled.
    std::optional<quint64> bytesLeft;
    QList<Hash> outgoingChecksum;
    QList<Hash> incomingChecksum;
    QTimer *finalizeTimer = nullptr;
    // Runs from the answer to the offer until a data connection is up.
    QTimer *connectTimer = nullptr;
    std::unique_ptr<FileHasher> hasher;

    // The update evaluated last, when it is one of ours.
    OutgoingUpdate update { Action::NoAction, Reason() };
    // The digest of a small offered file, computed before the offer goes out.
    std::unique_ptr<FileHasher> offerHasher;
    bool prepareWaitsForDigest = false;
    // Whether digests to compare with are known (from the offer or a "checksum").
    bool checksumKnown = false;
    // The end marker goes to the hasher once, however many times the finishing methods are entered
    // before the digest is ready.
    bool hashEnding = false;
    // Blocks further writes and tells onDisconnected() that a close by the peer is no longer a
    // failure.
    bool sendingDone = false;
    bool waitingForChecksumLogged = false;
    Verification verification = Verification::NotHashed;

    Session *session() const { return q->pad() ? q->pad()->session() : nullptr; }
    QString peer() const { return peerText(session()); }
    // Without a session both this and isReceiver() are false, so code that treats "not sender" as
    // the receiver relies on a session being there.
    bool isSender() const { return session() && q->senders() == session()->role(); }
    bool isReceiver() const { return session() && q->senders() == session()->peerRole(); }
    const File &transferFile() const { return acceptFile.isNull() ? file : acceptFile; }
    bool isRanged() const { return transferFile().range().isValid(); }
    quint64 blockSize() const
    {
        const quint64 size = connection ? connection->blockSize() : 0;
        return size ? size : defaultBlockSize;
    }
    // A transport that frames each block (in-band, datagrams) gets one block at a time.
    bool isUnframedStream() const { return connection && !connection->blockSize() && !isDatagrams(connection); }
    quint64 writeSize() const { return isUnframedStream() ? streamWriteSize : blockSize(); }
    quint64 sendWindow() const { return isUnframedStream() ? streamSendWindow : blockSize(); }
    // For a framed connection the window is a single block: with a block size of 4096 there is
    // room while fewer than 4096 bytes are queued.
    bool hasSendRoom() const { return connection && quint64(connection->bytesToWrite()) < sendWindow(); }
    Manager *manager() const { return q->pad() ? static_cast<Manager *>(q->pad()->manager()) : nullptr; }

    void onConnectionConnected(Connection::Ptr c);
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onDisconnected();
    void setUpHashing();
    void readNextBlockFromTransport();
    void writeNextBlockToTransport();
    bool writeOneBlock();
    void finishSending();
    void tryFinalizeIncoming();
    void expectReceived();
    void startFinalizeTimer();
    void stopFinalizeTimer();
    void followConnectDeadline(State state);
    void onConnectTimeout();
    void handleStreamFail(const QString &message = QString());
    bool hasherBusy() const { return hasher && hasher->pendingBytes() >= FileHasher::backlogLimit; }
};

void Application::Private::onConnectionConnected(Connection::Ptr c)
{
    qCDebug(lcJingleFileTransfer, "jingle-ft: connected. ready to transfer user data with %s", qPrintable(peer()));
    connection = c;
    lastReason = Reason();

    // A valid range with length 0 runs to the end of the source and leaves bytesLeft unset: offset
    // 1000 and length 0 ask for a device at 1000 with no size.
    const File &f = transferFile();
    if (f.range().isValid()) {
        if (f.range().length)
            bytesLeft = f.range().length;
    } else {
        bytesLeft = f.size();
    }

    QObject::connect(c.data(), &Connection::disconnected, q, [this]() { onDisconnected(); });

    // In streaming mode the user reads the connection directly and no device is requested. The
    // read callback sees the bytes as they pass, which is how they still get hashed and counted.
    if (streamingMode) {
        qCDebug(lcJingleFileTransfer, "jingle-ft: streaming mode is active for %s", qPrintable(peer()));
        if (!isSender()) {
            setUpHashing();
            QPointer<Application> self(q);
            c->setReadCallback([self](char *data, qint64 size) {
                if (!self || size <= 0)
                    return;
                Private *p = self->d.get();
                if (p->hasher)
                    p->hasher->addData(QByteArray(data, int(size)));
                if (p->bytesLeft) {
                    // A peer that sends more than it announced does not wrap the count.
                    if (quint64(size) > *p->bytesLeft) {
                        p->handleStreamFail();
                        return;
                    }
                    *p->bytesLeft -= quint64(size);
                    // This runs inside the user's read. Finalizing can terminate the content, so
                    // it waits for the event loop, when that read has returned.
                    if (*p->bytesLeft == 0)
                        QTimer::singleShot(0, self, [self]() {
                            if (self)
                                self->d->tryFinalizeIncoming();
                        });
                }
            });
        }
        q->setState(State::Active);
        emit q->connectionReady();
        return;
    }

    QObject::connect(c.data(), &Connection::readyRead, q, [this]() { onReadyRead(); });
    // Queued, so a connection that emits bytesWritten from within write() does not enter the write
    // loop again before bytesLeft has been reduced.
    QObject::connect(
        c.data(), &Connection::bytesWritten, q, [this](qint64 bytes) { onBytesWritten(bytes); }, Qt::QueuedConnection);
    // Has to come before the request: a slot may call setDevice() at once, and the loops it starts
    // move nothing unless the state is Active.
    q->setState(State::Active);
    emit q->deviceRequested(f.range().isValid() ? f.range().offset : 0, bytesLeft);
}

// Makes the hasher if this side needs one; a second call changes nothing. A sender that offered
// the digest of a whole file needs none, while one that offered just a type hashes as it sends. A
// receiver hashes whenever the offer names a known type.
void Application::Private::setUpHashing()
{
    if (hasher)
        return;
    const Hash h = file.hash();
    const bool ranged = isRanged();
    if (h.type() != Hash::Unknown) {
        if (isSender()) {
            // A digest of the whole file says nothing about a range: hash what is sent.
            if ((h.data().isEmpty() || ranged) && file.range().hashes.isEmpty())
                hasher = std::make_unique<FileHasher>(h.type());
        } else {
            // The receiver checks what it got, against the offered digest when there is one.
            hasher = std::make_unique<FileHasher>(h.type());
            verification = Verification::Pending;
            if (!ranged && !h.data().isEmpty()) {
                // An offer may list a type without its digest; such entries are left out because
                // there is nothing to compare with.
                for (const Hash &offered : file.hashes()) {
                    if (!offered.data().isEmpty())
                        incomingChecksum.append(offered);
                }
                checksumKnown = true;
            } else if (ranged && !transferFile().range().hashes.isEmpty()) {
                incomingChecksum = transferFile().range().hashes;
                checksumKnown = true;
            }
        }
    }
    if (hasher) {
        // Restarts the loop that stopped at hasherBusy(). A sender whose window is full is left
        // alone here, as the next bytesWritten carries it on.
        QObject::connect(hasher.get(), &FileHasher::backlogDrained, q, [this]() {
            if (isSender()) {
                if (hasSendRoom())
                    writeNextBlockToTransport();
            } else if (device) {
                readNextBlockFromTransport();
            }
        });
    }
}

void Application::Private::onReadyRead()
{
    if (!firstReadLogged) {
        firstReadLogged = true;
        qCDebug(lcJingleFileTransfer, "jingle-ft: first data ready from %s", qPrintable(peer()));
    }
    // Until setDevice() has been called the bytes stay in the connection; that call starts the
    // reading itself.
    if (device && !isSender())
        readNextBlockFromTransport();
}

void Application::Private::readNextBlockFromTransport()
{
    // The state is tested on each round because a slot on progress() may end the content. At 0
    // bytes left the loop stops, so surplus bytes are not read into the file.
    while (q->state() == State::Active && (!bytesLeft || *bytesLeft > 0)) {
        // The hasher's queue is full: the bytes wait in the connection until it drains.
        if (hasherBusy())
            return;
        // Leaves the loop instead of the method, so the check for the end below still runs. An
        // empty file gets there too: bytesLeft is 0 and the loop body is skipped.
        if (connection->bytesAvailable() == 0 && !connection->hasPendingDatagrams())
            break;
        QByteArray block;
        if (isDatagrams(connection)) {
            block = connection->receiveDatagram().data();
            if (bytesLeft && quint64(block.size()) > *bytesLeft) {
                qCDebug(lcJingleFileTransfer, "jingle-ft: datagram of %lld bytes exceeds the %llu expected from %s",
                    qint64(block.size()), *bytesLeft, qPrintable(peer()));
                handleStreamFail();
                return;
            }
        } else {
            qint64 limit = readLimit;
            // Keeps a stream read within the file: with 1000 bytes left the limit drops from 65536
            // to 1000, and whatever follows stays in the connection.
            if (bytesLeft && *bytesLeft < quint64(readLimit))
                limit = qint64(*bytesLeft);
            block = connection->read(qMin(connection->bytesAvailable(), limit));
        }
        // Something was reported as waiting, so an empty block counts as a failed read.
        if (block.isEmpty()) {
            handleStreamFail();
            return;
        }
        if (hasher)
            hasher->addData(block);
        if (device->write(block) == -1) {
            handleStreamFail();
            return;
        }
        emit q->progress(quint64(device->pos()));
        if (bytesLeft)
            *bytesLeft -= quint64(block.size());
    }
    if (bytesLeft && *bytesLeft == 0)
        tryFinalizeIncoming();
}

void Application::Private::onDisconnected()
{
    // A content being removed already ends with its own reason.
    if (q->state() == State::Finished || !q->terminationReason().isNull())
        return;
    if (isSender()) {
        // Once everything went out, the peer may close before its confirmation arrives.
        if (!sendingDone) {
            qCDebug(lcJingleFileTransfer, "jingle-ft: connection closed before everything was sent to %s",
                qPrintable(peer()));
            handleStreamFail();
        }
        return;
    }
    if (device && !streamingMode)
        readNextBlockFromTransport();
    // The read above can itself have ended the content, with a reason that must not be replaced.
    if (q->state() == State::Finished)
        return;
    // A stream that closes before the announced size has arrived did not deliver the file.
    if (bytesLeft && *bytesLeft > 0) {
        qCDebug(lcJingleFileTransfer, "jingle-ft: connection closed with %llu bytes still expected from %s", *bytesLeft,
            qPrintable(peer()));
        handleStreamFail();
        return;
    }
    // With no announced size, the close is what marks the end of the file.
    tryFinalizeIncoming();
}

void Application::Private::onBytesWritten(qint64 bytes)
{
    if (!firstWriteLogged) {
        firstWriteLogged = true;
        qCDebug(lcJingleFileTransfer, "jingle-ft: wrote first %lld bytes for %s.", bytes, qPrintable(peer()));
    }
    // A confirmation frees room in the window, which makes this the usual pump for sending after
    // the first blocks.
    if (isSender() && hasSendRoom())
        writeNextBlockToTransport();
}

// Fills the send window. On a socket a file of 100000 bytes goes out as 65536 and 34464 bytes,
// then the loop stops with bytesLeft at 0; the next bytesWritten leads back here and
// writeOneBlock() calls finishSending().
void Application::Private::writeNextBlockToTransport()
{
    // The end is handled on the last block's confirmation, as with a single block in flight.
    while (writeOneBlock() && hasSendRoom() && (!bytesLeft || *bytesLeft > 0)) { }
}

// Whether a block went out and the next may follow at once.
bool Application::Private::writeOneBlock()
{
    if (q->state() != State::Active || !device || !connection || sendingDone)
        return false;
    if (bytesLeft && *bytesLeft == 0) {
        finishSending();
        return false;
    }
    // The block has not been read from the device yet, so nothing is lost by stopping;
    // backlogDrained starts the loop again.
    if (hasherBusy())
        return false;

    quint64 size = writeSize();
    if (bytesLeft)
        size = qMin(size, *bytesLeft);
    // A sequential source is asked for no more than it holds. Holding nothing is not its end: the
    // readyRead connection made in setDevice() resumes the sending.
    if (device->isSequential()) {
        size = qMin(size, quint64(qMax<qint64>(device->bytesAvailable(), 0)));
        if (size == 0)
            return false;
    }
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    const qint64 n = device->read(block.data(), qint64(size));
    if (n < 0) {
        handleStreamFail(QStringLiteral("source device failed"));
        return false;
    }
    if (n > 0) {
        // A read may return less than was asked for, and the rest of the buffer is uninitialized.
        block.truncate(n);
        if (hasher)
            hasher->addData(block);
        const bool sent = isDatagrams(connection) ? connection->sendDatagram(QNetworkDatagram(block))
                                                  : connection->write(block) != -1;
        if (!sent) {
            handleStreamFail();
            return false;
        }
        emit q->progress(quint64(device->pos()));
        if (bytesLeft)
            *bytesLeft -= quint64(n);
        return true;
    }
    // The source has nothing more. With bytes still announced that is a failure, as the peer would
    // wait for them; with no known length it is the normal end.
    if (bytesLeft) {
        qCDebug(lcJingleFileTransfer, "jingle-ft: source ended with %llu bytes still to send to %s", *bytesLeft,
            qPrintable(peer()));
        handleStreamFail();
        return false;
    }
    if (!hasher) {
        lastReason = Reason(Reason::Success);
        q->setState(State::Finished);
        return false;
    }
    finishSending();
    return false;
}

// Can run twice: first from the write loop, to close the sending side and queue the end of the
// hash, then from the hasher's finished signal, to pick up the digest. Without a hasher the first
// run goes straight to waiting for "received".
void Application::Private::finishSending()
{
    // The end of the bytes shows on the stream too: a relay may hold the last ones back
    // until it sees it.
    if (!sendingDone && connection && !isDatagrams(connection))
        connection->endWrites();
    sendingDone = true;
    if (!hasher) {
        expectReceived();
        return;
    }
    if (!hasher->isFinished()) {
        // The digest is read once the worker has hashed the last block.
        if (!hashEnding) {
            hashEnding = true;
            QObject::connect(hasher.get(), &FileHasher::finished, q, [this]() { finishSending(); });
            hasher->addData(QByteArray());
        }
        return;
    }
    const Hash h = hasher->result();
    // Hashing failed, so there is no checksum to send and the peer's confirmation is all that is
    // left to wait for.
    if (h.type() == Hash::Unknown || !h.isValid()) {
        expectReceived();
        return;
    }
    // The digest must be in the list before updated() goes out, because a filled list is what
    // makes evaluateOutgoingUpdate() choose a session-info.
    outgoingChecksum.append(h);
    emit q->updated();
}

// May be entered from the read loop, a disconnect, the hasher or an incoming checksum, in whatever
// order these happen. It returns as long as something is missing: first the bytes, then the own
// digest, then one to compare with. Without a hasher verification stays NotHashed and the file is
// confirmed as it is.
void Application::Private::tryFinalizeIncoming()
{
    if (q->state() == State::Finished || receivedPending)
        return;
    if (bytesLeft && *bytesLeft > 0)
        return;
    if (hasher) {
        if (!hasher->isFinished()) {
            if (!hashEnding) {
                hashEnding = true;
                QObject::connect(hasher.get(), &FileHasher::finished, q, [this]() { tryFinalizeIncoming(); });
                hasher->addData(QByteArray());
            }
            return;
        }
        // onIncomingChecksum() comes back here when the digest arrives; if it does not, the timer
        // ends the content as Unverified.
        if (!checksumKnown) {
            if (!waitingForChecksumLogged) {
                waitingForChecksumLogged = true;
                qCDebug(lcJingleFileTransfer, "jingle-ft: waiting for <checksum> with %s", qPrintable(peer()));
            }
            startFinalizeTimer();
            return;
        }
        const Hash computed = hasher->result();
        // Digests can be compared within one type only. If the peer sent none of ours, the file is
        // still confirmed, but marked Unverified.
        auto it = std::find_if(incomingChecksum.cbegin(), incomingChecksum.cend(),
            [&computed](const Hash &h) { return h.type() == computed.type(); });
        if (it != incomingChecksum.cend() && computed.isValid()) {
            if (*it == computed) {
                qCDebug(lcJingleFileTransfer, "checksum matched");
                verification = Verification::Verified;
                lastReason = Reason(Reason::Success);
            } else {
                qCDebug(lcJingleFileTransfer, "checksum mismatch: expected %s, got %s",
                    qPrintable(it->stringType() + QLatin1Char('+') + QString::fromLatin1(it->data().toBase64())),
                    qPrintable(
                        computed.stringType() + QLatin1Char('+') + QString::fromLatin1(computed.data().toBase64())));
                verification = Verification::Mismatch;
                stopFinalizeTimer();
                // The user's side learns of the mismatch through the termination reason, and no
                // "received" is sent.
                q->terminate(Reason::MediaError, QStringLiteral("checksum mismatch"));
                return;
            }
        } else {
            qCDebug(lcJingleFileTransfer, "jingle-ft: haven't found %s checksum within received checksums with %s",
                qPrintable(computed.stringType()), qPrintable(peer()));
            verification = Verification::Unverified;
        }
    }
    stopFinalizeTimer();
    // The file is in and checked as far as it can be, whether or not our confirmation is
    // acknowledged before the peer ends the content.
    lastReason = Reason(Reason::Success);
    // The content stays Active here: the confirmation travels as a session-info, and the callback
    // of that message sets Finished.
    receivedPending = true;
    emit q->updated();
}

void Application::Private::expectReceived()
{
    // Reached when the checksum message has been answered, or directly when there is no digest to
    // send.
    qCDebug(lcJingleFileTransfer, "jingle-ft: waiting for <received> for %s", qPrintable(peer()));
    startFinalizeTimer();
}

void Application::Private::startFinalizeTimer()
{
    // The timer is made once per content. After stopFinalizeTimer() the object remains, so a later
    // call does not start it again.
    if (finalizeTimer || q->state() == State::Finished)
        return;
    finalizeTimer = new QTimer(q);
    finalizeTimer->setSingleShot(true);
    finalizeTimer->setInterval(manager() ? manager()->finalizeTimeout() : 30000);
    // Running out counts as success on both sides. The sender has written all its bytes by then,
    // and the receiver has them all but could not compare them.
    QObject::connect(finalizeTimer, &QTimer::timeout, q, [this]() {
        if (isSender()) {
            qCDebug(lcJingleFileTransfer,
                "jingle-ft: Waiting for <received> timed out. But likely succeeded anyway. %s", qPrintable(peer()));
        } else {
            qCDebug(lcJingleFileTransfer,
                "jingle-ft: Waiting for <checksum> timed out. But likely succeeded anyway. %s", qPrintable(peer()));
            verification = Verification::Unverified;
        }
        lastReason = Reason(Reason::Success);
        q->setState(State::Finished);
    });
    finalizeTimer->start();
}

void Application::Private::stopFinalizeTimer()
{
    if (finalizeTimer)
        finalizeTimer->stop();
}

// Called on each state change. The timer starts at the first matching state and later ones do not
// restart it: with 60000 ms, a content accepted at 0 s and connecting from 20 s on still times out
// at 60 s.
void Application::Private::followConnectDeadline(State state)
{
    // Our own answer to the peer's offer waiting for its acknowledgement counts too.
    const bool answered = state == State::AwaitingAck && q->isRemote();
    if (answered || state == State::Accepted || state == State::Connecting) {
        if (connectTimer)
            return;
        connectTimer = new QTimer(q);
        connectTimer->setSingleShot(true);
        connectTimer->setInterval(manager() ? manager()->connectTimeout() : 60000);
        QObject::connect(connectTimer, &QTimer::timeout, q, [this]() { onConnectTimeout(); });
        connectTimer->start();
        return;
    }
    // Relies on the order of the State values: Active and what comes after it end the wait.
    if (connectTimer && state >= State::Active)
        connectTimer->stop();
}

void Application::Private::onConnectTimeout()
{
    if (q->state() >= State::Active)
        return;
    qCDebug(lcJingleFileTransfer, "jingle-ft: no data connection with %s in time", qPrintable(peer()));
    const QString text = QStringLiteral("no data connection was made in time");
    Session *s = session();
    // Contents already Finished do not count as company, so a session whose other files are done
    // is abandoned as well.
    bool alone = true;
    if (s) {
        for (XMPP::Jingle::Application *other : s->contentList())
            alone = alone && (other == q || other->state() == State::Finished);
    }
    // Stored before either way out, so lastReason() gives the timeout to whoever reacts to the
    // end.
    lastReason = Reason(Reason::Timeout, text);
    // The last content left ends the session without waiting for a peer that may answer
    // nothing any more; one of several is removed from it.
    if (s && alone) {
        s->abandon(Reason::Timeout, text);
        return;
    }
    q->terminate(Reason::Timeout, text);
}

// Finishes the content on the spot, which closes the connection and possibly the device. Callers
// have to return right after it and leave both alone.
void Application::Private::handleStreamFail(const QString &message)
{
    lastReason = Reason(Reason::FailedApplication, message.isEmpty() ? QStringLiteral("stream failed") : message);
    q->setState(State::Finished);
}

Application::Application(
    const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator, Origin senders)
    : XMPP::Jingle::Application(pad, contentName, creator, senders)
    , d(std::make_unique<Private>(this))
{
    // Without a manager the list stays empty and the selector has no transport to offer.
    QStringList transports;
    auto *m = d->manager();
    if (m && m->jingleManager())
        transports = m->jingleManager()->availableTransports(dataFeatures);
    setTransportSelector(new NSTransportsList(pad->session(), transports));
}

Application::~Application()
{
    // Destroying a hasher joins its worker thread, so this can block for a moment; it happens
    // while the rest of the object still exists.
    d->hasher.reset();
    d->offerHasher.reset();
    qCDebug(lcJingleFileTransfer, "jingle-ft: destroyed for %s", qPrintable(d->peer()));
}

File Application::file() const
{
    return d->file;
}

File Application::acceptFile() const
{
    return d->acceptFile;
}

// Takes a ready description as it is. Unlike the overload below it reads no file and starts no
// digest.
void Application::setFile(const File &file)
{
    d->file = file;
}

void Application::setFile(const QFileInfo &fileInfo, const QString &description, const Thumbnail &thumbnail)
{
    Session *session = d->session();
    Hash hash = Hash::fastestHash(session ? session->peerFeatures() : Features());

    File f;
    f.setDate(fileInfo.lastModified());
    f.setDescription(description);
    // This entry has a type but no digest yet. It tells the receiver which hash to compute, and it
    // makes this side hash while sending if no digest is added before the offer.
    if (hash.type() != Hash::Unknown)
        f.addHash(hash);
    f.setMediaType(QMimeDatabase().mimeTypeForFile(fileInfo).name());
    f.setName(fileInfo.fileName());
    f.setRange(Range());
    f.setSize(quint64(fileInfo.size()));
    f.setThumbnail(thumbnail);
    d->file = f;

    // A digest still being computed for an earlier file is dropped, so it cannot end up in this
    // description.
    d->offerHasher.reset();
    if (hash.type() != Hash::Unknown && quint64(fileInfo.size()) < offerDigestLimit) {
        // Read and hashed on the hasher's thread; the offer waits for the digest.
        d->offerHasher = std::make_unique<FileHasher>(hash.type());
        connect(d->offerHasher.get(), &FileHasher::finished, this, [this]() {
            const Hash digest = d->offerHasher->result();
            // Deleted later: this runs inside the hasher's own signal.
            d->offerHasher.release()->deleteLater();
            // If the file could not be hashed, the offer goes out with the bare type.
            if (digest.isValid())
                d->file.setHashes({ digest });
            // prepare() was called while the digest was being computed and did nothing then. The
            // hasher has been released by now, so this call goes through, and updated() asks for a
            // new evaluation.
            if (d->prepareWaitsForDigest) {
                d->prepareWaitsForDigest = false;
                prepare();
                emit updated();
            }
        });
        d->offerHasher->addFile(fileInfo.absoluteFilePath());
        d->offerHasher->addData(QByteArray());
    }
}

// To take effect in the answer this has to come before makeLocalAnswer(), which otherwise accepts
// the whole offered file.
void Application::setAcceptFile(const File &file)
{
    d->acceptFile = file;
}

// The reply to deviceRequested. Nothing here seeks, so for a range the device must already stand
// at the requested offset.
void Application::setDevice(QIODevice *device, bool closeOnFinish)
{
    // No device means the user cannot go on: the termination reason is set and updated() lets the
    // removal be sent.
    if (!device) {
        setTerminationReason(Reason(Reason::FailedApplication, QStringLiteral("No destination device")));
        emit updated();
        return;
    }
    d->device = device;
    d->closeDeviceOnFinish = closeOnFinish;

    // The hasher must exist before the first block moves, or the digest would lack that block.
    d->setUpHashing();
    if (d->isSender()) {
        // A source that has nothing yet goes on as soon as it has.
        if (device->isSequential())
            connect(device, &QIODevice::readyRead, this, [this]() {
                if (d->hasSendRoom())
                    d->writeNextBlockToTransport();
            });
        d->writeNextBlockToTransport();
    } else {
        d->readNextBlockFromTransport();
    }
}

void Application::setStreamingMode(bool mode)
{
    if (d->isSender()) {
        qCritical("streaming mode is implemented only for receiving, not sending");
        terminate(Reason::GeneralError, QStringLiteral("unsupported file sender streaming mode"));
        return;
    }
    // Once the connection is up its signals have been wired for one mode, so a later change is
    // ignored.
    if (state() <= State::Connecting)
        d->streamingMode = mode;
}

Connection::Ptr Application::connection() const
{
    return d->connection;
}

Application::Verification Application::verification() const
{
    return d->verification;
}

// The field is stored first, so that whatever closing the device or connection sets off, such as
// onDisconnected(), already finds Finished and returns. stateChanged comes last, when both are
// closed.
void Application::setState(State state)
{
    setStateField(state);
    d->followConnectDeadline(state);
    if (state == State::Finished) {
        d->stopFinalizeTimer();
        if (d->device && d->closeDeviceOnFinish)
            d->device->close();
        if (d->connection)
            d->connection->close();
        if (transport())
            disconnect(transport().data(), &Transport::updated, this, nullptr);
    }
    // A content on its way out no longer listens for a failing transport, while "updated" stays
    // connected until Finished.
    if ((state == State::Finishing || state == State::Finished) && transport())
        disconnect(transport().data(), &Transport::failed, this, nullptr);
    emit stateChanged(state);
}

std::optional<Stanza::Error> Application::lastError() const
{
    return {};
}

Reason Application::lastReason() const
{
    // A content ended through terminate() may have no reason of its own recorded, so the
    // termination reason answers instead.
    if (d->lastReason.isNull())
        return terminationReason();
    return d->lastReason;
}

// The file a peer's description carries, read into file when it is usable; else refusal
// says why the peer's file cannot be taken.
static XMPP::Jingle::Application::SetDescError readDescribedFile(
    const QDomElement &description, File *file, Reason *refusal)
{
    // The caller's file is written on success alone. A missing element leaves the refusal
    // untouched as well, while an unusable one fills it with the parser's explanation.
    const QDomElement fileEl = description.firstChildElement(QStringLiteral("file"));
    if (fileEl.isNull())
        return XMPP::Jingle::Application::Unparsed;
    QString why;
    const File f(fileEl, &why);
    if (f.isNull()) {
        *refusal = Reason(Reason::IncompatibleParameters, why);
        return XMPP::Jingle::Application::IncompatibleParameters;
    }
    *file = f;
    return XMPP::Jingle::Application::Ok;
}

Application::SetDescError Application::setRemoteOffer(const QDomElement &description)
{
    return readDescribedFile(description, &d->file, &d->lastReason);
}

Application::SetDescError Application::setRemoteAnswer(const QDomElement &description)
{
    const SetDescError result = readDescribedFile(description, &d->acceptFile, &d->lastReason);
    // Accepted also starts the deadline for a data connection, by way of setState().
    if (result == Ok)
        setState(State::Accepted);
    return result;
}

QDomElement Application::makeLocalOffer()
{
    if (d->file.isNull())
        return QDomElement();
    Thumbnail thumb = d->file.thumbnail();
    Session *session = d->session();
    // The image itself does not travel in the offer: its data goes to the client's BoB manager and
    // the description carries a "cid:" address for it.
    if (!thumb.data.isEmpty() && session && session->manager()) {
        const BoBData bob = session->manager()->client()->bobManager()->append(thumb.data, thumb.mimeType, 0);
        thumb.uri = QUrl(QStringLiteral("cid:") + bob.cid());
        d->file.setThumbnail(thumb);
    }
    QDomElement desc = pad()->doc()->createElementNS(NS, QStringLiteral("description"));
    const QDomElement fileEl = d->file.toXml(pad()->doc());
    if (!fileEl.isNull())
        desc.appendChild(fileEl);
    return desc;
}

QDomElement Application::makeLocalAnswer()
{
    if (d->file.isNull())
        return QDomElement();
    // Keeps the offered file as the accepted one, so transferFile() and the answer agree from here
    // on.
    if (d->acceptFile.isNull())
        d->acceptFile = d->file;
    QDomElement desc = pad()->doc()->createElementNS(NS, QStringLiteral("description"));
    const QDomElement fileEl = d->acceptFile.toXml(pad()->doc());
    if (!fileEl.isNull())
        desc.appendChild(fileEl);
    return desc;
}

OutgoingUpdate Application::evaluateOutgoingUpdate()
{
    // A file goes one way, so senders that are not exactly one party yield no update.
    if (d->file.isNull() || contentName().isEmpty()
        || (senders() != Origin::Initiator && senders() != Origin::Responder)) {
        d->update = { Action::NoAction, Reason() };
        return d->update;
    }
    // The offer goes out once its digest is known.
    if (d->offerHasher && state() <= State::ReadyToSend) {
        d->update = { Action::NoAction, Reason() };
        return d->update;
    }
    // Asked before the base class, because checksum and "received" are unknown to it. Both are
    // tied to the Active state, so terminating takes the other path.
    if (state() == State::Active && (!d->outgoingChecksum.isEmpty() || d->receivedPending)) {
        d->update = { Action::SessionInfo, Reason() };
        return d->update;
    }
    d->update = XMPP::Jingle::Application::evaluateOutgoingUpdate();
    return d->update;
}

QPair<QList<QDomElement>, OutgoingUpdateCB> Application::takeOutgoingUpdate()
{
    qCDebug(lcJingleFileTransfer, "jingle-ft: take outgoing update for %s", qPrintable(d->peer()));
    // Uses what evaluateOutgoingUpdate() stored last, so the two calls go in pairs.
    if (d->update.first == Action::NoAction)
        return {};
    QDomDocument *doc = pad()->doc();
    if (d->update.first == Action::SessionInfo) {
        const ContentAttributes attributes(creator(), contentName());
        if (d->receivedPending) {
            // Cleared as the element is taken, so the next evaluation does not choose it again.
            // The callback then ends the content with success.
            d->receivedPending = false;
            QDomElement received = attributes.toXml(doc, QStringLiteral("received"), NS);
            // The content may be deleted before the reply comes, hence the guarded pointer in the
            // callback.
            QPointer<Application> self(this);
            return { { received }, [self](Task *) {
                        if (!self || self->state() == State::Finished)
                            return;
                        self->d->lastReason = Reason(Reason::Success);
                        self->setState(State::Finished);
                    } };
        }
        if (!d->outgoingChecksum.isEmpty()) {
            QDomElement checksum = attributes.toXml(doc, QStringLiteral("checksum"), NS);
            QDomElement fileEl;
            if (d->isRanged()) {
                // A range's digest travels inside its range, so the receiver can check it.
                Range range = d->transferFile().range();
                range.hashes = d->outgoingChecksum;
                fileEl = doc->createElementNS(NS, QStringLiteral("file"));
                fileEl.appendChild(range.toXml(doc));
            } else {
                File f;
                f.setHashes(d->outgoingChecksum);
                fileEl = f.toXml(doc);
            }
            checksum.appendChild(fileEl);
            // Emptied here for the same reason as the flag above. The wait for "received" begins
            // with the reply to this message, not with its sending.
            d->outgoingChecksum.clear();
            QPointer<Application> self(this);
            return { { checksum }, [self](Task *) {
                        if (self)
                            self->d->expectReceived();
                    } };
        }
    }
    return XMPP::Jingle::Application::takeOutgoingUpdate();
}

bool Application::isTransportReplaceEnabled() const
{
    // From Active on, bytes may have gone over the present connection and been counted and hashed,
    // so the transport is no longer exchanged.
    return state() < State::Active;
}

void Application::prepare()
{
    // Only a note is left here: the handler set up in setFile() calls prepare() again once the
    // digest is there.
    if (d->offerHasher) {
        d->prepareWaitsForDigest = true;
        return;
    }
    if (!transport())
        selectNextTransport();
    if (transport()) {
        // Set before the transport is prepared, so that anything it reports meanwhile finds the
        // content ready.
        setState(State::ReadyToSend);
        prepareTransport();
    }
}

void Application::prepareTransport()
{
    // The handler is registered before prepare(), so a connection or failure that comes during
    // that call is not missed.
    expectSingleConnection(dataFeatures, [this](Connection::Ptr c) { d->onConnectionConnected(c); });
    transport()->prepare();
}

void Application::start()
{
    // The peer may have opened its stream before our accept was acknowledged (an in-band
    // one at once): the content is already moving data and must not go back to connecting.
    if (!transport() || state() >= State::Active)
        return;
    // The order matters: a transport that connects within start() sets Active, which a later
    // change to Connecting would undo.
    setState(State::Connecting);
    transport()->start();
}

void Application::terminate(Reason::Condition condition, const QString &comment)
{
    // A content already finishing or finished keeps its first reason.
    if (state() > State::Active)
        return;
    d->stopFinalizeTimer();
    setTerminationReason(Reason(condition, comment));
    if (transport()) {
        // Cut off before stop(), so signals sent while stopping cannot lead to the choice of
        // another transport.
        transport()->disconnect(this);
        transport()->stop();
    }
    // The peer has not been told of this content yet, so there is nothing to remove on its side
    // and it ends at once. Otherwise updated() leads to a message carrying the reason.
    if (!isRemote() && state() <= State::ReadyToSend) {
        d->lastReason = terminationReason();
        setState(State::Finished);
        return;
    }
    emit updated();
}

void Application::incomingRemove(const Reason &reason)
{
    // A sender that removes its file with success before all of it arrived and was checked
    // does not make it arrive.
    const bool arrived = d->lastReason.condition() == Reason::Success;
    if (d->isReceiver() && reason.condition() == Reason::Success && !arrived)
        d->lastReason = Reason(Reason::FailedApplication, QStringLiteral("removed before the file arrived"));
    else
        d->lastReason = reason;
    setState(State::Finished);
}

void Application::onIncomingChecksum(const File &checksumFile)
{
    // Accepted on the receiving side, and there only if a hasher was set up to give a digest to
    // compare with.
    if (!d->hasher || !d->session() || senders() != d->session()->peerRole()) {
        qCDebug(lcJingleFileTransfer, "jingle-ft: unexpected incoming checksum. was it negotiated? %s",
            qPrintable(d->peer()));
        return;
    }
    // A digest for another range proves nothing about ours: with offset 1000 and length 500 here,
    // one for offset 0 and length 500 is left out, and the file ends as Unverified.
    if (d->isRanged()) {
        const Range theirs = checksumFile.range();
        const Range ours = d->transferFile().range();
        if (theirs.offset == ours.offset && theirs.length == ours.length)
            d->incomingChecksum.append(theirs.hashes);
    } else {
        d->incomingChecksum.append(checksumFile.hashes());
    }
    d->checksumKnown = true;
    d->stopFinalizeTimer();
    // The checksum may overtake the last bytes. This call then returns early, and the read loop
    // finalizes when they are in.
    d->tryFinalizeIncoming();
}

void Application::onReceived()
{
    // Only the receiving side confirms; a confirmation of bytes we were to receive means nothing.
    if (!d->isSender() || state() == State::Finished)
        return;
    d->stopFinalizeTimer();
    d->lastReason = Reason(Reason::Success);
    setState(State::Finished);
}

Pad::Pad(Manager *manager, Session *session)
    : m_manager(manager)
    , m_session(session)
{
}

QString Pad::ns() const
{
    return NS;
}

Session *Pad::session() const
{
    return m_session;
}

ApplicationManager *Pad::manager() const
{
    return m_manager;
}

QString Pad::generateContentName(Origin senders)
{
    // The prefix tells an offer of ours from a request for the peer's file. The number is 16 bits
    // wide in four hex digits, so 175 gives "fileoffer_00af"; names already in use under our role
    // are drawn again.
    const QString prefix = senders == m_session->role() ? QStringLiteral("fileoffer") : QStringLiteral("filereq");
    QString name;
    do {
        const quint32 value = QRandomGenerator::global()->generate() & 0xffff;
        name = QStringLiteral("%1_%2").arg(prefix).arg(value, 4, 16, QLatin1Char('0'));
    } while (m_session->content(name, m_session->role()));
    return name;
}

// The first known element decides the result. It counts as understood even when its content is
// gone or its file is unusable; unknown elements are logged and passed over.
bool Pad::incomingSessionInfo(const QDomElement &jingle)
{
    for (QDomElement child = jingle.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("checksum") && child.namespaceURI() == NS) {
            const ContentAttributes attributes(child);
            const File f(child.firstChildElement(QStringLiteral("file")));
            auto *app = qobject_cast<Application *>(m_session->content(attributes.name, attributes.creator));
            if (app && !f.isNull()) {
                // For the log line only: a ranged checksum carries its digest inside the range, so
                // the plain list is empty there.
                const Hash first = f.hashes().isEmpty() ? f.range().hashes.value(0) : f.hashes().first();
                qCDebug(lcJingleFileTransfer, "jingle-ft: got checksum: %s for %s",
                    qPrintable(first.stringType() + QLatin1Char('+') + QString::fromLatin1(first.data().toBase64())),
                    qPrintable(peerText(m_session)));
                app->onIncomingChecksum(f);
            }
            return true;
        }
        if (child.tagName() == QLatin1String("received") && child.namespaceURI() == NS) {
            const ContentAttributes attributes(child);
            auto *app = qobject_cast<Application *>(m_session->content(attributes.name, attributes.creator));
            if (app) {
                qCDebug(lcJingleFileTransfer, "jingle-ft: got received for %s", qPrintable(peerText(m_session)));
                app->onReceived();
            }
            return true;
        }
        qCDebug(lcJingleFileTransfer, "jingle-ft: unknown session-info: %s", qPrintable(child.tagName()));
    }
    return false;
}

Manager::Manager(QObject *parent)
    : ApplicationManager(parent)
{
}

Manager::~Manager()
{
    if (m_jingle)
        m_jingle->unregisterApplication(NS);
}

void Manager::setJingleManager(Jingle::Manager *manager)
{
    m_jingle = manager;
}

Jingle::Manager *Manager::jingleManager() const
{
    return m_jingle;
}

XMPP::Jingle::Application *Manager::startApplication(
    const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator, Origin senders)
{
    // The same rule evaluateOutgoingUpdate() applies, checked here so that a content that could
    // not send anything is not created.
    if (contentName.isEmpty() || (senders != Origin::Initiator && senders != Origin::Responder)) {
        qCDebug(lcJingleFileTransfer, "Invalid Jingle file transfer start parameters");
        return nullptr;
    }
    // No pointer is kept here, so the caller is responsible for the object.
    return new Application(pad, contentName, creator, senders);
}

ApplicationManagerPad *Manager::pad(Session *session)
{
    return new Pad(this, session);
}

void Manager::closeAll(const QString &) { }

QStringList Manager::discoFeatures() const
{
    return { NS };
}

void Manager::setFinalizeTimeout(int msec)
{
    // Read when a content creates its timer, so a new value does not touch waits already running.
    m_finalizeTimeout = msec;
}

int Manager::finalizeTimeout() const
{
    return m_finalizeTimeout;
}

void Manager::setConnectTimeout(int msec)
{
    // Applies to contents that start their connection deadline after this call.
    m_connectTimeout = msec;
}

int Manager::connectTimeout() const
{
    return m_connectTimeout;
}

} // namespace XMPP::Jingle::FileTransfer
