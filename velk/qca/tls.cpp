/*
 * Drives a TLS or DTLS context as an asynchronous state machine. Data enters through write() and
 * writeIncoming(), becomes operations that issue() runs one at a time, and returns through
 * resultsReady(), which collects output, moves the state on and emits signals. After a successful
 * handshake the session pauses until continueAfterStep() is called, by the application or, when
 * nothing is connected to handshaken(), by the layer itself. Credentials, trusted certificates and
 * cipher limits are stored by their setters and given to the context at the next start, so
 * changing them leaves a running session as it is.
 */
#include "qca_p.h"
#include "qcacontexts.h"
#include "qcasecurelayer.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>

#include <functional>

namespace QCA {

void TLSContext::setMTU(int) { }

TLSSession::TLSSession() = default;
TLSSession::TLSSession(const TLSSession &from) = default;
TLSSession::~TLSSession() = default;
TLSSession &TLSSession::operator=(const TLSSession &from) = default;

bool TLSSession::isNull() const
{
    return !context();
}

// Runs one context operation at a time and keeps the application's and the network's
// data apart until the handshake has been accepted.
class TLS::Private : public QObject {
public:
    enum State { Idle, Starting, Handshaking, HandshakeDone, Connected, Closing, Closed, Failed };
    enum Op { OpNone, OpStart, OpUpdate, OpClose };

    TLS *q;
    // Taken from q->context() and not deleted here; null when there is no context to work with, so
    // users of it test it first.
    TLSContext *c = nullptr;
    Mode mode;

    CertificateChain localCert;
    PrivateKey localKey;
    CertificateCollection trusted;
    int minSsf = 0;
    int maxSsf = 256;
    // When not empty, this list is used at start instead of minSsf and maxSsf.
    QStringList cipherList;
    bool compress = false;
    int mtu = -1;
    QString host;
    bool server = false;

    State state = Idle;
    // The operation the context is working on. resultsReady() reads it to tell what a result
    // belongs to, so it must be set before the context is called.
    Op op = OpNone;
    QList<std::function<void()>> queue;

    // Stream mode fills these two buffers, datagram mode the packet lists below, where each entry
    // stays one packet.
    QByteArray inBuf, outBuf;
    QList<QByteArray> inPackets, outPackets;
    QList<QByteArray> pendingApp; // written before the handshake was accepted
    QList<QByteArray> pendingNet; // received while the handshake waits to be accepted
    // Plain bytes encoded since the last readOutgoing().
    int plainOut = 0;
    // One entry for each non-empty readOutgoing(): encrypted size, then the plain bytes credited
    // to it.
    QList<QPair<qint64, int>> written;

    Error errorCode = ErrorInit;
    CertificateChain peerChain;
    Validity validity = ErrorValidityUnknown;
    IdentityResult identity = NoCertificate;
    TLSContext::SessionInfo session;

    Private(TLS *q_, Mode m)
        : q(q_)
        , mode(m)
    {
        c = static_cast<TLSContext *>(q->context());
        if (c) {
            // Direct connections run the handlers inside the context's emit, so op and state must
            // already be right when a context call is made.
            connect(c, &TLSContext::resultsReady, this, &Private::resultsReady, Qt::DirectConnection);
            connect(c, &TLSContext::dtlsTimeout, this, &Private::retransmissionDue, Qt::DirectConnection);
        }
    }

    // The context resends its last flight on the next update; what it resends goes out
    // like any other step's output.
    void retransmissionDue()
    {
        // While the handshake waits to be accepted nothing is issued. The state is tested again
        // inside the queued call, since it may have moved on by the time that runs.
        if (state == Handshaking || state == Connected) {
            issue([this] {
                if (state == Handshaking || state == Connected)
                    update(QByteArray(), QByteArray());
            });
        } else if (state == Closing) {
            issue([this] {
                if (state != Closing)
                    return;
                op = OpClose;
                c->update(QByteArray(), QByteArray());
            });
        }
    }

