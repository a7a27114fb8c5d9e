/*
 * Keeps the session's in-band bytestreams and routes the peers' requests to them. The serving
 * JT_IBB task reports open, data and close requests through signals. An open request becomes an
 * IBBConnection, which goes first to the claimer and otherwise into a short queue read by
 * takeIncomingConnection(). Data and close requests are matched by stream id and peer against the
 * active list, which link() and unlink() maintain. All streams share one count of unanswered
 * bytes, and when it drops the other waiting streams are woken.
 */
#include "ibbmanager.h"

#include "client.h"
#include "ibbconnection.h"
#include "ibbdata.h"
#include "jt_ibb.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace XMPP {

class IBBManager::Private {
public:
    Client *client = nullptr;
    QList<IBBConnection *> active;
    QList<IBBConnection *> incoming;
    // Turns null by itself if the task is destroyed elsewhere, which is why the request handlers
    // test it before answering.
    QPointer<JT_IBB> serving;
    QPointer<QObject> claimerContext;
    IncomingClaimer claimer;
    int holdTime = 60000;
    qint64 bytesInFlight = 0;
};

IBBManager::IBBManager(Client *client)
    : BytestreamManager(client)
    , d(new Private)
{
    d->client = client;
    d->serving = new JT_IBB(client->rootTask(), true);
    connect(d->serving, &JT_IBB::incomingRequest, this, &IBBManager::ibb_incomingRequest);
    connect(d->serving, &JT_IBB::incomingData, this, &IBBManager::takeIncomingData);
    connect(d->serving, &JT_IBB::closeRequest, this, &IBBManager::ibb_closeRequest);
}

IBBManager::~IBBManager()
{
    // Requests never taken are refused as they go.
    qDeleteAll(d->incoming);
    d->incoming.clear();
    // Streams still parented here close while the manager can still answer for them.
    qDeleteAll(findChildren<IBBConnection *>(QString(), Qt::FindDirectChildrenOnly));
    // The private data goes last, because the steps before it still read it.
    delete d->serving;
    delete d;
}

QString IBBManager::ns()
{
    return QStringLiteral("http://jabber.org/protocol/ibb");
}

Client *IBBManager::client() const
{
    return d->client;
}

bool IBBManager::isSidFree(const Jid &peer, const QString &sid)
{
    return findConnection(sid, peer) == nullptr;
}

BSConnection *IBBManager::makeConnection()
{
    return new IBBConnection(this);
}

IBBConnection *IBBManager::createConnection()
{
    return new IBBConnection(this);
}

void IBBManager::setIncomingClaimer(QObject *context, IncomingClaimer &&claimer)
{
    d->claimerContext = context;
    // Without a context the claimer is dropped at once, since nothing would tell when it has
    // become stale.
    d->claimer = context ? std::move(claimer) : IncomingClaimer();
}

void IBBManager::setIncomingHoldTime(int msecs)
{
    d->holdTime = msecs;
}

int IBBManager::incomingHoldTime() const
{
    return d->holdTime;
}

const char *IBBManager::sessionIdPrefix() const
{
    return "ibb_";
}

IBBConnection *IBBManager::takeIncomingConnection()
{
    return d->incoming.isEmpty() ? nullptr : d->incoming.takeFirst();
}

void IBBManager::ibb_incomingRequest(
    const Jid &from, const QString &id, const QString &sid, int blockSize, const QString &stanza)
{
    // A block size of 0 would refuse every block; the protocol allows 1..65535.
    if (!d->serving)
        return;
    // Refused before a stream object exists, so there is nothing to clean up.
    if (blockSize <= 0) {
        d->serving->respondError(from, id, Stanza::Error::BadRequest, QStringLiteral("Invalid block size"));
        return;
    }
    auto *c = new IBBConnection(this);
    // A peer asking for blocks of 100000 bytes gets a stream limited to 65535; a request for 4096
    // stays at 4096.
    c->setIncoming(from, id, sid, qMin(blockSize, 65535), stanza);
    if (d->claimerContext && d->claimer && d->claimer(c))
        return;
    // Requests nobody takes must not pile up: the queue is short and each waits a while.
    if (d->incoming.size() >= maxHeldRequests) {
        // The stream was not queued yet, so it is refused directly and no timer is started for it.
        refuseHeld(c);
        return;
    }
    d->incoming.append(c);
    // The stream is the timer's context, so deleting it cancels the callback. If the stream was
    // taken meanwhile, removeOne() finds nothing and the new owner's stream is left alone. The
    // hold time is read here, so a later change affects only later requests.
    QTimer::singleShot(d->holdTime, c, [this, c]() {
        if (d->incoming.removeOne(c))
            refuseHeld(c);
    });
    emit incomingReady();
}

