/*
 * Carries Jingle data over in-band bytestreams. The manager keeps a registry of connections by
 * peer and sid, from which it matches streams the peer opens; a transport negotiates those
 * connections through transport elements; and a connection presents the underlying IBB stream as
 * its own device. A connection is prepared, sent, acknowledged and accepted before openStream()
 * moves it to Connecting, where the initiator opens the stream and the responder waits for it. The
 * transport and the registry both hold strong references, and both drop them on connectionClosed.
 */
#include "jingleibb.h"

#include "client.h"
#include "ibbconnection.h"
#include "ibbmanager.h"
#include "jinglelog_p.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "task.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

namespace XMPP {
namespace Jingle {
namespace IBB {

namespace {

// Masks of TransportFeature bits: 0x082A is 0x0800 + 0x0020 + 0x0008 + 0x0002, that is
// DataTransfer, Lossless, InOrder and ServerRouted. The other two add Streamed; the transport's
// leaves out InOrder and the connection's leaves out ServerRouted.
constexpr quint32 managerFeatures = 0x082A;
constexpr quint32 transportFeatures = 0x0A22;
constexpr quint32 connectionFeatures = 0x0A28;

using RegistryKey = QPair<QString, QString>;

} // namespace

// ---------------------------------------------------------------------------------------

class Connection::Private {
public:
    QPointer<Client> client;
    Jid peer;
    QString sid;
    quint64 blockSize = Transport::defaultBlockSize;
    QPointer<IBBConnection> stream;
    State state = State::Created;
    Origin creator = Origin::None;
    bool awaitsStream = false;
    // Set once, in finish(), and not cleared again. It is not the same as State::Finished, which
    // close() also sets while the stream is still winding down, so end-of-life checks use this
    // flag and not the state.
    bool finished = false;
};

Connection::Connection(Client *client, const Jid &peer, const QString &sid, quint64 blockSize)
    : d(new Private)
{
    d->client = client;
    d->peer = peer;
    d->sid = sid;
    d->blockSize = blockSize;
}

Connection::~Connection()
{
    // Every stream still a child, the current one or one let go and not deleted yet: each
    // closes as it is deleted with its parent, when this is no longer a connection.
    for (IBBConnection *stream : findChildren<IBBConnection *>())
        disconnect(stream, nullptr, this, nullptr);
}

Jid Connection::peer() const
{
    return d->peer;
}

QString Connection::sid() const
{
    return d->sid;
}

quint64 Connection::blockSize() const
{
    return d->blockSize;
}

// Counts until openStream() hands the size to the new stream; a later change does not reach a
// stream already made.
void Connection::setBlockSize(quint64 size)
{
    d->blockSize = size;
}

TransportFeatures Connection::features() const
{
    return TransportFeatures(connectionFeatures);
}

State Connection::state() const
{
    return d->state;
}

void Connection::setState(State state)
{
    d->state = state;
}

Origin Connection::creator() const
{
    return d->creator;
}

void Connection::setCreator(Origin creator)
{
    d->creator = creator;
}

bool Connection::awaitsStream() const
{
    // The flag alone is not enough: a connection that has its stream, or has ended, must not take
    // another one under the same sid.
    return d->awaitsStream && !d->stream && !d->finished;
}

void Connection::setAwaitsStream(bool awaits)
{
    d->awaitsStream = awaits;
}

IBBConnection *Connection::stream() const
{
    return d->stream;
}

// Call it with no stream attached, since a former one would be neither disconnected nor released
// here; openStream() and handleIncoming() check that first. The stream becomes a child, so it
// cannot outlive this object. The signals are connected before the stream is opened or accepted,
// so that its outcome is heard.
void Connection::attachStream(IBBConnection *stream)
{
    d->stream = stream;
    stream->setParent(this);
    connect(stream, &IBBConnection::readyRead, this, &Connection::readyRead);
    connect(stream, &IBBConnection::bytesWritten, this, &Connection::bytesWritten);
    connect(stream, &IBBConnection::aboutToClose, this, &Connection::aboutToClose);
    connect(stream, &IBBConnection::connected, this, [this]() {
        d->state = State::Active;
        // Unbuffered: the bytes stay in the stream until read, so none is lost at the end.
        setOpenMode(d->stream->openMode() | QIODevice::Unbuffered);
        emit connected();
    });
    connect(stream, &IBBConnection::connectionClosed, this, &Connection::streamClosed);
    connect(stream, &IBBConnection::delayedCloseFinished, this, &Connection::streamClosed);
    connect(stream, &IBBConnection::error, this, &Connection::streamFailed);
}

// Reached from both connectionClosed and delayedCloseFinished. Bytes the peer sent before closing
// are still in the stream, so with data left the end is put off: the device turns read-only, and
// readDataInternal() finishes once the rest is read. With nothing left it ends at once.
void Connection::streamClosed()
{
    if (d->finished)
        return;
    d->state = State::Finishing;
    if (bytesAvailable() > 0) {
        setOpenMode(QIODevice::ReadOnly | QIODevice::Unbuffered);
        return;
    }
    finish();
}

void Connection::streamFailed(int code)
{
    if (d->finished)
        return;
    // A refused open, a block the peer did not take: what was sent is incomplete, so the
    // owner hears the error before the end.
    const QString text = d->stream ? d->stream->errorText() : QString();
    // A listener may delete this object while the error is reported, so no member is touched
    // afterwards until the guard has been checked.
    const QPointer<Connection> self(this);
    setError(code, text.isEmpty() ? QStringLiteral("in-band stream failed") : text);
    if (self)
        finish();
}

// The one place where a connection ends. The flag goes up before any signal, so a listener that
// calls close() or triggers a second end returns at once.
void Connection::finish()
{
    if (d->finished)
        return;
    d->finished = true;
    d->state = State::Finished;
    if (d->stream) {
        // The member is cleared and the signals cut before the stream goes, so its own closing
        // cannot call back in here. It is deleted later because this may be running inside one of
        // its signals.
        IBBConnection *stream = d->stream;
        d->stream = nullptr;
        disconnect(stream, nullptr, this, nullptr);
        stream->deleteLater();
    }
    setOpenMode(QIODevice::NotOpen);
    // Whoever holds the last reference may let go on hearing it: this can be gone then.
    const QPointer<Connection> self(this);
    emit connectionClosed();
    if (self)
        emit disconnected();
}

// Ends at once when there is no stream or the stream was not open yet. Otherwise the stream is
// asked to close and the real end comes with its signal, through streamClosed(), so
// connectionClosed may be emitted after this returns.
void Connection::close()
{
    if (d->finished)
        return;
    if (!d->stream) {
        QIODevice::close();
        // The last line: finishing may be what lets this go.
        finish();
        return;
    }
    const QPointer<Connection> self(this);
    d->stream->close();
    // Its close may have ended this already, or been the end of it.
    if (!self || d->finished)
        return;
    // A stream not yet open is reset at once and says nothing: end here then.
    if (d->stream->state() == IBBConnection::Idle) {
        d->state = State::Finished;
        finish();
        return;
    }
    // The stream may stay open for a while to finish its close, so this device takes over whatever
    // mode the stream has now.
    setOpenMode(d->stream->openMode() | QIODevice::Unbuffered);
    d->state = State::Finished;
}

qint64 Connection::bytesAvailable() const
{
    return (d->stream ? d->stream->bytesAvailable() : 0) + XMPP::Jingle::Connection::bytesAvailable();
}

qint64 Connection::bytesToWrite() const
{
    return (d->stream ? d->stream->bytesToWrite() : 0) + XMPP::Jingle::Connection::bytesToWrite();
}

qint64 Connection::readDataInternal(char *data, qint64 maxSize)
{
    if (!d->stream)
        return d->finished ? -1 : 0;
    const qint64 n = d->stream->read(data, maxSize);
    // With 100 bytes left after the peer closed, a read of 60 leaves 40 and changes nothing; the
    // read of those 40 empties the stream and schedules the end. Finishing right here would emit
    // the closing signals before the caller has its data.
    if (d->state == State::Finishing && d->stream->bytesAvailable() == 0) {
        // Ends after this read has returned its bytes.
        QTimer::singleShot(0, this, [this]() {
            // Checked again because things can change before the timer fires: an earlier timer or
            // close() may have ended the connection already.
            if (d->state == State::Finishing && bytesAvailable() == 0)
                finish();
        });
    }
    return n;
}

qint64 Connection::writeData(const char *data, qint64 size)
{
    if (!d->stream)
        return -1;
    return d->stream->write(data, size);
}

// ---------------------------------------------------------------------------------------

class Transport::Private {
public:
    Transport *q = nullptr;
    QPointer<Manager> manager;
    // Keyed by sid. An entry goes when its connection closes, so loops that may close connections
    // walk a copy.
    QMap<QString, Connection::Ptr> connections;
    quint64 defaultBlockSize = Transport::defaultBlockSize;

