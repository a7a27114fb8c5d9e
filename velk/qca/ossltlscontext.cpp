/*
 * Runs TLS and DTLS sessions through OpenSSL without touching a socket: network bytes are written
 * to a read BIO, and results are fetched with to_net and to_app. start builds the session from the
 * role, host name, certificates and key set beforehand. Calls to update then move the mode from
 * Connect or Accept to Active, and after shutdown from Closing to Idle. The outcome is stored in
 * m_result and announced by a queued signal. The stream class treats data as one run of bytes,
 * while the datagram class keeps boundaries and adds a retransmission timer.
 */
#include "ossltlscontext.h"

#include "cert_p.h"
#include "qcasupport.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include <openssl/err.h>

#include <mutex>

namespace opensslQCAPlugin {

namespace {

using QCA::Logger;

// Asked before a message is put together, so that a level which would drop it costs no formatting.
bool wants(Logger::Severity s)
{
    return QCA::logger()->level() >= s;
}

// Called by ERR_print_errors_cb for one queued error at a time, with u being the context given in
// reportSslErrors. Returning 1 keeps the walk going; zero or less would end it early.
int errorCallback(const char *str, size_t len, void *u)
{
    auto *ctx = static_cast<BaseOsslTLSContext *>(u);
    if (wants(Logger::Error)) {
        QCA::logger()->logTextMessage(QStringLiteral("%1: ssl_error_callback: %2")
                                          .arg(ctx->type(), QString::fromLocal8Bit(str, int(len)).trimmed()),
            Logger::Error);
    }
    return 1;
}

int acceptAnyCertificate(int, X509_STORE_CTX *)
{
    // The verdict is read after the handshake, so the peer is never refused here.
    return 1;
}

// The datagram BIO: collects every write of OpenSSL as one datagram of its context.
int writeDTLSBio(BIO *bio, const char *data, int len)
{
    if (wants(Logger::Debug)) {
        QCA::logger()->logTextMessage(
            QStringLiteral("dtls: writeDTLSBio: %1 %2").arg(QString::number(quintptr(data), 16)).arg(len),
            Logger::Debug);
    }
    if (len <= 0) {
        if (wants(Logger::Error)) {
            QCA::logger()->logTextMessage(
                QStringLiteral("dtls: writeDTLSBio: negative or zero data size: %1").arg(len), Logger::Error);
        }
        return len;
    }
    // Set by createWriteBio and cleared when the context is reset or destroyed, so a null here
    // means the context has let go of this BIO.
    auto *ctx = static_cast<OsslDTLSContext *>(BIO_get_data(bio));
    if (!ctx) {
        if (wants(Logger::Error))
            QCA::logger()->logTextMessage(
                QStringLiteral("dtls: writeDTLSBio: invalid bio w/o DTLSContext"), Logger::Error);
        return -1;
    }
    // A warning only: the datagram is queued all the same.
    if (len > 1500 && wants(Logger::Warning)) {
        QCA::logger()->logTextMessage(
            QStringLiteral("The DTLS stack is trying to send a packet of %1 bytes, this may be larger than the MTU "
                           "and get dropped!")
                .arg(len),
            Logger::Warning);
    }
    // The bytes are copied because OpenSSL's buffer is not ours after the call. Returning the full
    // length reports the datagram as sent, so this BIO makes no partial writes.
    ctx->appendDatagram(QByteArray(data, len));
    return len;
}

long ctrlDTLSBio(BIO *bio, int cmd, long, void *)
{
    auto *ctx = static_cast<OsslDTLSContext *>(BIO_get_data(bio));
    if (!ctx) {
        if (wants(Logger::Error))
            QCA::logger()->logTextMessage(
                QStringLiteral("dtls: ctrlDTLSBio failed to get private data"), Logger::Error);
        return 0;
    }
    switch (cmd) {
    // OpenSSL asks its write BIO for the MTU, and there is no socket to query, so the value from
    // setMTU is the answer.
    case BIO_CTRL_DGRAM_QUERY_MTU:
        if (wants(Logger::Information)) {
            QCA::logger()->logTextMessage(
                QStringLiteral("dtls: ctrlDTLSBio force MTU: %1").arg(ctx->mtu()), Logger::Information);
        }
        return ctx->mtu();
    // Datagrams are passed on at once, so the BIO has nothing pending and adds no overhead.
    case BIO_CTRL_PUSH:
    case BIO_CTRL_POP:
    case BIO_CTRL_PENDING:
    case BIO_CTRL_WPENDING:
    case BIO_CTRL_DGRAM_GET_MTU_OVERHEAD:
        return 0;
    // Must report success, since OpenSSL flushes after a handshake flight and takes zero as a
    // failure.
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        if (wants(Logger::Debug))
            QCA::logger()->logTextMessage(QStringLiteral("dtls: ctrlDTLSBio cmd: %1").arg(cmd), Logger::Debug);
        return 0;
    }
}

int createDTLSBio(BIO *bio)
{
    // OpenSSL refuses to write to a BIO that is not marked as initialised. The context pointer
    // follows later in createWriteBio.
    BIO_set_init(bio, 1);
    BIO_set_data(bio, nullptr);
    BIO_set_shutdown(bio, 0);
    return 1;
}

int destroyDTLSBio(BIO *bio)
{
    // The pointer is borrowed from the context, so it is cleared and not deleted.
    if (bio)
        BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD *dtlsBioMethod()
{
    static BIO_METHOD *method = nullptr;
    static std::once_flag once;
    // The table is shared by all datagram contexts; call_once keeps two threads from building it
    // at the same time.
    std::call_once(once, [] {
        method = BIO_meth_new(BIO_TYPE_BIO, "qca writer");
        BIO_meth_set_write(method, writeDTLSBio);
        BIO_meth_set_ctrl(method, ctrlDTLSBio);
        BIO_meth_set_create(method, createDTLSBio);
        BIO_meth_set_destroy(method, destroyDTLSBio);
    });
    return method;
}

// Everything waiting in a memory BIO.
QByteArray readPending(BIO *bio)
{
    if (!bio)
        return QByteArray();
    // A missing BIO, an empty one and a failed read all give an empty array, so callers need no
    // separate error path.
    const int size = int(BIO_pending(bio));
    if (size <= 0)
        return QByteArray();
    QByteArray a(size, Qt::Uninitialized);
    const int n = BIO_read(bio, a.data(), size);
    if (n <= 0)
        return QByteArray();
    a.resize(n);
    return a;
}

QCA::TLS::Version versionOf(const SSL *ssl)
{
    switch (SSL_version(ssl)) {
    case SSL2_VERSION:
        return QCA::TLS::SSL_v2;
    case SSL3_VERSION:
        return QCA::TLS::SSL_v3;
    case TLS1_VERSION:
        return QCA::TLS::TLS_v1;
    case TLS1_1_VERSION:
        return QCA::TLS::TLS_v1_1;
    case TLS1_2_VERSION:
        return QCA::TLS::TLS_v1_2;
    case TLS1_3_VERSION:
        return QCA::TLS::TLS_v1_3;
    case DTLS1_VERSION:
        return QCA::TLS::DTLS_v1;
    case DTLS1_2_VERSION:
        return QCA::TLS::DTLS_v1_2;
    default:
        // A version outside the list is logged and reported as TLS 1.2.
        qDebug("unexpected version response: %s", SSL_get_version(ssl));
        return QCA::TLS::TLS_v1_2;
    }
}

} // namespace

BaseOsslTLSContext::BaseOsslTLSContext(QCA::Provider *p, const QString &type)
    : QCA::TLSContext(p, type)
{
}

BaseOsslTLSContext::~BaseOsslTLSContext()
{
    // Subclasses reset their own queues; the OpenSSL objects go here.
    BaseOsslTLSContext::reset();
}

QCA::Provider::Context *BaseOsslTLSContext::clone() const
{
    return nullptr;
}

// The role, the host name and the trusted certificates survive a reset, but the certificate and
// key do not and must be set again before the next start. m_result is left alone, so callers set
// it themselves.
void BaseOsslTLSContext::reset()
{
    if (m_ssl) {
        SSL_free(m_ssl); // owns both BIOs
        m_ssl = nullptr;
    }
    if (m_context) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
    // Both BIOs went with m_ssl; these are plain aliases and must not be freed again.
    m_rbio = m_wbio = nullptr;
    m_cert = QCA::Certificate();
    m_key = QCA::PrivateKey();
    m_mode = Idle;
    m_peerCert = QCA::Certificate();
    m_validity = QCA::ErrorValidityUnknown;
    m_eof = false;
}

QStringList BaseOsslTLSContext::supportedCipherSuites(const QCA::TLS::Version &version) const
{
    int protocol = 0;
    switch (version) {
    case QCA::TLS::TLS_v1:
        protocol = TLS1_VERSION;
        break;
    case QCA::TLS::TLS_v1_1:
        protocol = TLS1_1_VERSION;
        break;
    case QCA::TLS::TLS_v1_2:
        protocol = TLS1_2_VERSION;
        break;
    case QCA::TLS::TLS_v1_3:
        protocol = TLS1_3_VERSION;
        break;
    default:
        qWarning("Unexpected enum in cipherSuites");
        return QStringList();
    }
    QStringList out;
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return out;
    // Pinning the lowest and highest version to the same value limits the list to suites usable
    // with that protocol.
    SSL_CTX_set_min_proto_version(ctx, protocol);
    SSL_CTX_set_max_proto_version(ctx, protocol);
    SSL *ssl = SSL_new(ctx);
    if (ssl) {
        // The stack belongs to the caller but the ciphers in it belong to OpenSSL, so just the
        // stack is freed. It can be null, which the loop condition covers.
        STACK_OF(SSL_CIPHER) *ciphers = SSL_get1_supported_ciphers(ssl);
        for (int i = 0; ciphers && i < sk_SSL_CIPHER_num(ciphers); ++i)
            out += QString::fromLatin1(SSL_CIPHER_standard_name(sk_SSL_CIPHER_value(ciphers, i)));
        sk_SSL_CIPHER_free(ciphers);
        SSL_free(ssl);
    }
    SSL_CTX_free(ctx);
    return out;
}

bool BaseOsslTLSContext::canCompress() const
{
    return false;
}

bool BaseOsslTLSContext::canSetHostName() const
{
    return false;
}

int BaseOsslTLSContext::maxSSF() const
{
    return 256;
}

void BaseOsslTLSContext::setup(bool serverMode, const QString &hostName, bool)
{
    m_serverMode = serverMode;
    if (!serverMode)
        m_targetHostName = hostName;
}

void BaseOsslTLSContext::setConstraints(int, int) { }

void BaseOsslTLSContext::setConstraints(const QStringList &) { }

void BaseOsslTLSContext::setTrustedCertificates(const QCA::CertificateCollection &trusted)
{
    m_trusted = trusted;
}

void BaseOsslTLSContext::setIssuerList(const QList<QCA::CertificateInfoOrdered> &) { }

void BaseOsslTLSContext::setCertificate(const QCA::CertificateChain &cert, const QCA::PrivateKey &key)
{
    if (!cert.isEmpty())
        m_cert = cert.first();
    m_key = key;
}

void BaseOsslTLSContext::setSessionId(const QCA::TLSSessionContext &) { }

// Sends nothing by itself: the next update sees Closing and produces the close_notify.
void BaseOsslTLSContext::shutdown()
{
    m_mode = Closing;
}

bool BaseOsslTLSContext::waitForResultsReady(int)
{
    // start and update finish their work before they return, so there is nothing to wait for.
    return true;
}

QCA::TLSContext::Result BaseOsslTLSContext::result() const
{
    return m_result;
}

int BaseOsslTLSContext::encoded() const
{
    return m_encoded;
}

bool BaseOsslTLSContext::eof() const
{
    return m_eof;
}

bool BaseOsslTLSContext::clientHelloReceived() const
{
    return false;
}

bool BaseOsslTLSContext::serverHelloReceived() const
{
    return false;
}

QString BaseOsslTLSContext::hostName() const
{
    return QString();
}

bool BaseOsslTLSContext::certificateRequested() const
{
    return false;
}

QList<QCA::CertificateInfoOrdered> BaseOsslTLSContext::issuerList() const
{
    return QList<QCA::CertificateInfoOrdered>();
}

QCA::Validity BaseOsslTLSContext::peerCertificateValidity() const
{
    return m_validity;
}

QCA::CertificateChain BaseOsslTLSContext::peerCertificateChain() const
{
    // Holds the peer's own certificate or nothing; the issuers seen in getCert are not kept.
    QCA::CertificateChain chain;
    if (!m_peerCert.isNull())
        chain.append(m_peerCert);
    return chain;
}

QCA::TLSContext::SessionInfo BaseOsslTLSContext::sessionInfo() const
{
    SessionInfo info;
    if (!m_ssl)
        return info;
    const SSL_SESSION *session = SSL_get_session(m_ssl);
    info.isCompressed = session && SSL_SESSION_get_compress_id(session) != 0;
    info.version = versionOf(m_ssl);
    // No cipher is agreed before the handshake, so the suite and bit counts keep their defaults
    // until then.
    if (const SSL_CIPHER *cipher = SSL_get_current_cipher(m_ssl)) {
        info.cipherSuite = QString::fromLatin1(SSL_CIPHER_standard_name(cipher));
        info.cipherBits = SSL_CIPHER_get_bits(cipher, &info.cipherMaxBits);
    }
    info.id = nullptr;
    return info;
}

// Bytes that were fed in but not consumed by OpenSSL. Reading takes them out, so a second call
// returns nothing.
QByteArray BaseOsslTLSContext::unprocessed()
{
    return readPending(m_rbio);
}

BIO *BaseOsslTLSContext::createWriteBio()
{
    return BIO_new(BIO_s_mem());
}

BIO *BaseOsslTLSContext::createReadBio()
{
    return BIO_new(BIO_s_mem());
}

// Builds the whole session or returns false with m_ssl and m_context null again. Subclasses shape
// it through createReadBio and createWriteBio.
bool BaseOsslTLSContext::setupSession(const SSL_METHOD *method)
{
    m_method = method;
    m_context = SSL_CTX_new(method);
    if (!m_context)
        return false;

    X509_STORE *store = SSL_CTX_get_cert_store(m_context);
    for (const QCA::Certificate &c : m_trusted.certificates()) {
        // The store takes its own reference, so m_trusted keeps its certificates and can serve a
        // later session.
        if (X509 *x = QCA::Certificate::Private::get(c))
            X509_STORE_add_cert(store, x);
    }
    for (const QCA::CRL &c : m_trusted.crls()) {
        if (X509_CRL *x = QCA::CRL::Private::get(c))
            X509_STORE_add_crl(store, x);
    }

    m_ssl = SSL_new(m_context);
    if (!m_ssl) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
        return false;
    }
    SSL_set_ssl_method(m_ssl, method);

