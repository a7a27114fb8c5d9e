#include "ibbconnection.h"

#include "client.h"
#include "ibbdata.h"
#include "ibbmanager.h"
#include "jid.h"
#include "jt_ibb.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>
#include <utility>

namespace XMPP {

class IBBConnection::Private {
public:
    int state = Idle;
    quint16 sentSeq = 0;
    quint16 receivedSeq = 0;
    Jid peer;
    QString sid;
    QPointer<IBBManager> manager;
    // The open or close request under way.
    QPointer<JT_IBB> request;
    // Blocks sent and not answered yet, oldest first, with their sizes: a task can go
    // without an answer when the session does.
    struct Sent {
        QPointer<JT_IBB> task;
        int bytes = 0;
    };
    QList<Sent> inFlight;

    // Gives the window back for every block out; none is answered from now on.
    void dropInFlight(IBBConnection *q, bool deleteTasks)
    {
        const QList<Sent> sent = std::exchange(inFlight, {});
        for (const Sent &s : sent) {
            if (manager)
                manager->removeBytesInFlight(s.bytes, q);
            if (!s.task)
                continue;
            QObject::disconnect(s.task, nullptr, q, nullptr);
            if (deleteTasks)
                s.task->deleteSafely();
        }
    }
    // Answers to the peer's blocks (sender, request id) that wait for the reader to
    // catch up, oldest first.
    QList<QPair<Jid, QString>> heldAnswers;
    QString openRequestId;
    QString requestedStanza;
    int blockSize = 4096;
    bool closePending = false;
    bool closing = false;
};

IBBConnection::IBBConnection(IBBManager *manager)
    : BSConnection(manager)
    , d(new Private)
{
    d->manager = manager;
}

IBBConnection::~IBBConnection()
{
    clearWriteBuffer();
    close();
    // A close request or blocks may still be out; their answers are not awaited.
    if (d->request)
        disconnect(d->request, nullptr, this, nullptr);
    d->dropInFlight(this, false);
    if (d->manager)
        d->manager->unlink(this);
    delete d;
}

void IBBConnection::connectToJid(const Jid &peer, const QString &sid)
{
    close();
    resetState(true);
    if (!d->manager || !d->manager->client()->rootTask())
        return;
    d->state = Requesting;
    d->peer = peer;
    d->sid = sid;
    d->request = new JT_IBB(d->manager->client()->rootTask());
    connect(d->request, &Task::finished, this, &IBBConnection::ibb_finished);
    d->request->request(peer, sid, d->blockSize);
    d->request->go(true);
}

void IBBConnection::accept()
{
    if (d->state != WaitingForAccept || !d->manager)
        return;
    if (JT_IBB *serving = d->manager->servingTask())
        serving->respondAck(d->peer, d->openRequestId);
    d->state = Active;
    setOpenMode(QIODevice::ReadWrite);
    d->manager->link(this);
    emit connected();
}

void IBBConnection::close()
{
    switch (d->state) {
    case Idle:
        return;
    case Requesting:
        resetState(false);
        return;
    case WaitingForAccept:
        if (d->manager && d->manager->servingTask())
            d->manager->servingTask()->respondError(
                d->peer, d->openRequestId, Stanza::Error::Forbidden, QStringLiteral("Rejected"));
        resetState(false);
        return;
    default:
        d->closePending = true;
        trySend();
        return;
    }
}

Jid IBBConnection::peer() const
{
    return d->peer;
}

QString IBBConnection::sid() const
{
    return d->sid;
}

BytestreamManager *IBBConnection::manager() const
{
    return d->manager;
}

int IBBConnection::state() const
{
    return d->state;
}

int IBBConnection::blockSize() const
{
    return d->blockSize;
}

void IBBConnection::setBlockSize(int size)
{
    d->blockSize = qBound(1, size, 65535);
}

int IBBConnection::blocksInFlightLimit() const
{
    return qBound(1, IBBManager::sendWindowBytes / d->blockSize, maxBlocksInFlight);
}

qint64 IBBConnection::readData(char *data, qint64 maxSize)
{
    const qint64 n = ByteStream::readData(data, maxSize);
    if (!d->heldAnswers.isEmpty() && unreadBytes() <= unreadLimitBytes)
        sendHeldAnswers();
    return n;
}

qint64 IBBConnection::writeData(const char *data, qint64 size)
{
    if (d->state != Active || d->closePending || d->closing) {
        setErrorString(QStringLiteral("read only"));
        return 0;
    }
    appendWrite(QByteArray(data, int(size)));
    trySend();
    return size;
}

void IBBConnection::ibb_finished()
{
    JT_IBB *j = d->request;
    d->request = nullptr;
    if (!j)
        return;

    if (j->success()) {
        if (j->isOpenRequest()) {
            d->state = Active;
            setOpenMode(QIODevice::ReadWrite);
            if (d->manager)
                d->manager->link(this);
            emit connected();
            return;
        }
        // The answer to our close.
        resetState(false);
        emit delayedCloseFinished();
        return;
    }

    // Reported too: the owner would otherwise wait for ever on a stream the peer refused.
    const QString text = j->statusString();
    resetState(true);
    setError(j->isOpenRequest() ? StreamRefused : StreamFailure, text);
}

void IBBConnection::dataAnswered()
{
    auto *j = qobject_cast<JT_IBB *>(sender());
    const auto it = std::find_if(
        d->inFlight.begin(), d->inFlight.end(), [j](const Private::Sent &s) { return j && s.task == j; });
    if (it == d->inFlight.end())
        return;
    d->inFlight.erase(it);
    if (d->manager)
        d->manager->removeBytesInFlight(j->bytesWritten(), this);

    if (!j->success()) {
        // A block the peer did not take: what follows it cannot be used either. The peer
        // hears that the stream is over, and the owner that it failed.
        const QString text = j->statusString();
        if (d->manager && d->manager->client()->rootTask()) {
            auto *closing = new JT_IBB(d->manager->client()->rootTask());
            closing->close(d->peer, d->sid);
            closing->go(true);
        }
        resetState(true);
        setError(StreamFailure, text);
        return;
    }

    // New requests are made after the answer's distribution, not inside it.
    if (bytesToWrite() > 0 || d->closePending)
        QTimer::singleShot(0, this, &IBBConnection::trySend);
    emit bytesWritten(j->bytesWritten());
}

void IBBConnection::trySend()
{
    // Nothing can be sent once the session's task tree is gone.
    if (d->request || d->state != Active || !d->manager || !d->manager->client()->rootTask())
        return;
    Task *root = d->manager->client()->rootTask();

    const int limit = blocksInFlightLimit();
    while (d->inFlight.size() < limit && bytesToWrite() > 0) {
        // Every stream of the session shares one window; each may keep one block out.
        const qint64 size = qMin<qint64>(d->blockSize, bytesToWrite());
        if (!d->inFlight.isEmpty() && !d->manager->mayAddBytesInFlight(size))
            break;
        const QByteArray block = takeWrite(d->blockSize);
        d->manager->addBytesInFlight(block.size());
        auto *j = new JT_IBB(root);
        connect(j, &Task::finished, this, &IBBConnection::dataAnswered);
        j->sendData(d->peer, IBBData(d->sid, d->sentSeq, block));
        ++d->sentSeq; // wraps from 65535 to 0
        d->inFlight.append({ j, int(block.size()) });
        j->go(true);
    }

    // The close goes out once every block has been answered.
    if (!d->closePending || bytesToWrite() > 0 || !d->inFlight.isEmpty())
        return;
    d->closePending = false;
    d->closing = true;
    sendHeldAnswers();
    d->request = new JT_IBB(root);
    connect(d->request, &Task::finished, this, &IBBConnection::ibb_finished);
    d->request->close(d->peer, d->sid);
    d->request->go(true);
}

void IBBConnection::setIncoming(
    const Jid &peer, const QString &id, const QString &sid, int blockSize, const QString &stanza)
{
    d->state = WaitingForAccept;
    d->peer = peer;
    d->openRequestId = id;
    d->sid = sid;
    d->blockSize = blockSize;
    d->requestedStanza = stanza;
}

int IBBConnection::takeIncomingData(const IBBData &data, QString *errorText)
{
    if (data.seq != d->receivedSeq) {
        *errorText = QStringLiteral("Invalid sequence");
        return Stanza::Error::UnexpectedRequest;
    }
    if (data.data.size() > d->blockSize) {
        *errorText = QStringLiteral("Too much data");
        return Stanza::Error::BadRequest;
    }
    ++d->receivedSeq; // wraps from 65535 to 0
    if (!data.data.isEmpty()) {
        appendRead(data.data);
        emit readyRead();
    }
    return 0;
}

void IBBConnection::acknowledgeData(const Jid &from, const QString &id)
{
    if (!d->heldAnswers.isEmpty() || unreadBytes() > unreadLimitBytes) {
        d->heldAnswers.append({ from, id });
        if (unreadBytes() <= unreadLimitBytes)
            sendHeldAnswers();
        return;
    }
    if (d->manager && d->manager->servingTask())
        d->manager->servingTask()->respondAck(from, id);
}

void IBBConnection::sendHeldAnswers()
{
    const QList<QPair<Jid, QString>> held = std::exchange(d->heldAnswers, {});
    JT_IBB *serving = d->manager ? d->manager->servingTask() : nullptr;
    if (!serving)
        return;
    for (const auto &[to, id] : held)
        serving->respondAck(to, id);
}

qint64 IBBConnection::unreadBytes() const
{
    // Only what waits here: QIODevice's own buffer holds one chunk at most.
    return ByteStream::bytesAvailable() - QIODevice::bytesAvailable();
}

void IBBConnection::takePeerClose()
{
    resetState(false);
    emit connectionClosed();
}

void IBBConnection::resetState(bool clearReadBuffer)
{
    if (d->manager)
        d->manager->unlink(this);
    d->state = Idle;
    d->closePending = false;
    d->closing = false;
    d->sentSeq = 0;
    d->receivedSeq = 0;
    if (d->request) {
        JT_IBB *j = d->request;
        d->request = nullptr;
        disconnect(j, nullptr, this, nullptr);
        j->deleteSafely();
    }
    d->dropInFlight(this, true);
    d->heldAnswers.clear();
    clearWriteBuffer();
    if (clearReadBuffer) {
        ByteStream::clearReadBuffer();
        setOpenMode(QIODevice::NotOpen);
    } else {
        setOpenMode(bytesAvailable() > 0 ? QIODevice::ReadOnly : QIODevice::NotOpen);
    }
}

} // namespace XMPP