    // Forgets everything that belongs to one session. Certificates, constraints, host and MTU
    // stay, so the same object can be started again with its settings.
    void clearSession()
    {
        state = Idle;
        op = OpNone;
        queue.clear();
        inBuf.clear();
        outBuf.clear();
        inPackets.clear();
        outPackets.clear();
        pendingApp.clear();
        pendingNet.clear();
        plainOut = 0;
        written.clear();
        errorCode = ErrorInit;
        peerChain.clear();
        validity = ErrorValidityUnknown;
        identity = NoCertificate;
        session = TLSContext::SessionInfo();
    }

    void issue(std::function<void()> f)
    {
        // A busy context defers the call. For example, two writes made during an update wait in
        // the queue and run in that order, one after each result.
        if (op != OpNone) {
            queue.append(std::move(f));
            return;
        }
        // Calls queued while an operation ran go first: a write issued from inside a
        // result (say, an answer to what was just read) must not overtake earlier ones.
        if (!queue.isEmpty()) {
            queue.append(std::move(f));
            runNext();
            return;
        }
        f();
    }

    void runNext()
    {
        // A loop, because a queued call may start nothing, such as a retransmission whose state
        // has passed; op then stays OpNone and the next call gets its turn.
        while (op == OpNone && !queue.isEmpty())
            queue.takeFirst()();
    }

    void update(const QByteArray &fromNet, const QByteArray &fromApp)
    {
        op = OpUpdate;
        c->update(fromNet, fromApp);
    }

    void start(bool asServer)
    {
        clearSession();
        server = asServer;
        if (!c) {
            state = Failed;
            errorCode = ErrorInit;
            // Queued, so error() arrives after startClient() or startServer() has returned to its
            // caller.
            QMetaObject::invokeMethod(q, &TLS::error, Qt::QueuedConnection);
            return;
        }
        c->reset();
        // The host is handed over for a client only; a server passes an empty name.
        c->setup(asServer, asServer ? QString() : host, compress);
        c->setTrustedCertificates(trusted);
        if (!localCert.isEmpty() || !localKey.isNull())
            c->setCertificate(localCert, localKey);
        if (!cipherList.isEmpty())
            c->setConstraints(cipherList);
        else
            c->setConstraints(minSsf, maxSsf);
        if (mode == Datagram && mtu >= 0)
            c->setMTU(mtu);
        state = Starting;
        op = OpStart;
        c->start();
    }

    // Moves what the context produced (to_net or to_app) into the stream buffer or,
    // in datagram mode, the packet list; true when there was anything.
    bool take(QByteArray (TLSContext::*next)(), QByteArray &buf, QList<QByteArray> &packets)
    {
        bool any = false;
        if (mode == Stream) {
            const QByteArray a = (c->*next)();
            if (!a.isEmpty()) {
                buf += a;
                any = true;
            }
        } else {
            // An empty packet ends the loop, so several datagrams from one step, such as a
            // handshake flight, stay separate entries.
            for (QByteArray p = (c->*next)(); !p.isEmpty(); p = (c->*next)()) {
                packets += p;
                any = true;
            }
        }
        return any;
    }

    bool takeOutgoing() { return take(&TLSContext::to_net, outBuf, outPackets); }
    bool takeIncoming() { return take(&TLSContext::to_app, inBuf, inPackets); }

    void fail(Error e)
    {
        state = Failed;
        errorCode = e;
        // Calls still waiting were meant for a session that is gone. The signal comes last because
        // a receiver may delete the layer.
        queue.clear();
        emit q->error();
    }

    // Hands on what a handshake or closing step produced for the network; false when the
    // step failed or a receiver deleted the layer.
    bool passStepOutput(TLSContext::Result r, Error onError)
    {
        QPointer<TLS> self(q);
        // Output is collected before the result is checked, so what a failed step still produced
        // can be fetched with readOutgoing() when error() arrives.
        const bool out = takeOutgoing();
        if (r == TLSContext::Error) {
            fail(onError);
            return false;
        }
        if (out) {
            emit q->readyReadOutgoing();
            if (!self)
                return false;
        }
        return true;
    }

    // Fixes the peer's identity in order of precedence. A certificate that is not valid gives
    // InvalidCertificate even if its name is wrong too; a valid one for another name gives
    // HostMismatch. The name is compared only by a client that was given a host.
    void handshakeFinished()
    {
        peerChain = c->peerCertificateChain();
        validity = c->peerCertificateValidity();
        session = c->sessionInfo();
        if (peerChain.isEmpty())
            identity = NoCertificate;
        else if (validity != ValidityGood)
            identity = InvalidCertificate;
        else if (!server && !host.isEmpty() && !peerChain.primary().matchesHostName(host))
            identity = HostMismatch;
        else
            identity = Valid;
    }

