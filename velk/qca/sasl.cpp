/*
 * Drives a client-side SASL exchange over a provider context and then carries application data
 * through the negotiated layer. Requests go through issue(), which lets one context operation run
 * at a time; resultsReady() turns its outcome into signals and starts the next. Once
 * authenticated, write() and writeIncoming() fill the out and in buffers, either through the
 * context or unchanged when the strength is 0. Chunks taken with readOutgoing() are remembered so
 * that convertBytesWritten() can translate network progress back into plain bytes.
 */
#include "qca_p.h"
#include "qcacontexts.h"
#include "qcasecurelayer.h"

#include <QtCore/QPointer>

#include <functional>

namespace QCA {

SecureLayer::SecureLayer(QObject *parent)
    : QObject(parent)
{
}

// The defaults here suit a layer without a closing step or leftover input.
bool SecureLayer::isClosable() const
{
    return false;
}

void SecureLayer::close() { }

QByteArray SecureLayer::readUnprocessed()
{
    return QByteArray();
}

// A chunk's plain bytes count once its last encoded byte is sent. With (100, 80) and (50, 40) in
// the list, 120 bytes return 80 and leave (30, 40); another 30 return 40. Bytes beyond the
// recorded chunks are ignored.
int plainBytesWritten(QList<QPair<qint64, int>> &written, qint64 encryptedBytes)
{
    int plain = 0;
    while (encryptedBytes > 0 && !written.isEmpty()) {
        QPair<qint64, int> &first = written.first();
        if (encryptedBytes < first.first) {
            first.first -= encryptedBytes;
            break;
        }
        encryptedBytes -= first.first;
        plain += first.second;
        written.removeFirst();
    }
    return plain;
}

SASL::Params::Params() = default;

SASL::Params::Params(bool user, bool authzid, bool pass, bool realm)
    : m_user(user)
    , m_authzid(authzid)
    , m_pass(pass)
    , m_realm(realm)
{
}

bool SASL::Params::needUsername() const
{
    return m_user;
}

bool SASL::Params::canSendAuthzid() const
{
    return m_authzid;
}

bool SASL::Params::needPassword() const
{
    return m_pass;
}

bool SASL::Params::canSendRealm() const
{
    return m_realm;
}

// Runs one context operation at a time; later requests wait in a queue until the
// context has reported the results of the current one.
class SASL::Private : public QObject {
public:
    enum Op { OpNone, OpStart, OpStep, OpParams, OpWrite, OpRead };

    SASL *q;
    SASLContext *c = nullptr;
    // Anything but OpNone means the context is busy and new requests must queue.
    Op op = OpNone;
    QList<std::function<void()>> queue;

    AuthFlags flags = AuthFlagsNone;
    int minSsf = 0;
    int maxSsf = 0;
    bool haveLocal = false;
    bool haveRemote = false;
    SASLContext::HostPort local, remote;
    QString extAuthId;
    int extSsf = 0;

    // These flags tell a value that was never set from one set to an empty string.
    bool setUser = false, setAuthzid = false, setPass = false, setRealm = false;
    QString user, authzid, realm;
    SecureArray pass;

    bool started = false; // clientStarted has been emitted
    bool authed = false;
    Error errorCode = ErrorInit;
    AuthCondition authCondition = AuthFail;

    QByteArray in, out;
    QList<int> outPlainSizes; // plain bytes carried by each chunk still unread in out
    int plainPendingOut = 0;
    QList<QPair<qint64, int>> written; // (encoded, plain) per chunk handed out, not yet sent
    int passSerial = 0; // tells a queued pass-through completion from one made stale by a reset

    explicit Private(SASL *q_)
        : q(q_)
    {
        // The Algorithm base is constructed before d, so context() can be used here. The pointer
        // may be null, and the public methods test for that.
        c = static_cast<SASLContext *>(q->context());
        // Direct, so results are handled inside the context's own emit, possibly before the call
        // that started the operation has returned.
        if (c)
            connect(c, &SASLContext::resultsReady, this, &Private::resultsReady, Qt::DirectConnection);
    }

