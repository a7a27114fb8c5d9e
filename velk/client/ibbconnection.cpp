#include "ibbconnection.h"

#include "client.h"
#include "ibbdata.h"
#include "ibbmanager.h"
#include "jid.h"
#include "jt_ibb.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace XMPP {

class IBBConnection::Private {
public:
    int state = Idle;
    quint16 sentSeq = 0;
    quint16 receivedSeq = 0;
    Jid peer;
    QString sid;
    QPointer<IBBManager> manager;
    QPointer<JT_IBB> request;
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
    // A close request may still be out; its answer is not awaited.
    if (d->request)
        disconnect(d->request, nullptr, this, nullptr);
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
        const int written = j->bytesWritten();
        QPointer<IBBConnection> self(this);
        if (d->closing) {
            resetState(false);
            emit delayedCloseFinished();
            if (!self)
                return;
        }
        if (bytesToWrite() > 0 || d->closePending)
            QTimer::singleShot(0, this, &IBBConnection::trySend);
        emit bytesWritten(written);
        return;
    }

    // Both failures are reported: the owner would otherwise wait for ever on a stream
    // the peer refused or on a block it never took.
    const QString text = j->statusString();
    resetState(true);
    setError(j->isOpenRequest() ? StreamRefused : StreamFailure, text);
}

void IBBConnection::trySend()
{
    // Nothing can be sent once the session's task tree is gone.
    if (d->request || d->state != Active || !d->manager || !d->manager->client()->rootTask())
        return;

    const QByteArray block = takeWrite(d->blockSize);
    if (block.isEmpty()) {
        if (!d->closePending)
            return;
        d->closePending = false;
        d->closing = true;
    }

    d->request = new JT_IBB(d->manager->client()->rootTask());
    connect(d->request, &Task::finished, this, &IBBConnection::ibb_finished);
    if (d->closing) {
        d->request->close(d->peer, d->sid);
    } else {
        d->request->sendData(d->peer, IBBData(d->sid, d->sentSeq, block));
        ++d->sentSeq; // wraps from 65535 to 0
    }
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
    clearWriteBuffer();
    if (clearReadBuffer) {
        ByteStream::clearReadBuffer();
        setOpenMode(QIODevice::NotOpen);
    } else {
        setOpenMode(bytesAvailable() > 0 ? QIODevice::ReadOnly : QIODevice::NotOpen);
    }
}

} // namespace XMPP
