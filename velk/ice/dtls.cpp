/*
 * Runs DTLS for one datagram stream on top of QCA and decides from the exchanged fingerprints who
 * acts as server and whether the peer is accepted. KeyMaker supplies the RSA key,
 * generateCertificate() signs a certificate with it, and that certificate's SHA-256 digest becomes
 * the local fingerprint. An offerer calls prepareLocalOffer() and later setRemoteFingerprint(); an
 * answerer calls setRemoteFingerprint() first and then acceptRemoteOffer(). The passive side
 * starts its handshake as soon as the roles are settled, the active side in onTransportReady().
 * Datagrams pass through the QCA object both ways, and connected() comes after the digest has
 * matched.
 */
#include "dtls.h"

#include "protocol.h"
#include "xmlhelpers.h"

#include <QtCrypto>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <QtXml/QDomElement>

#include <utility>

namespace XMPP {

namespace Jingle::ICE {

namespace {

// The order follows Fingerprint::Setup shifted by one, since NotSet has no text: "active" at index
// 0 is Active (1) and "holdconn" at index 3 is HoldConn (4). parse() and toXml() both rely on
// this.
const char *const setupNames[] = { "active", "passive", "actpass", "holdconn" };

} // namespace

// Overwrites hash and setup even when it fails, so a false result leaves no earlier values behind.
// A missing or unknown setup text stays NotSet, which isValid() rejects.
bool Fingerprint::parse(const QDomElement &el)
{
    if (el.namespaceURI() != jingleDtlsNS) {
        qWarning("Unrecognized DTLS xmlns: %s. Parse it as if it were %s", qPrintable(el.namespaceURI()),
            qPrintable(jingleDtlsNS));
    }
    const QByteArray digest = QByteArray::fromHex(el.text().toLatin1()); // skips ":" and anything else
    hash = Hash();
    hash.setType(Hash::parseType(el.attribute(QStringLiteral("hash"))));
    hash.setData(digest);
    setup = NotSet;
    const QString s = el.attribute(QStringLiteral("setup"));
    for (int i = 0; i < 4; ++i) {
        if (s == QLatin1String(setupNames[i]))
            setup = Setup(i + 1);
    }
    return isValid();
}

bool Fingerprint::isValid() const
{
    return hash.type() > Hash::Unknown && hash.type() <= Hash::LastType && !hash.data().isEmpty() && setup >= Active
        && setup <= HoldConn;
}

QDomElement Fingerprint::toXml(QDomDocument *doc) const
{
    const QByteArray hex = hash.data().toHex(':');
    QDomElement el = textTagNS(doc, jingleDtlsNS, QStringLiteral("fingerprint"), QString::fromLatin1(hex));
    el.setAttribute(QStringLiteral("hash"), hash.stringType());
    // NotSet has no name and would give index -1, so the attribute is left out then.
    if (setup >= Active && setup <= HoldConn)
        el.setAttribute(QStringLiteral("setup"), QLatin1String(setupNames[setup - 1]));
    return el;
}

} // namespace Jingle::ICE

using Jingle::ICE::Fingerprint;

namespace {

// The common name of every certificate we make; the peer checks the digest, not names.
const char *const certificateHostName = "dtls.kivora.localhost";

// A sha-1 digest no longer proves who holds a certificate.
bool isStrongEnough(Hash::Type type)
{
    // Holds for Sha256 and the types numbered after it up to LastType, so the position of a new
    // entry in Hash::Type decides whether a peer may use it.
    return type >= Hash::Sha256 && type <= Hash::LastType;
}

// One RSA key for all certificates of the run. Making a 2048-bit key takes a third of a
// second or more, so it is made once, on a worker thread; every session still gets a
// certificate of its own (serial, address, fingerprint) signed with it. The key is kept
// as DER bytes, so that no crypto-layer object outlives the crypto layer at exit.
class KeyMaker : public QObject {
public:
    static KeyMaker *instance()
    {
        static QPointer<KeyMaker> maker;
        if (!maker)
            maker = new KeyMaker(QCoreApplication::instance());
        return maker;
    }

    // A key still being made at exit is waited for and its thread freed.
    ~KeyMaker() override
    {
        if (worker) {
            worker->wait();
            delete worker;
        }
    }

    QByteArray der;