    Session *session() const { return q->pad()->session(); }
    Origin localRole() const { return session()->role(); }

    // Registers a connection with the manager but does not add it to the map: callers insert it
    // once they decide to keep it. Null when the manager is gone or the sid is already in use with
    // this peer.
    Connection::Ptr newConnection(const QString &sid, quint64 blockSize, Origin creator)
    {
        if (!manager)
            return {};
        Connection::Ptr c = manager->registerConnection(session()->peer(), sid, blockSize);
        if (!c)
            return {};
        c->setCreator(creator);
        // The initiator opens every stream; the responder waits for them.
        c->setAwaitsStream(localRole() == Origin::Responder);
        // The handlers capture the raw pointer, since a shared one stored in the connection's own
        // signal would keep it alive for good.
        Connection *raw = c.data();
        QObject::connect(raw, &Connection::connected, q, [this]() {
            if (q->state() == State::Connecting)
                q->setState(State::Active);
        });
        QObject::connect(raw, &Connection::connectionClosed, q, [this, raw]() {
            auto it = connections.find(raw->sid());
            // Compares the object and not just the sid: a connection that was turned down and
            // never inserted must not remove another one.
            if (it != connections.end() && it.value().data() == raw)
                connections.erase(it);
        });
        return c;
    }

    // May be called repeatedly, from start(), after an acknowledgement or after an answer: just a
    // connection in Accepted without a stream goes on, and it leaves that state at once. The
    // responder stops at Connecting, and its stream arrives through Manager::handleIncoming().
    void openStream(const Connection::Ptr &c)
    {
        if (c->stream() || c->state() != State::Accepted)
            return;
        c->setState(State::Connecting);
        if (localRole() != Origin::Initiator)
            return;
        Client *client = manager && manager->jingleManager() ? manager->jingleManager()->client() : nullptr;
        IBBConnection *stream = client ? client->ibbManager()->createConnection() : nullptr;
        if (!stream) {
            c->close();
            return;
        }
        stream->setBlockSize(int(c->blockSize()));
        c->attachStream(stream);
        stream->connectToJid(session()->peer(), c->sid());
        // Without a session the request never leaves and nothing would be reported.
        if (stream->state() == IBBConnection::Idle)
            c->close();
    }