    // isSignalConnected is protected in QObject; being nested in TLS gives this class access to it
    // through q.
    bool hasReceiver(void (TLS::*signal)()) const { return q->isSignalConnected(QMetaMethod::fromSignal(signal)); }

    void resultsReady()
    {
        const Op done = op;
        // Cleared before any signal goes out, so a receiver that calls write() or close() can get
        // the next operation started at once.
        op = OpNone;
        // A receiver may delete the layer, which deletes this object as well. Where work follows
        // an emit, self is tested before any member is touched.
        QPointer<TLS> self(q);
        const TLSContext::Result r = c->result();

        if (done == OpStart) {
            if (r == TLSContext::Error) {
                fail(ErrorInit);
                return;
            }
            state = Handshaking;
            // A client speaks first, so an empty update makes the context produce its opening
            // message. A server waits for network data, which may already be in the queue.
            if (!server)
                update(QByteArray(), QByteArray());
            runNext();
            return;
        }

        if (state == Handshaking) {
            if (!passStepOutput(r, ErrorHandshake))
                return;
            if (r == TLSContext::Success) {
                handshakeFinished();
                // Set before the signals, so that continueAfterStep() works when called from
                // inside a slot.
                state = HandshakeDone;
                if (!peerChain.isEmpty()) {
                    emit q->peerCertificateAvailable();
                    if (!self)
                        return;
                }
                emit q->handshaken();
                if (!self)
                    return;
                // Without a receiver nobody will call continueAfterStep.
                if (state == HandshakeDone && !hasReceiver(&TLS::handshaken))
                    q->continueAfterStep();
                // The queue is left alone here: calls queued during the handshake stay in it and
                // run first once continueAfterStep() issues its update.
                return;
            }
            runNext();
            return;
        }

        // An update that was queued behind close() ends here in Closing with OpUpdate. Its Success
        // only means that data was processed and must not be taken for the end of the closing
        // exchange.
        if (state == Connected || (state == Closing && done == OpUpdate)) {
            if (r == TLSContext::Error) {
                fail(ErrorCrypt);
                return;
            }
            // Counted before readyReadOutgoing(), so a receiver that reads from inside the signal
            // gets the plain count along with the encrypted bytes.
            plainOut += c->encoded();
            const bool out = takeOutgoing();
            const bool in = takeIncoming();
            if (out) {
                emit q->readyReadOutgoing();
                if (!self)
                    return;
            }
            if (in) {
                emit q->readyRead();
                if (!self)
                    return;
            }
            // Tested after readyRead(), so data that arrived together with the close is handed on
            // first. A session already in Closing has sent its shutdown and skips this.
            if (c->eof() && state == Connected) {
                // Answer the peer's close_notify with ours; closed() follows from that.
                queue.clear();
                state = Closing;
                c->shutdown();
                op = OpClose;
                c->update(QByteArray(), QByteArray());
                return;
            }
            runNext();
            return;
        }

        if (state == Closing) {
            if (!passStepOutput(r, ErrorCrypt))
                return;
            // Any other result keeps the state at Closing; later network data then goes in as
            // OpClose until the context reports Success.
            if (r == TLSContext::Success) {
                state = Closed;
                queue.clear();
                emit q->closed();
                return;
            }
            runNext();
        }
    }
};

TLS::TLS(QObject *parent, const QString &provider)
    : TLS(Stream, parent, provider)
{
}

TLS::TLS(Mode mode, QObject *parent, const QString &provider)
    : SecureLayer(parent)
    , Algorithm(mode == Stream ? QStringLiteral("tls") : QStringLiteral("dtls"), provider)
    , d(new Private(this, mode))
{
}

TLS::~TLS()
{
    delete d;
}

void TLS::reset()
{
    d->clearSession();
    if (d->c)
        d->c->reset();
}

QStringList TLS::supportedCipherSuites(const Version &version) const
{
    return d->c ? d->c->supportedCipherSuites(version) : QStringList();
}

void TLS::setCertificate(const CertificateChain &cert, const PrivateKey &key)
{
    d->localCert = cert;
    d->localKey = key;
}

CertificateCollection TLS::trustedCertificates() const
{
    return d->trusted;
}

void TLS::setTrustedCertificates(const CertificateCollection &trusted)
{
    d->trusted = trusted;
}

void TLS::setConstraints(SecurityLevel s)
{
    // Indexed by the level's numeric value, which must be 0 to 5: value 3, for instance, gives a
    // minimum of 128 with the maximum at 256.
    static const int minimum[] = { 0, 1, 56, 128, 192, 256 };
    // start() prefers a cipher list over numeric limits, so an old list has to go for these limits
    // to count.
    d->cipherList.clear();
    d->minSsf = minimum[s];
    d->maxSsf = 256;
}

void TLS::setConstraints(int minSSF, int maxSSF)
{
    d->cipherList.clear();
    d->minSsf = minSSF;
    d->maxSsf = maxSSF;
}

void TLS::setConstraints(const QStringList &cipherSuiteList)
{
    d->cipherList = cipherSuiteList;
}

QList<CertificateInfoOrdered> TLS::issuerList() const
{
    return d->c ? d->c->issuerList() : QList<CertificateInfoOrdered>();
}

void TLS::setIssuerList(const QList<CertificateInfoOrdered> &issuers)
{
    if (d->c)
        d->c->setIssuerList(issuers);
}

void TLS::setSession(const TLSSession &) { }

bool TLS::canCompress() const
{
    return d->c && d->c->canCompress();
}

bool TLS::canSetHostName() const
{
    return d->c && d->c->canSetHostName();
}

bool TLS::compressionEnabled() const
{
    return d->compress;
}

void TLS::setCompressionEnabled(bool b)
{
    d->compress = b;
}

QString TLS::hostName() const
{
    // A server gets the name from the context, a client the one it passed to startClient().
    return d->server ? (d->c ? d->c->hostName() : QString()) : d->host;
}

void TLS::startClient(const QString &host)
{
    d->host = host;
    d->start(false);
}

void TLS::startServer()
{
    d->host.clear();
    d->start(true);
}

void TLS::continueAfterStep()
{
    // Makes a second call harmless: pending data is released only once.
    if (d->state != Private::HandshakeDone)
        return;
    d->state = Private::Connected;
    const QList<QByteArray> pending = d->pendingApp;
    const QList<QByteArray> received = d->pendingNet;
    d->pendingApp.clear();
    d->pendingNet.clear();
    // One update even without pending data: records that came with the end of the
    // handshake are still waiting in the context.
    if (pending.isEmpty()) {
        d->issue([this] { d->update(QByteArray(), QByteArray()); });
    } else if (d->mode == Stream) {
        // Stream data has no message boundaries, so writes of "ab" and "cd" become one update with
        // "abcd". In datagram mode they stay two updates, one packet each.
        QByteArray all;
        for (const QByteArray &a : pending)
            all += a;
        d->issue([this, all] { d->update(QByteArray(), all); });
    } else {
        for (const QByteArray &p : pending)
            d->issue([this, p] { d->update(QByteArray(), p); });
    }
    // Issued after the application's data and in order of arrival; received blocks are not joined,
    // which would merge datagrams.
    for (const QByteArray &a : received)
        d->issue([this, a] { d->update(a, QByteArray()); });
}

bool TLS::isHandshaken() const
{
    // True from the end of the handshake, before it is accepted, until closing completes; a closed
    // or failed session gives false.
    return d->state == Private::HandshakeDone || d->state == Private::Connected || d->state == Private::Closing;
}

bool TLS::isCompressed() const
{
    return d->session.isCompressed;
}

TLS::Version TLS::version() const
{
    return d->session.version;
}

QString TLS::cipherSuite() const
{
    return d->session.cipherSuite;
}

int TLS::cipherBits() const
{
    return d->session.cipherBits;
}

int TLS::cipherMaxBits() const
{
    return d->session.cipherMaxBits;
}

TLSSession TLS::session() const
{
    return TLSSession();
}

TLS::Error TLS::errorCode() const
{
    // Starts out as ErrorInit, so the value means something only after error() was emitted.
    return d->errorCode;
}

TLS::IdentityResult TLS::peerIdentityResult() const
{
    return d->identity;
}

Validity TLS::peerCertificateValidity() const
{
    return d->validity;
}

CertificateChain TLS::localCertificateChain() const
{
    return d->localCert;
}

PrivateKey TLS::localPrivateKey() const
{
    return d->localKey;
}

CertificateChain TLS::peerCertificateChain() const
{
    return d->peerChain;
}

bool TLS::isClosable() const
{
    return true;
}

int TLS::bytesAvailable() const
{
    // Counts stream data only; in datagram mode this stays 0 and packetsAvailable() tells what is
    // waiting.
    return int(d->inBuf.size());
}

int TLS::bytesOutgoingAvailable() const
{
    return int(d->outBuf.size());
}

void TLS::close()
{
    // Only a connected session can be closed; during the handshake the call has no effect.
    if (!d->c || d->state != Private::Connected)
        return;
    d->issue([this] {
        // The state changes when the operation runs, not when close() is called, so writes queued
        // earlier are still sent as normal data.
        d->state = Private::Closing;
        d->c->shutdown();
        d->op = Private::OpClose;
        d->c->update(QByteArray(), QByteArray());
    });
}

void TLS::write(const QByteArray &a)
{
    if (!d->c || a.isEmpty())
        return;
    switch (d->state) {
    case Private::Starting:
    case Private::Handshaking:
    case Private::HandshakeDone:
        // Kept until continueAfterStep(), so nothing is encrypted for a peer that has not been
        // accepted yet.
        d->pendingApp += a;
        break;
    case Private::Connected:
        d->issue([this, a] { d->update(QByteArray(), a); });
        break;
    // Before a start, while closing, and after a close or failure, the data is dropped without a
    // signal.
    default:
        break;
    }
}

QByteArray TLS::read()
{
    // One packet per call in datagram mode, everything buffered in stream mode; an empty array
    // means nothing was waiting.
    if (d->mode == Datagram)
        return d->inPackets.isEmpty() ? QByteArray() : d->inPackets.takeFirst();
    const QByteArray a = d->inBuf;
    d->inBuf.clear();
    return a;
}

void TLS::writeIncoming(const QByteArray &a)
{
    if (!d->c || a.isEmpty())
        return;
    if (d->state == Private::Idle || d->state == Private::Closed || d->state == Private::Failed)
        return;
    if (d->state == Private::HandshakeDone) {
        d->pendingNet += a;
        return;
    }
    d->issue([this, a] {
        // Decided when the call runs, because close() may have taken effect while it was queued.
        // OpClose lets the result complete the closing exchange.
        if (d->state == Private::Closing) {
            d->op = Private::OpClose;
            d->c->update(a, QByteArray());
        } else {
            d->update(a, QByteArray());
        }
    });
}

QByteArray TLS::readOutgoing(int *plainBytes)
{
    QByteArray a;
    if (d->mode == Datagram) {
        if (!d->outPackets.isEmpty())
            a = d->outPackets.takeFirst();
    } else {
        a = d->outBuf;
        d->outBuf.clear();
    }
    const int plain = d->plainOut;
    d->plainOut = 0;
    // Remembered for convertBytesWritten(). If 100 plain bytes became 130 encrypted ones, reading
    // them appends the pair 130, 100.
    if (!a.isEmpty())
        d->written.append({ qint64(a.size()), plain });
    if (plainBytes)
        *plainBytes = plain;
    return a;
}

QByteArray TLS::readUnprocessed()
{
    return d->c ? d->c->unprocessed() : QByteArray();
}

int TLS::convertBytesWritten(qint64 encryptedBytes)
{
    return plainBytesWritten(d->written, encryptedBytes);
}

int TLS::packetsAvailable() const
{
    return int(d->inPackets.size());
}

int TLS::packetsOutgoingAvailable() const
{
    return int(d->outPackets.size());
}

int TLS::packetMTU() const
{
    // 1400 is reported until a size is set; the stored -1 also keeps start() from passing an MTU
    // to the context.
    return d->mtu < 0 ? 1400 : d->mtu;
}

void TLS::setPacketMTU(int size) const
{
    if (size < 0)
        return;
    d->mtu = size;
    if (d->c)
        d->c->setMTU(size);
}

} // namespace QCA