    // The callback does not run inside this call: it is queued when the key exists, and otherwise
    // finished() runs it. A caller that finds a worker already running just joins the waiters.
    void whenReady(QObject *context, std::function<void()> &&ready)
    {
        if (!der.isEmpty()) {
            QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
            return;
        }
        waiters.append({ QPointer<QObject>(context), std::move(ready) });
        if (worker)
            return;
        worker = QThread::create([this]() {
            QByteArray made;
            {
                // The key lives in this inner block, so it is destroyed before the thread state is
                // released, and what crosses to the other thread is a plain byte array.
                const QCA::PrivateKey key = QCA::KeyGenerator().createRSA(2048, 65537);
                if (!key.isNull())
                    made = key.toDER().toByteArray();
            }
            // wait() returns before the thread has truly exited: a program that ends
            // right then must not find this thread's crypto state still to free.
            QCA::releaseThreadState();
            // Queued to the maker's own thread, so the worker does not touch der, worker or
            // waiters itself and they need no lock.
            QMetaObject::invokeMethod(
                this, [this, made]() { finished(made); }, Qt::QueuedConnection);
        });
        worker->start();
    }

    // Made on the caller's thread by a caller that did not ask ahead.
    QCA::PrivateKey keyNow()
    {
        if (!der.isEmpty())
            return QCA::PrivateKey::fromDER(QCA::SecureArray(der));
        QCA::PrivateKey key = QCA::KeyGenerator().createRSA(2048, 65537);
        // While a worker is running, it is left to supply the shared key; the key made here then
        // serves its caller alone.
        if (!key.isNull() && !worker)
            der = key.toDER().toByteArray();
        return key;
    }

private:
    using QObject::QObject;

    void finished(const QByteArray &made)
    {
        // The worker posted this call as its last step but may still be unwinding, and deleting a
        // QThread that still runs would abort the program.
        worker->wait();
        delete worker;
        // Cleared so that, if no key came out, the next whenReady() tries again with a new worker.
        worker = nullptr;
        if (!made.isEmpty())
            der = made;
        // Without a key the certificate stays null and no fingerprint is sent.
        const auto waiting = std::exchange(waiters, {});
        // The member list was emptied first, because a callback may call whenReady() again and
        // append to it. Waiters whose context has been deleted are skipped.
        for (const auto &waiter : waiting) {
            if (waiter.first)
                waiter.second();
        }
    }

    QThread *worker = nullptr;
    QList<QPair<QPointer<QObject>, std::function<void()>>> waiters;
};

} // namespace

class Dtls::Private : public QObject {
public:
    Dtls *q;
    QCA::TLS *tls = nullptr;
    QCA::PrivateKey key;
    QCA::Certificate certificate;
    QString localAddress;
    QString remoteAddress;
    Fingerprint localFingerprint;
    Fingerprint remoteFingerprint;
    // The peer's fingerprint as it came, before an "actpass" was taken as "passive".
    Fingerprint receivedFingerprint;
    QAbstractSocket::SocketError lastError = QAbstractSocket::UnknownSocketError;

    explicit Private(Dtls *owner)
        : QObject(owner)
        , q(owner)
    {
    }

    ~Private() override { delete tls; }

    void generateCertificate()
    {
        // A restart may come through here again. The certificate is kept, so the fingerprint
        // already sent goes on matching it.
        if (!certificate.isNull())
            return;
        key = KeyMaker::instance()->keyNow();
        QCA::CertificateOptions opts;
        QCA::CertificateInfo info;
        info.insert(QCA::CommonName, QString::fromLatin1(certificateHostName));
        if (!localAddress.isEmpty())
            info.insert(QCA::XMPP, localAddress);
        opts.setInfo(info);
        // A serial must be positive: the low 32 bits taken unsigned, never 0.
        const quint32 serial = quint32(QRandomGenerator::system()->generate64());
        opts.setSerialNumber(QCA::BigInteger(QString::number(serial ? serial : 1u)));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        opts.setValidityPeriod(now, now.addDays(30));
        opts.setConstraints(
            { QCA::DigitalSignature, QCA::KeyEncipherment, QCA::DataEncipherment, QCA::ClientAuth, QCA::ServerAuth });
        // An end-entity certificate: nothing it signs is meant to be trusted.
        opts.setAsUser();
        if (!key.isNull())
            certificate = QCA::Certificate(opts, key);
        // Without a certificate the fingerprint stays invalid and is never sent.
        localFingerprint.hash = certificate.isNull() ? Hash() : Hash(Hash::Sha256, certificate.toDER());
    }

    void fail(QAbstractSocket::SocketError e)
    {
        lastError = e;
        emit q->errorOccurred(e);
    }

    void dropTls()
    {
        if (!tls)
            return;
        // The old object may be the one whose signal brought us here.
        tls->disconnect(this);
        // Signals of the old object go to both the private object and the owner, so both links are
        // cut; otherwise late errors of a dropped session would look like those of the new one.
        tls->disconnect(q);
        tls->deleteLater();
        tls = nullptr;
    }