    // Server name indication: the IDNA form of the name; never for an address literal,
    // which RFC 6066 does not allow.
    const QString host = m_targetHostName.trimmed();
    if (!host.isEmpty() && QHostAddress(host).isNull()) {
        QByteArray ace = QUrl::toAce(host);
        // A name that toAce cannot encode is still sent, in its Latin-1 form.
        if (ace.isEmpty())
            ace = host.toLatin1();
        // OpenSSL copies the name, so the local array may go out of scope.
        SSL_ctrl(m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, ace.data());
    }

    m_rbio = createReadBio();
    m_wbio = createWriteBio();
    // Hands both BIOs to m_ssl, which frees them from now on.
    SSL_set_bio(m_ssl, m_rbio, m_wbio);

    X509 *x = QCA::Certificate::Private::get(m_cert);
    EVP_PKEY *k = QCA::PrivateKey::Private::get(m_key);
    // A certificate without its key, or the reverse, is left out and the session starts without
    // either.
    if (x && k) {
        // The certificate goes first, because SSL_use_PrivateKey checks the key against it and
        // fails on a mismatch.
        if (SSL_use_certificate(m_ssl, x) != 1 || SSL_use_PrivateKey(m_ssl, k) != 1) {
            SSL_free(m_ssl);
            SSL_CTX_free(m_context);
            m_ssl = nullptr;
            m_context = nullptr;
            m_rbio = m_wbio = nullptr;
            return false;
        }
    }