    // Drops everything that belongs to one exchange. Constraints, addresses and external
    // authentication settings stay for the next start, and started is left to the callers.
    void clearState()
    {
        op = OpNone;
        queue.clear();
        setUser = setAuthzid = setPass = setRealm = false;
        user.clear();
        authzid.clear();
        realm.clear();
        pass.clear();
        authed = false;
        errorCode = ErrorInit;
        authCondition = AuthFail;
        in.clear();
        out.clear();
        outPlainSizes.clear();
        plainPendingOut = 0;
        written.clear();
        ++passSerial;
    }

    // Without a negotiated layer (strength 0) there is nothing to encode: the bytes pass
    // as they are, whatever the provider's update would make of them.
    bool passThrough() const { return c->ssf() == 0; }

    // Completes like a context operation would: later, through the event loop, in order.
    void startPass(Op o, const QByteArray &a)
    {
        // Marks the layer busy until the queued call runs, so later requests line up behind this
        // one and the byte order holds.
        op = o;
        const int serial = passSerial;
        QMetaObject::invokeMethod(
            this,
            [this, o, a, serial] {
                // After a reset or new start the serial has moved on, and the old bytes must not
                // leak into the new exchange.
                if (serial != passSerial || op != o)
                    return;
                op = OpNone;
                if (o == OpWrite)
                    deliverOutgoing(a, int(a.size()));
                else
                    deliverIncoming(a);
            },
            Qt::QueuedConnection);
    }

    // A receiver may delete the SASL object; nothing is touched after that.
    void deliverOutgoing(const QByteArray &a, int plain)
    {
        QPointer<SASL> self(q);
        // The context may take plain bytes without producing output yet. Their count is carried to
        // the next chunk: 10 bytes with no output, then 5 with output, record 15 for that chunk.
        plainPendingOut += plain;
        if (!a.isEmpty()) {
            out += a;
            outPlainSizes += plainPendingOut;
            plainPendingOut = 0;
            emit q->readyReadOutgoing();
            if (!self)
                return;
        }
        runNext();
    }

    void deliverIncoming(const QByteArray &a)
    {
        QPointer<SASL> self(q);
        if (!a.isEmpty()) {
            in += a;
            emit q->readyRead();
            if (!self)
                return;
        }
        runNext();
    }

    // Runs f at once when idle, otherwise queues it. f may run after the caller has returned, so
    // it must capture its data by value.
    void issue(std::function<void()> f)
    {
        if (op != OpNone)
            queue.append(std::move(f));
        else
            f();
    }

    void runNext()
    {
        // Stops as soon as a request occupies the context; its completion calls runNext() again.
        // Each request leaves the queue before it runs.
        while (op == OpNone && !queue.isEmpty())
            queue.takeFirst()();
    }

    // Requests still waiting are discarded, since they rely on the exchange that failed. The
    // signal comes last because a receiver may delete the object.
    void fail(Error e)
    {
        errorCode = e;
        authCondition = c ? c->authCondition() : NoMechanism;
        queue.clear();
        emit q->error();
    }