    void startHandshake()
    {
        dropTls();
        if (!remoteFingerprint.isValid()) {
            qWarning("remote fingerprint is not set");
            fail(QAbstractSocket::OperationError);
            return;
        }
        if (!isStrongEnough(remoteFingerprint.hash.type())) {
            qWarning("dtls: remote fingerprint hash %s is too weak", qPrintable(remoteFingerprint.hash.stringType()));
            fail(QAbstractSocket::OperationError);
            return;
        }
        tls = new QCA::TLS(QCA::TLS::Datagram);
        tls->setCertificate(QCA::CertificateChain(certificate), key);
        QCA::TLS *t = tls;
        // QCA pauses when a certificate is requested and again after the handshake. The first
        // pause is answered at once, the second by checkHandshake() when the digest has been
        // verified.
        connect(t, &QCA::TLS::certificateRequested, t, &QCA::TLS::continueAfterStep);
        connect(t, &QCA::TLS::handshaken, this, &Private::checkHandshake);
        connect(t, &QCA::TLS::readyRead, q, &Dtls::readyRead);
        connect(t, &QCA::TLS::readyReadOutgoing, q, &Dtls::readyReadOutgoing);
        connect(t, &QCA::TLS::closed, q, &Dtls::closed);
        connect(t, &QCA::TLS::error, this, &Private::mapError);
        // Callers have settled the role as Active or Passive before they get here, so the other
        // branch means Active.
        if (localFingerprint.setup == Fingerprint::Passive) {
            qDebug("Starting DTLS server");
            t->startServer();
        } else {
            qDebug("Starting DTLS client");
            t->startClient();
        }
    }

    void checkHandshake()
    {
        qDebug("dtls: tls handshaken");
        const QCA::TLS::IdentityResult identity = tls->peerIdentityResult();
        // A self-signed certificate fails QCA's own validation, so InvalidCertificate is expected
        // here and the digest decides. A missing certificate is refused.
        if (identity != QCA::TLS::Valid && identity != QCA::TLS::InvalidCertificate) {
            qWarning("dtls peerIdentity failure: %d", int(identity));
        } else {
            const QCA::CertificateChain chain = tls->peerCertificateChain();
            Hash peer;
            // Hashes the first certificate of the chain, the peer's own, with the algorithm its
            // fingerprint named. With an empty chain peer stays a default Hash, which the
            // isValid() test below is there to catch.
            if (!chain.isEmpty() && isStrongEnough(remoteFingerprint.hash.type()))
                peer = Hash(remoteFingerprint.hash.type(), chain.first().toDER());
            if (peer.isValid() && peer == remoteFingerprint.hash) {
                qDebug("dtls: valid");
                // The paused session is resumed before the owner is told, so a connected() slot
                // finds it running.
                tls->continueAfterStep();
                emit q->connected();
                return;
            }
            qWarning("dtls fingerprints do not match: %d", int(identity));
        }
        lastError = QAbstractSocket::SslHandshakeFailedError;
        // reset() ends the session but tls stays set, so a different fingerprint that comes later
        // takes the restart path of setRemoteFingerprint().
        tls->reset();
        emit q->errorOccurred(QAbstractSocket::SslHandshakeFailedError);
    }

    void mapError()
    {
        const QCA::TLS::Error e = tls->errorCode();
        qDebug("dtls: tls error: %d", int(e));
        switch (e) {
        case QCA::TLS::ErrorSignerExpired:
        case QCA::TLS::ErrorSignerInvalid:
        case QCA::TLS::ErrorCertKeyMismatch:
            fail(QAbstractSocket::SslInvalidUserDataError);
            break;
        case QCA::TLS::ErrorInit:
            fail(QAbstractSocket::SslInternalError);
            break;
        case QCA::TLS::ErrorHandshake:
            fail(QAbstractSocket::SslHandshakeFailedError);
            break;
        default:
            fail(QAbstractSocket::UnknownSocketError);
            break;
        }
    }