    QDomElement makeElement(const Connection::Ptr &c) const
    {
        QDomElement e = q->pad()->doc()->createElementNS(transportNS, QStringLiteral("transport"));
        e.setAttribute(QStringLiteral("sid"), c->sid());
        e.setAttribute(QStringLiteral("block-size"), QString::number(c->blockSize()));
        return e;
    }

    // The map is emptied first, so the connectionClosed handlers find nothing to erase while the
    // copied list is closed.
    void abort()
    {
        const QList<Connection::Ptr> all = connections.values();
        connections.clear();
        for (const Connection::Ptr &c : all)
            c->close();
        q->onFinish(Reason::Cancel);
    }
};

Transport::Transport(const TransportManagerPad::Ptr &pad, Origin creator)
    : XMPP::Jingle::Transport(pad, creator)
    , d(new Private)
{
    d->q = this;
    // Null if the pad belongs to another kind of manager; newConnection() then gives null and no
    // channel can be made.
    d->manager = qobject_cast<Manager *>(pad->manager());
    if (d->manager)
        connect(d->manager, &Manager::abortAllRequested, this, [this]() { d->abort(); });
}

Transport::~Transport()
{
    qCDebug(lcJingleIbb, "jingle-ibb: destroy");
    const QList<Connection::Ptr> all = d->connections.values();
    for (const Connection::Ptr &c : all) {
        // Disconnected before closing, as the handlers would otherwise run on a transport that is
        // being destroyed.
        c->disconnect(this);
        c->close();
    }
    qCDebug(lcJingleIbb, "destroying ibb private");
}

// Makes the connections ready to be sent. Those offered by the peer first need a taker, through
// notifyIncomingConnection(); the ones without are closed. If none remains the transport finishes
// with an error instead of announcing an update.
void Transport::prepare()
{
    setState(State::Prepared);
    // Walks a copy of the keys, because entries are removed on the way; the lookup below then
    // skips one that vanished in the meantime.
    const QStringList sids = d->connections.keys();
    for (const QString &sid : sids) {
        const Connection::Ptr c = d->connections.value(sid);
        if (!c)
            continue;
        if (c->isIncoming() && !notifyIncomingConnection(c)) {
            // Closed too, so that a stream the peer opens for it is not taken in for nobody.
            d->connections.remove(sid);
            c->close();
            continue;
        }
        c->setState(State::Prepared);
    }
    if (d->connections.isEmpty()) {
        onFinish(Reason::GeneralError, QStringLiteral("no connections registered"));
        return;
    }
    emit updated();
}

void Transport::start()
{
    setState(State::Connecting);
    // A copy again: openStream() closes a connection it cannot open, which takes it out of the
    // map.
    const QList<Connection::Ptr> all = d->connections.values();
    for (const Connection::Ptr &c : all)
        d->openStream(c);
}

// Handles one transport element from the peer. An unknown sid is a new offer; a known one has to
// be the answer to a connection created here. False means the element was not accepted.
bool Transport::update(const QDomElement &transportElement)
{
    if (state() == State::Finished) {
        qWarning("The IBB transport has finished already");
        return false;
    }
    const QString sid = transportElement.attribute(QStringLiteral("sid"));
    if (sid.isEmpty()) {
        qWarning("empty SID");
        return false;
    }
    // Our default is the upper limit. With a default of 4096, a request for 2048 gives 2048, while
    // 8192, 0 or text that is no number leaves 4096.
    quint64 blockSize = d->defaultBlockSize;
    if (transportElement.hasAttribute(QStringLiteral("block-size"))) {
        bool ok = false;
        const quint64 asked = transportElement.attribute(QStringLiteral("block-size")).toULongLong(&ok);
        if (ok && asked > 0 && asked <= blockSize)
            blockSize = asked;
    }

    Connection::Ptr c = d->connections.value(sid);
    if (!c) {
        c = d->newConnection(sid, blockSize, pad()->session()->peerRole());
        if (!c) {
            qWarning("failed to create IBB connection");
            return false;
        }
        c->setIncoming(true);
        c->setState(State::Pending);
        // The peer's first offer: nobody is asked yet, since prepare() looks for a taker once the
        // local side goes ahead. On a transport already prepared that moment has passed, so the
        // next branch asks at once.
        if (state() == State::Created && isRemote()) {
            setState(State::Pending);
            d->connections.insert(sid, c);
        } else if (isPrepared()) {
            if (notifyIncomingConnection(c))
                d->connections.insert(sid, c);
            else
                c->close();
        } else {
            d->connections.insert(sid, c);
        }
    } else {
        // An answer counts just while our own offer is Pending, that is, sent and acknowledged. A
        // repeat for a connection already accepted, connecting or active is harmless and reported
        // as handled; anything else is refused.
        if (c->creator() != pad()->session()->role() || c->state() != State::Pending) {
            if (c->state() == State::Accepted || c->state() == State::Connecting || c->state() == State::Active) {
                qWarning("Ignoring IBB transport in state: %d", int(c->state()));
                return true;
            }
            qWarning("Unexpected IBB answer");
            return false;
        }
        // The answer can lower the size but not raise it, so the smaller of the two wishes holds.
        if (blockSize < c->blockSize())
            c->setBlockSize(blockSize);
        if (creator() == pad()->session()->role())
            setState(State::Accepted);
        c->setState(State::Accepted);
    }

    // Past Accepted, start() has already run and will not pick this connection up. It is opened
    // from the event loop, after update() has returned, and the weak references let the transport
    // or the connection disappear before then. A connection that is still Pending is left alone by
    // openStream().
    if (state() > State::Accepted) {
        QWeakPointer<Connection> weak = c;
        QPointer<Transport> self(this);
        QTimer::singleShot(0, this, [self, weak]() {
            auto strong = weak.toStrongRef();
            if (self && strong)
                self->d->openStream(strong);
        });
    }
    return true;
}

bool Transport::hasUpdates() const
{
    for (const Connection::Ptr &c : std::as_const(d->connections)) {
        if (c->state() == State::Prepared)
            return true;
    }
    return false;
}

// Hands out one connection per call; others still Prepared keep hasUpdates() true, so the caller
// comes back for them.
OutgoingTransportInfoUpdate Transport::takeOutgoingUpdate(bool ensureTransportElement)
{
    if (!isValid())
        return {};
    for (const Connection::Ptr &c : std::as_const(d->connections)) {
        if (c->state() != State::Prepared)
            continue;
        c->setState(State::Sent);
        const QDomElement e = d->makeElement(c);
        if (state() == State::Prepared)
            setState(State::Sent);
        QPointer<Transport> self(this);
        Connection::Ptr kept = c;
        return { e, [self, kept](Task *task) {
                    // Runs when the peer has replied. Without a task, or if the connection has
                    // moved on from Sent, nothing is advanced.
                    if (!task || !self || kept->state() != State::Sent)
                        return;
                    const Origin local = self->pad()->session()->role();
                    // Our own offer still needs the peer's answer, so it becomes Pending until
                    // update() accepts it. If the peer created the connection, what we sent was
                    // the answer, and it is Accepted now.
                    kept->setState(kept->creator() == local ? State::Pending : State::Accepted);
                    if (self->state() == State::Sent)
                        self->setState(self->creator() == local ? State::Pending : State::Accepted);
                    // start() may have run before the reply and passed this connection over as not
                    // yet accepted, so it is opened here.
                    if (self->state() > State::Accepted)
                        self->d->openStream(kept);
                } };
    }
    // The caller needs an element even without news: one that was already sent is repeated, with
    // no callback, so no state changes.
    if (ensureTransportElement) {
        for (const Connection::Ptr &c : std::as_const(d->connections)) {
            if (c->state() > State::Prepared)
                return { d->makeElement(c), TaskCallback() };
        }
    }
    return {};
}

bool Transport::isValid() const
{
    return bool(d);
}

TransportFeatures Transport::features() const
{
    return TransportFeatures(transportFeatures);
}

int Transport::maxChannelsPerComponent(TransportFeatures) const
{
    return -1;
}

QSharedPointer<XMPP::Jingle::Connection> Transport::addChannel(
    TransportFeatures features, const QString &channelId, int)
{
    if (features & TransportFeature::RealTime)
        return {};
    // The empty sid makes the manager generate one. The connection stays in Created until
    // prepare() makes it ready to send.
    Connection::Ptr c = d->newConnection(QString(), d->defaultBlockSize, pad()->session()->role());
    if (!c)
        return {};
    c->setChannelId(channelId);
    d->connections.insert(c->sid(), c);
    return c;
}

QList<QSharedPointer<XMPP::Jingle::Connection>> Transport::channels() const
{
    QList<QSharedPointer<XMPP::Jingle::Connection>> all;
    for (const Connection::Ptr &c : std::as_const(d->connections))
        all.append(c);
    return all;
}

// ---------------------------------------------------------------------------------------

Pad::Pad(Manager *manager, Session *session)
    : m_manager(manager)
    , m_session(session)
{
}

QString Pad::ns() const
{
    return transportNS;
}

Session *Pad::session() const
{
    return m_session;
}

TransportManager *Pad::manager() const
{
    return m_manager;
}

// ---------------------------------------------------------------------------------------

class Manager::Private {
public:
    QHash<RegistryKey, Connection::Ptr> registry;
    QPointer<XMPP::Jingle::Manager> jingle;
    QPointer<IBBManager> ibb;
};

Manager::Manager(QObject *parent)
    : TransportManager(parent)
    , d(new Private)
{
}

Manager::~Manager()
{
    // The claimer holds a pointer to this manager, so it has to be withdrawn before the manager
    // goes.
    if (d->ibb)
        d->ibb->setIncomingClaimer(nullptr, {});
    if (d->jingle)
        d->jingle->unregisterTransport(transportNS);
    const QList<Connection::Ptr> left = d->registry.values();
    // The copied list keeps the connections alive until their handlers are cut. Those a transport
    // still holds live on without the registry.
    d->registry.clear();
    for (const Connection::Ptr &c : left)
        c->disconnect(this);
}

TransportFeatures Manager::features() const
{
    return TransportFeatures(managerFeatures);
}

void Manager::setJingleManager(XMPP::Jingle::Manager *manager)
{
    // Withdrawn from the former IBB manager first, or that one would go on passing its streams
    // here. A null manager, or one without a client, leaves no claimer set.
    if (d->ibb)
        d->ibb->setIncomingClaimer(nullptr, {});
    d->jingle = manager;
    d->ibb = manager && manager->client() ? manager->client()->ibbManager() : nullptr;
    if (d->ibb)
        d->ibb->setIncomingClaimer(this, [this](IBBConnection *stream) { return handleIncoming(stream); });
}

XMPP::Jingle::Manager *Manager::jingleManager() const
{
    return d->jingle;
}

QSharedPointer<XMPP::Jingle::Transport> Manager::newTransport(const TransportManagerPad::Ptr &pad, Origin creator)
{
    return QSharedPointer<Transport>::create(pad, creator);
}

TransportManagerPad *Manager::pad(Session *session)
{
    return new Pad(this, session);
}

QStringList Manager::discoFeatures() const
{
    return { transportNS };
}

QString Manager::generateSid()
{
    // Unguessable, so that nobody else can open a stream into this transfer.
    QRandomGenerator *random = QRandomGenerator::system();
    QString id = QStringLiteral("ibb_");
    // Four 32-bit numbers, each padded to eight hex digits (255 becomes 000000ff), so an id is the
    // prefix plus 32 digits: 128 random bits.
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(random->generate(), 8, 16, QLatin1Char('0'));
    return id;
}

// A sid given by the caller is used as it is or refused, because the peer already knows it; an
// empty one is generated until it is free. Sids need to be unique per full JID, so two peers may
// use the same one.
Connection::Ptr Manager::registerConnection(const Jid &peer, const QString &sid, quint64 blockSize)
{
    QString id = sid;
    if (!id.isEmpty() && d->registry.contains({ peer.full(), id })) {
        qWarning("sid %s was already registered for %s", qPrintable(id), qPrintable(peer.full()));
        return {};
    }
    while (id.isEmpty() || d->registry.contains({ peer.full(), id }))
        id = generateSid();
    auto c = Connection::Ptr::create(d->jingle ? d->jingle->client() : nullptr, peer, id, blockSize);
    const RegistryKey key { peer.full(), id };
    d->registry.insert(key, c);
    Connection *raw = c.data();
    connect(raw, &Connection::connectionClosed, this, [this, key, raw]() {
        auto it = d->registry.find(key);
        // As the key may have been registered anew, the entry goes just if it still holds this
        // very connection.
        if (it != d->registry.end() && it.value().data() == raw)
            d->registry.erase(it);
    });
    return c;
}

// Claims a stream the peer opens if a connection registered for that JID and sid is waiting for
// one, which is so on the responder's side alone. On false the stream has not been touched.
bool Manager::handleIncoming(IBBConnection *stream)
{
    // The full JID must match: another resource of the peer gets no stream in.
    const Connection::Ptr c = d->registry.value({ stream->peer().full(), stream->sid() });
    if (!c || !c->awaitsStream())
        return false;
    c->attachStream(stream);
    // Accepted after this call has returned, with the signals already attached. The stream is the
    // timer's context, so if it is deleted first the call is dropped.
    QTimer::singleShot(0, stream, [stream]() { stream->accept(); });
    return true;
}

} // namespace IBB
} // namespace Jingle
} // namespace XMPP