    void resultsReady()
    {
        const Op done = op;
        // Cleared before any signal, so a slot can issue the next request directly.
        op = OpNone;
        QPointer<SASL> self(q);
        const SASLContext::Result r = c->result();

        switch (done) {
        case OpStart:
        case OpStep:
        case OpParams:
            // The queue is not run here: the exchange waits for continueAfterParams(), which finds
            // op idle and so goes ahead of queued requests.
            if (r == SASLContext::Params) {
                emit q->needParams(c->clientParams());
                return;
            }
            if (r == SASLContext::Error) {
                fail(done == OpStart ? ErrorInit : ErrorHandshake);
                return;
            }
            if (r == SASLContext::Success || r == SASLContext::Continue) {
                // The start may itself be interrupted by a request for parameters. Its result then
                // arrives as OpParams with started still false and is announced as clientStarted;
                // parameters asked for later lead to nextStep.
                const bool first = (done == OpStart) || (done == OpParams && !started);
                if (first) {
                    started = true;
                    emit q->clientStarted(c->haveClientInit(), c->stepData());
                } else {
                    emit q->nextStep(c->stepData());
                }
                if (!self)
                    return;
                if (r == SASLContext::Success) {
                    // Set before the signal, so a slot of authenticated() can already call
                    // write().
                    authed = true;
                    emit q->authenticated();
                    if (!self)
                        return;
                }
            }
            break;
        case OpWrite:
            if (r != SASLContext::Success) {
                fail(ErrorCrypt);
                return;
            }
            deliverOutgoing(c->to_net(), c->encoded());
            return;
        case OpRead:
            if (r != SASLContext::Success) {
                fail(ErrorCrypt);
                return;
            }
            deliverIncoming(c->to_app());
            return;
        // Results that arrive with no operation under way are not announced.
        case OpNone:
            break;
        }
        runNext();
    }
};

SASL::SASL(QObject *parent, const QString &provider)
    : SecureLayer(parent)
    , Algorithm(QStringLiteral("sasl"), provider)
    , d(new Private(this))
{
}

// Private has no QObject parent, so it is deleted here; that also ends its connection to the
// context.
SASL::~SASL()
{
    delete d;
}

// State is cleared before the context is reset, which also makes a pending pass-through completion
// stale.
void SASL::reset()
{
    d->clearState();
    d->started = false;
    if (d->c)
        d->c->reset();
}

SASL::Error SASL::errorCode() const
{
    return d->errorCode;
}

SASL::AuthCondition SASL::authCondition() const
{
    return d->authCondition;
}

// Translates the level to a minimum strength and leaves the maximum at 256: SL_Baseline accepts
// 128 to 256, SL_None anything from 0.
void SASL::setConstraints(AuthFlags f, SecurityLevel s)
{
    int min = 0;
    switch (s) {
    case SL_None:
        min = 0;
        break;
    case SL_Integrity:
        min = 1;
        break;
    case SL_Export:
        min = 56;
        break;
    case SL_Baseline:
        min = 128;
        break;
    case SL_High:
        min = 192;
        break;
    case SL_Highest:
        min = 256;
        break;
    }
    setConstraints(f, min, 256);
}

// Just stored; the context receives the values in startClient(), so a change during an exchange
// waits for the next start.
void SASL::setConstraints(AuthFlags f, int minSSF, int maxSSF)
{
    d->flags = f;
    d->minSsf = minSSF;
    d->maxSsf = maxSSF;
}

// The flag makes startClient() pass the address; without it the context gets a null pointer.
void SASL::setLocalAddress(const QString &addr, quint16 port)
{
    d->haveLocal = true;
    d->local.addr = addr;
    d->local.port = port;
}

void SASL::setRemoteAddress(const QString &addr, quint16 port)
{
    d->haveRemote = true;
    d->remote.addr = addr;
    d->remote.port = port;
}

void SASL::setExternalAuthId(const QString &authid)
{
    d->extAuthId = authid;
}

void SASL::setExternalSSF(int strength)
{
    d->extSsf = strength;
}

// Clears user name, authzid, password and realm, so these must be set after this call, for example
// in answer to needParams.
void SASL::startClient(const QString &service, const QString &host, const QStringList &mechlist, ClientSendMode mode)
{
    d->clearState();
    d->started = false;
    if (!d->c) {
        d->errorCode = ErrorInit;
        d->authCondition = NoMechanism;
        // Queued, so the error arrives after this call has returned and the caller can finish its
        // own set-up.
        QMetaObject::invokeMethod(this, &SASL::error, Qt::QueuedConnection);
        return;
    }
    d->c->setup(service, host, d->haveLocal ? &d->local : nullptr, d->haveRemote ? &d->remote : nullptr, d->extAuthId,
        d->extSsf);
    d->c->setConstraints(d->flags, d->minSsf, d->maxSsf);
    // Set before the call, because the context may report its result from within it and
    // resultsReady() would then see OpNone.
    d->op = Private::OpStart;
    d->c->startClient(mechlist, mode == AllowClientSendFirst);
}

// The server role is not offered: whatever the arguments, error() follows through the event loop
// with ErrorInit and NoMechanism.
void SASL::startServer(const QString &, const QString &, const QString &, ServerSendMode)
{
    d->clearState();
    d->errorCode = ErrorInit;
    d->authCondition = NoMechanism;
    QMetaObject::invokeMethod(this, &SASL::error, Qt::QueuedConnection);
}

void SASL::putServerFirstStep(const QString &) { }

void SASL::putServerFirstStep(const QString &, const QByteArray &) { }

void SASL::putStep(const QByteArray &stepData)
{
    if (!d->c)
        return;
    d->issue([this, stepData] {
        d->op = Private::OpStep;
        d->c->nextStep(stepData);
    });
}

// This and the three getters below answer with an empty value or 0 when there is no context.
QString SASL::mechanism() const
{
    return d->c ? d->c->mech() : QString();
}

QStringList SASL::mechanismList() const
{
    return d->c ? d->c->mechlist() : QStringList();
}

QStringList SASL::realmList() const
{
    return d->c ? d->c->realmlist() : QStringList();
}

int SASL::ssf() const
{
    return d->c ? d->c->ssf() : 0;
}

void SASL::setUsername(const QString &user)
{
    d->setUser = true;
    d->user = user;
}

void SASL::setAuthzid(const QString &auth)
{
    d->setAuthzid = true;
    d->authzid = auth;
}

void SASL::setPassword(const SecureArray &pass)
{
    d->setPass = true;
    d->pass = pass;
}

void SASL::setRealm(const QString &realm)
{
    d->setRealm = true;
    d->realm = realm;
}

void SASL::continueAfterParams()
{
    if (!d->c)
        return;
    d->issue([this] {
        // Values are read when the request runs, not when it was issued. A null pointer tells the
        // context that the value was not set.
        d->c->setClientParams(d->setUser ? &d->user : nullptr, d->setAuthzid ? &d->authzid : nullptr,
            d->setPass ? &d->pass : nullptr, d->setRealm ? &d->realm : nullptr);
        d->op = Private::OpParams;
        d->c->tryAgain();
    });
}

// Nothing to resume: data transfer is open from the moment authenticated() is emitted.
void SASL::continueAfterAuthenticated() { }

int SASL::bytesAvailable() const
{
    return int(d->in.size());
}

int SASL::bytesOutgoingAvailable() const
{
    return int(d->out.size());
}

// Data offered before authentication is dropped, not kept for later. The result shows up through
// readyReadOutgoing, never in the call itself when the bytes pass unchanged.
void SASL::write(const QByteArray &a)
{
    if (!d->c || !d->authed)
        return;
    d->issue([this, a] {
        // Decided when the request runs, so it uses the strength in force at that moment.
        if (d->passThrough()) {
            d->startPass(Private::OpWrite, a);
            return;
        }
        d->op = Private::OpWrite;
        d->c->update(QByteArray(), a);
    });
}

QByteArray SASL::read()
{
    const QByteArray a = d->in;
    d->in.clear();
    return a;
}

// The mirror of write(): network bytes go in as the first argument of update(), plain bytes as the
// second.
void SASL::writeIncoming(const QByteArray &a)
{
    if (!d->c || !d->authed)
        return;
    d->issue([this, a] {
        if (d->passThrough()) {
            d->startPass(Private::OpRead, a);
            return;
        }
        d->op = Private::OpRead;
        d->c->update(a, QByteArray());
    });
}

// Hands out everything pending as one chunk. Two pieces of 60 and 40 encoded bytes carrying 50 and
// 30 plain ones become a single record (100, 80), so with an encoding layer the 80 count only
// after all 100 are sent. plainBytes may be null.
QByteArray SASL::readOutgoing(int *plainBytes)
{
    const QByteArray a = d->out;
    int plain = 0;
    for (int n : std::as_const(d->outPlainSizes))
        plain += n;
    d->out.clear();
    d->outPlainSizes.clear();
    if (!a.isEmpty())
        d->written.append({ qint64(a.size()), plain });
    if (plainBytes)
        *plainBytes = plain;
    return a;
}

int SASL::convertBytesWritten(qint64 encryptedBytes)
{
    if (d->c && d->passThrough()) {
        // Every byte sent is a plain byte, so part of a chunk counts as far as it went.
        int plain = 0;
        // With (10, 10) recorded and 4 bytes sent this returns 4 and leaves (6, 6), where
        // plainBytesWritten() would return 0 until the chunk was complete.
        while (encryptedBytes > 0 && !d->written.isEmpty()) {
            QPair<qint64, int> &first = d->written.first();
            const qint64 n = qMin(encryptedBytes, first.first);
            first.first -= n;
            first.second -= int(n);
            plain += int(n);
            encryptedBytes -= n;
            if (first.first == 0)
                d->written.removeFirst();
        }
        return plain;
    }
    return plainBytesWritten(d->written, encryptedBytes);
}

} // namespace QCA