    // Before a handshake has made the QCA object, incoming and outgoing datagrams are dropped and
    // reads give an empty array. DTLS itself repeats handshake records that were lost.
    bool started(const char *what) const
    {
        if (tls)
            return true;
        qDebug("dtls: negotiation hasn't started yet. ignore %s", what);
        return false;
    }
};

Dtls::Dtls(QObject *parent, const QString &localAddress, const QString &remoteAddress)
    : QObject(parent)
    , d(new Private(this))
{
    d->localAddress = localAddress;
    d->remoteAddress = remoteAddress;
    if (!isSupported())
        qWarning("DTLS is not supported by your version of QCA");
}

Dtls::~Dtls() = default; // the private object is a child

bool Dtls::isSupported()
{
    return QCA::isSupported("dtls");
}

QString Dtls::ns()
{
    return jingleDtlsNS;
}

void Dtls::whenKeyReady(QObject *context, std::function<void()> &&ready)
{
    KeyMaker::instance()->whenReady(context, std::move(ready));
}

void Dtls::prepareLocalOffer()
{
    d->generateCertificate();
    d->localFingerprint.setup = Fingerprint::ActPass;
}

// Needs the peer's fingerprint first, since the peer's role picks ours. An offered actpass makes
// us active: the peer is then recorded as passive, while receivedFingerprint keeps actpass for the
// repeat test.
void Dtls::acceptRemoteOffer()
{
    d->generateCertificate();
    switch (d->remoteFingerprint.setup) {
    case Fingerprint::ActPass:
        d->remoteFingerprint.setup = Fingerprint::Passive;
        d->localFingerprint.setup = Fingerprint::Active;
        break;
    case Fingerprint::Active:
        d->localFingerprint.setup = Fingerprint::Passive;
        d->startHandshake();
        break;
    default:
        // A passive peer, and also one with NotSet or HoldConn, leaves us active; the handshake
        // then waits for onTransportReady().
        d->localFingerprint.setup = Fingerprint::Active;
        break;
    }
}

// Stores the peer's fingerprint and settles or checks the roles if ours is known. After our
// actpass offer, an active peer makes us a server that starts at once, and a passive peer makes us
// a client that waits for the transport.
void Dtls::setRemoteFingerprint(const Fingerprint &fingerprint)
{
    bool restart = false;
    if (d->tls) {
        // Only the very same fingerprint is a repeat; a renewed certificate with the same
        // role has to restart the negotiation.
        if (fingerprint.setup == d->receivedFingerprint.setup && fingerprint.hash == d->receivedFingerprint.hash)
            return;
        // The old role belongs to the old negotiation. Unless a needRestart() slot picks a new
        // one, the switch below returns, and the role waits for prepareLocalOffer() or
        // acceptRemoteOffer().
        d->localFingerprint.setup = Fingerprint::NotSet;
        restart = true;
    }
    d->remoteFingerprint = fingerprint;
    d->receivedFingerprint = fingerprint;
    if (restart) {
        QPointer<Dtls> self(this);
        emit needRestart();
        if (!self)
            return;
    }

    switch (d->localFingerprint.setup) {
    case Fingerprint::NotSet:
        return;
    case Fingerprint::ActPass:
        if (fingerprint.setup == Fingerprint::Active) {
            d->localFingerprint.setup = Fingerprint::Passive;
            d->startHandshake();
        } else if (fingerprint.setup == Fingerprint::Passive) {
            d->localFingerprint.setup = Fingerprint::Active;
        } else {
            qWarning("Unexpected remote fingerprint setup. Assume remote setup=active");
            d->remoteFingerprint.setup = Fingerprint::Active;
            d->localFingerprint.setup = Fingerprint::Passive;
            d->startHandshake();
        }
        return;
    default:
        break;
    }

    // Our role is already Active or Passive here, so the peer has to name the opposite one; two
    // clients or two servers could not complete a handshake.
    if (fingerprint.setup == d->localFingerprint.setup) {
        qWarning("setRemoteFingerprint: dtls role conflict");
        d->fail(QAbstractSocket::OperationError);
    } else if (fingerprint.setup != Fingerprint::Active && fingerprint.setup != Fingerprint::Passive) {
        qWarning("setRemoteFingerprint: expected active or passive remote fingerprint but got something else");
        d->fail(QAbstractSocket::OperationError);
    } else if (d->localFingerprint.setup == Fingerprint::Passive) {
        d->startHandshake();
    }
}

void Dtls::onTransportReady()
{
    if (d->localFingerprint.setup == Fingerprint::Active)
        d->startHandshake();
}

const Fingerprint &Dtls::localFingerprint() const
{
    return d->localFingerprint;
}

Fingerprint Dtls::remoteFingerprint() const
{
    return d->remoteFingerprint;
}

QAbstractSocket::SocketError Dtls::error() const
{
    return d->lastError;
}

void Dtls::writeIncomingDatagram(const QByteArray &data)
{
    if (d->started("incoming datagram"))
        d->tls->writeIncoming(data);
}

QByteArray Dtls::readOutgoingDatagram()
{
    return d->started("readOutgoingDatagram") ? d->tls->readOutgoing() : QByteArray();
}

void Dtls::writeDatagram(const QByteArray &data)
{
    if (d->started("writeDatagram"))
        d->tls->write(data);
}

QByteArray Dtls::readDatagram()
{
    return d->started("readDatagram") ? d->tls->read() : QByteArray();
}

} // namespace XMPP