    // A server has to ask for a client certificate explicitly. Without
    // SSL_VERIFY_FAIL_IF_NO_PEER_CERT a client that has none can still connect, and getCert then
    // reports the validity as unknown.
    if (m_serverMode)
        SSL_set_verify(m_ssl, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, acceptAnyCertificate);
    return true;
}

// Success means that the session objects exist; no handshake data is produced until the first
// update.
void BaseOsslTLSContext::startWith(const SSL_METHOD *method)
{
    if (setupSession(method)) {
        m_mode = m_serverMode ? Accept : Connect;
        m_result = Success;
    } else {
        m_result = Error;
    }
    announce();
}

// Must follow its SSL call directly, as SSL_get_error looks at the state that call left on this
// thread. onZero decides what 0 means: a failed handshake, but for SSL_shutdown a reason to wait.
BaseOsslTLSContext::Verdict BaseOsslTLSContext::verdict(int ret, Verdict onZero) const
{
    if (ret > 0)
        return Good;
    if (ret == 0)
        return onZero;
    const int e = SSL_get_error(m_ssl, ret);
    return (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_CONNECT) ? TryAgain : Bad;
}

// One step of the handshake; false when it failed. A finished connect goes on to the
// handshake in the same step, a finished accept completes it.
bool BaseOsslTLSContext::stepHandshake()
{
    if (m_mode == Connect) {
        const Verdict v = verdict(SSL_connect(m_ssl), Bad);
        if (v == Bad)
            return false;
        if (v == Good)
            m_mode = Handshake;
    }
    if (m_mode == Accept || m_mode == Handshake) {
        // After a finished SSL_connect, SSL_do_handshake has nothing left to do and returns 1 at
        // once.
        const Verdict v = verdict(m_mode == Accept ? SSL_accept(m_ssl) : SSL_do_handshake(m_ssl), Bad);
        if (v == Bad)
            return false;
        if (v == Good) {
            getCert();
            m_mode = Active;
        }
    }
    return true;
}

bool BaseOsslTLSContext::stepClosing()
{
    // 0 means our close_notify went out and the peer's is still to come.
    const Verdict v = verdict(SSL_shutdown(m_ssl), TryAgain);
    if (v == Good)
        m_mode = Idle;
    return v != Bad;
}

// One round of work. For a client's first call with no input, SSL_connect writes its hello and
// wants to read, so the mode stays Connect, the result is Continue and the hello waits in to_net.
void BaseOsslTLSContext::update(const QByteArray &from_net, const QByteArray &from_app)
{
    // Errors left by another session on this thread would make SSL_get_error lie.
    ERR_clear_error();
    m_encoded = 0;
    // An established session handles both directions in the subclass.
    if (m_mode == Active) {
        m_result = updateActive(from_net, from_app) ? Success : Error;
        announce();
        return;
    }

    // Outside Active from_app is not looked at, and m_encoded stays 0 to show that none of it was
    // taken.
    writeReadBio(from_net);
    // Remembered before the step, which may change m_mode: a completed close ends in Idle and a
    // completed handshake in Active, and the result below depends on which was the goal.
    const bool closing = m_mode == Closing;
    if (!(closing ? stepClosing() : stepHandshake())) {
        // Virtual, so the subclass queues are emptied along with the OpenSSL objects.
        reset();
        m_result = Error;
    } else {
        takeHandshakeOutput();
        // Done once the session is up or, when closing, once it is down.
        m_result = m_mode == (closing ? Idle : Active) ? Success : Continue;
    }
    announce();
}

// Runs once as the handshake completes and stores the peer's certificate and the verdict on it.
void BaseOsslTLSContext::getCert()
{
    STACK_OF(X509) *chain = SSL_get_peer_cert_chain(m_ssl);
    // This has to be caught here, since SSL_get_verify_result also says X509_V_OK when the peer
    // sent no certificate.
    if (!chain) {
        m_peerCert = QCA::Certificate();
        m_validity = QCA::ErrorValidityUnknown;
        return;
    }
    QCA::CertificateChain certs;
    if (m_serverMode) {
        // A server's view of the chain lacks the client's own certificate.
        X509 *own = SSL_get1_peer_certificate(m_ssl);
        if (!own) {
            m_peerCert = QCA::Certificate();
            m_validity = QCA::ErrorValidityUnknown;
            return;
        }
        certs.append(QCA::Certificate::Private::wrap(own));
        // SSL_get1_peer_certificate returned a reference of our own, which is given back; the
        // chain entries are borrowed and are not freed.
        X509_free(own);
    }
    for (int i = 0; i < sk_X509_num(chain); ++i)
        certs.append(QCA::Certificate::Private::wrap(sk_X509_value(chain, i)));
    // In both roles the peer's own certificate comes first, put there by the branch above or by
    // the chain itself.
    m_peerCert = certs.isEmpty() ? QCA::Certificate() : certs.first();

    const long code = SSL_get_verify_result(m_ssl);
    if (code != X509_V_OK && wants(Logger::Warning)) {
        QCA::logger()->logTextMessage(
            QStringLiteral("%1: getCert: SSL_get_verify_result failed: %2").arg(type()).arg(code), Logger::Warning);
    }
    // Only the code is kept after the handshake: a leaf still within its dates means
    // the expired certificate was one of the authorities'.
    X509 *leaf = SSL_get0_peer_certificate(m_ssl);
    // X509_cmp_current_time is positive for a date still ahead and 0 on error, so an unreadable
    // date counts as not current.
    const bool leafCurrent = leaf && X509_cmp_current_time(X509_get0_notAfter(leaf)) > 0;
    m_validity = QCA::validityFromX509Error(int(code), leafCurrent ? 1 : 0);
}

QByteArray BaseOsslTLSContext::readWriteBio()
{
    return readPending(m_wbio);
}

bool BaseOsslTLSContext::writeReadBio(const QByteArray &data)
{
    // An empty write would return 0 and look like a failure, though having no input is normal.
    if (data.isEmpty() || !m_rbio)
        return true;
    const int r = BIO_write(m_rbio, data.constData(), int(data.size()));
    if (r <= 0) {
        if (type() == QLatin1String("dtls") && wants(Logger::Warning))
            QCA::logger()->logTextMessage(QStringLiteral("dtls: BIO_write failed: %1").arg(r), Logger::Warning);
        return false;
    }
    return true;
}

// Queued, so listeners run from the event loop after start or update has returned and can call
// back into the context.
void BaseOsslTLSContext::announce()
{
    QMetaObject::invokeMethod(this, "resultsReady", Qt::QueuedConnection);
}

void BaseOsslTLSContext::reportSslErrors()
{
    // Also empties OpenSSL's error queue for this thread.
    ERR_print_errors_cb(errorCallback, this);
}

OsslTLSContext::OsslTLSContext(QCA::Provider *p)
    : BaseOsslTLSContext(p, QStringLiteral("tls"))
{
}

void OsslTLSContext::reset()
{
    BaseOsslTLSContext::reset();
    m_sendQueue.clear();
    m_recvQueue.clear();
}

void OsslTLSContext::start()
{
    startWith(m_serverMode ? TLS_server_method() : TLS_client_method());
}

// Encrypts outgoing data first, then feeds in the network bytes and decrypts what they complete.
// False ends the update with Error.
bool OsslTLSContext::updateActive(const QByteArray &from_net, const QByteArray &from_app)
{
    if (!from_app.isEmpty()) {
        m_sendQueue += from_app;
        const int r = SSL_write(m_ssl, m_sendQueue.constData(), int(m_sendQueue.size()));
        if (r > 0) {
            m_sendQueue.remove(0, r);
            // Counts plaintext bytes taken by SSL_write, not the size of the records they became.
            m_encoded = r;
        } else {
            const int e = SSL_get_error(m_ssl, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                m_sendQueue.clear();
                if (e == SSL_ERROR_ZERO_RETURN)
                    m_eof = true;
                return false;
            }
        }
    }
    // Appended, since earlier output may not have been fetched yet.
    m_toNet += readWriteBio();

    writeReadBio(from_net);
    // One network chunk can hold several records, so it reads until OpenSSL wants more. 20000
    // bytes sent as records of 16384 and 3616 come out as 8192, 8192 and 3616, and the next call
    // ends the loop.
    while (!m_eof) {
        char buf[8192];
        const int r = SSL_read(m_ssl, buf, int(sizeof(buf)));
        if (r > 0) {
            m_recvQueue.append(buf, r);
            continue;
        }
        reportSslErrors();
        const int e = SSL_get_error(m_ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            break;
        // The peer closed its side in good order: this is no error, and data read before it is
        // still delivered.
        if (e == SSL_ERROR_ZERO_RETURN) {
            m_eof = true;
            break;
        }
        return false;
    }
    m_toApp += m_recvQueue;
    m_recvQueue.clear();
    // Reading can itself produce output, such as an answer to a key update, so the BIO is emptied
    // a second time.
    m_toNet += readWriteBio();
    return true;
}

void OsslTLSContext::takeHandshakeOutput()
{
    m_toNet = readWriteBio();
}

QByteArray OsslTLSContext::to_net()
{
    const QByteArray a = m_toNet;
    m_toNet.clear();
    return a;
}

QByteArray OsslTLSContext::to_app()
{
    const QByteArray a = m_toApp;
    m_toApp.clear();
    return a;
}

OsslDTLSContext::OsslDTLSContext(QCA::Provider *p)
    : BaseOsslTLSContext(p, QStringLiteral("dtls"))
{
    // A child, so that it moves with the context to another thread.
    m_retransmit.setParent(this);
    m_retransmit.setSingleShot(true);
    // A coarse timer may fire before OpenSSL's deadline, which it then ignores.
    m_retransmit.setTimerType(Qt::PreciseTimer);
    connect(&m_retransmit, &QTimer::timeout, this, [this] {
        // Nothing is resent here. The listener has to answer the signal with a call to update,
        // with empty input if there is none.
        m_timedOut = true;
        emit dtlsTimeout();
    });
}

OsslDTLSContext::~OsslDTLSContext()
{
    // The BIO must not call back into a half-destroyed context.
    if (m_wbio)
        BIO_set_data(m_wbio, nullptr);
}

void OsslDTLSContext::reset()
{
    // Must come before the base reset, which frees the BIO and clears m_wbio.
    if (m_wbio)
        BIO_set_data(m_wbio, nullptr);
    BaseOsslTLSContext::reset();
    m_sendQueue.clear();
    m_recvQueue.clear();
    m_retransmit.stop();
    m_timedOut = false;
}

void OsslDTLSContext::setMTU(int size)
{
    if (size < 0)
        return;
    m_mtu = size;
    // A running session asked its BIO once; tell it directly. Below OpenSSL's minimum
    // the call fails and the session keeps what it has.
    if (m_ssl)
        DTLS_set_link_mtu(m_ssl, size);
}

void OsslDTLSContext::start()
{
    startWith(m_serverMode ? DTLS_server_method() : DTLS_client_method());
}

void OsslDTLSContext::update(const QByteArray &from_net, const QByteArray &from_app)
{
    // An expired timer is served before new input is read. DTLSv1_handle_timeout returns 0 when
    // nothing was due, and the update goes on as usual.
    if (m_timedOut && m_ssl) {
        m_timedOut = false;
        ERR_clear_error();
        // Resends the last flight into the datagram BIO; fails once OpenSSL gives up.
        if (DTLSv1_handle_timeout(m_ssl) < 0) {
            if (wants(Logger::Warning))
                QCA::logger()->logTextMessage(QStringLiteral("dtls: handshake timed out"), Logger::Warning);
            reportSslErrors();
            reset();
            m_encoded = 0;
            m_result = Error;
            announce();
            return;
        }
    }
    m_timedOut = false;
    BaseOsslTLSContext::update(from_net, from_app);
    // The deadline moves with the flights sent and received, so the timer is set anew after the
    // step.
    armRetransmission();
}

void OsslDTLSContext::armRetransmission()
{
    timeval left {};
    // Without a session or a running OpenSSL timer there is nothing to resend.
    if (!m_ssl || DTLSv1_get_timeout(m_ssl, &left) <= 0) {
        m_retransmit.stop();
        return;
    }
    // Rounds up so that the timer does not fire early: 1 s and 500 µs becomes 1000 + 1499 / 1000 =
    // 1001 ms.
    const qint64 ms = qint64(left.tv_sec) * 1000 + (left.tv_usec + 999) / 1000;
    // A deadline already reached gives 0 and is raised to 1 ms; the upper bound is two minutes.
    m_retransmit.start(int(qBound(qint64(1), ms, qint64(120000))));
}

BIO *OsslDTLSContext::createWriteBio()
{
    BIO *bio = BIO_new(dtlsBioMethod());
    // Gives writeDTLSBio and ctrlDTLSBio their way back to this context, without ownership.
    BIO_set_data(bio, this);
    return bio;
}

// Encrypted output needs no collecting here, because SSL_write reaches writeDTLSBio, which passes
// the datagram to the context.
bool OsslDTLSContext::updateActive(const QByteArray &from_net, const QByteArray &from_app)
{
    if (!from_app.isEmpty()) {
        // One from_app is one datagram; the queue is a list so that neighbours are not joined.
        m_sendQueue.append(from_app);
        while (!m_sendQueue.isEmpty()) {
            const QByteArray &first = m_sendQueue.first();
            const int r = SSL_write(m_ssl, first.constData(), int(first.size()));
            if (r == first.size()) {
                m_encoded += r;
                // Last, because first refers to the entry that is removed.
                m_sendQueue.removeFirst();
                continue;
            }
            if (r > 0) {
                // A datagram goes out whole or not at all.
                m_sendQueue.clear();
                return false;
            }
            const int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_WANT_WRITE)
                break;
            m_sendQueue.clear();
            if (e == SSL_ERROR_ZERO_RETURN)
                m_eof = true;
            return false;
        }
    }

    writeReadBio(from_net);
    bool failed = false;
    if (!m_eof) {
        // Uses the size of an already decrypted record if there is one, otherwise 16384, the most
        // plaintext a record can hold.
        const int pending = SSL_pending(m_ssl);
        QByteArray buf(pending > 0 ? pending : 16384, Qt::Uninitialized);
        // A single read, so one update delivers at most one datagram to the application.
        const int r = SSL_read(m_ssl, buf.data(), int(buf.size()));
        if (r > 0) {
            buf.resize(r);
            m_recvQueue.append(buf);
        } else {
            const int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_ZERO_RETURN) {
                m_eof = true;
            } else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                if (wants(Logger::Error))
                    QCA::logger()->logTextMessage(QStringLiteral("dtls: SSL_read failed: %1").arg(e), Logger::Error);
                failed = true;
            }
        }
    }
    m_toApp += m_recvQueue;
    m_recvQueue.clear();
    return !failed;
}

QByteArray OsslDTLSContext::to_net()
{
    // Hands out one datagram per call, oldest first, so the caller repeats until the result is
    // empty.
    return m_toNet.isEmpty() ? QByteArray() : m_toNet.takeFirst();
}

QByteArray OsslDTLSContext::to_app()
{
    // As with to_net, one call returns one received datagram and keeps its boundaries.
    return m_toApp.isEmpty() ? QByteArray() : m_toApp.takeFirst();
}

} // namespace opensslQCAPlugin