void IBBManager::refuseHeld(IBBConnection *c)
{
    // Closing comes first, while the object is intact; deletion waits for the event loop, so
    // callers up the stack may still touch it.
    c->close();
    c->deleteLater();
}

void IBBManager::takeIncomingData(const Jid &from, const QString &id, const IBBData &data, Stanza::Kind kind)
{
    IBBConnection *c = findConnection(data.sid, from);
    if (!d->serving)
        return;
    if (!c) {
        // Only blocks sent as IQ expect an answer; one sent as a message is dropped silently when
        // its stream is unknown.
        if (kind == Stanza::IQ)
            d->serving->respondError(from, id, Stanza::Error::ItemNotFound, QStringLiteral("No such stream"));
        return;
    }
    // The block is checked before it is acknowledged, and a refusal answers the
    // data request itself, so the sender learns that this block was not taken.
    QString text;
    const int condition = c->takeIncomingData(data, &text);
    if (kind != Stanza::IQ)
        return;
    if (condition)
        d->serving->respondError(from, id, condition, text);
    else
        c->acknowledgeData(from, id);
}

void IBBManager::ibb_closeRequest(const Jid &from, const QString &id, const QString &sid)
{
    IBBConnection *c = findConnection(sid, from);
    if (!d->serving)
        return;
    if (!c) {
        d->serving->respondError(from, id, Stanza::Error::ItemNotFound, QStringLiteral("No such stream"));
        return;
    }
    // The blocks before the close are answered before it.
    c->sendHeldAnswers();
    // The acknowledgement goes out before the stream handles the close, so whatever the stream
    // does then comes after the answer.
    d->serving->respondAck(from, id);
    c->takePeerClose();
}

qint64 IBBManager::bytesInFlight() const
{
    return d->bytesInFlight;
}

bool IBBManager::mayAddBytesInFlight(qint64 bytes) const
{
    // The window may be filled exactly: with 1044480 bytes out, 4096 more reach 1048576 and fit,
    // while 4097 do not.
    return d->bytesInFlight + bytes <= sendWindowBytes;
}

void IBBManager::addBytesInFlight(qint64 bytes)
{
    d->bytesInFlight += bytes;
}

void IBBManager::removeBytesInFlight(qint64 bytes, IBBConnection *from)
{
    // Clamped so that the count never goes negative, which would widen the window for all streams.
    d->bytesInFlight = qMax<qint64>(0, d->bytesInFlight - bytes);
    // The wake-ups are queued, so no stream sends or changes the active list during this loop. The
    // stream that freed the room is skipped.
    for (IBBConnection *c : std::as_const(d->active)) {
        if (c != from && c->bytesToWrite() > 0)
            QTimer::singleShot(0, c, &IBBConnection::trySend);
    }
}

JT_IBB *IBBManager::servingTask() const
{
    return d->serving;
}

void IBBManager::link(IBBConnection *c)
{
    // Linking twice keeps a single entry, so a stream is not woken twice for the same room.
    if (!d->active.contains(c))
        d->active.append(c);
}

void IBBManager::unlink(IBBConnection *c)
{
    d->active.removeAll(c);
}

IBBConnection *IBBManager::findConnection(const QString &sid, const Jid &peer) const
{
    for (IBBConnection *c : d->active) {
        if (c->sid() == sid && (peer.full().isEmpty() || c->peer() == peer))
            return c;
    }
    return nullptr;
}

} // namespace XMPP
