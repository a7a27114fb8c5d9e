/*
 * Declares the abstract contexts through which a provider supplies random bytes, hashing, MACs,
 * key derivation, SASL, TLS and lists of key stores. The type string handed to the base
 * constructor names the service; some classes fix it, such as "random" or "sasl", while the hash,
 * MAC, KDF and TLS classes take it from the provider. SASLContext and TLSContext work in steps:
 * they are configured, started and fed with data, and after resultsReady the caller reads result()
 * and the output methods. KeyStoreListContext is started once by the key store tracker and then
 * reports changes through signals.
 */
#pragma once

// The interfaces a provider implements. Applications use the classes of <QtCrypto>;
// provider code derives its contexts from these.

#include "qca.h"
#include "qcakeystore.h"
#include "qcamemory.h"
#include "qcasecurelayer.h"

namespace QCA {

// Base of the contexts whose methods hand back their result directly. The contexts that answer
// through signals derive from Provider::Context instead.
class BasicContext : public Provider::Context {
    Q_OBJECT
public:
    ~BasicContext() override;

protected:
    BasicContext(Provider *parent, const QString &type);
    BasicContext(const BasicContext &from);
};

class RandomContext : public BasicContext {
    Q_OBJECT
public:
    explicit RandomContext(Provider *p)
        : BasicContext(p, QStringLiteral("random"))
    {
    }
    // The bytes come back in a SecureArray, so that key material drawn from here is wiped when its
    // buffer is freed.
    virtual SecureArray nextBytes(int size) = 0;
};

class HashContext : public BasicContext {
    Q_OBJECT
public:
    HashContext(Provider *p, const QString &type)
        : BasicContext(p, type)
    {
    }
    virtual void clear() = 0;
    virtual void update(const MemoryRegion &a) = 0;
    // C++ reserves the word final only in certain positions, so it can name a method. The digest
    // is returned by value, while MACContext writes its result through a pointer.
    virtual MemoryRegion final() = 0;
};

// The key lengths a MAC accepts, as a range and a step: KeyLength(16, 32, 8) describes 16, 24 and
// 32. The numbers are stored as given, so the provider has to pass a consistent set.
class KeyLength {
public:
    KeyLength(int min, int max, int multiple)
        : m_min(min)
        , m_max(max)
        , m_multiple(multiple)
    {
    }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int multiple() const { return m_multiple; }

private:
    int m_min, m_max, m_multiple;
};

class MACContext : public BasicContext {
    Q_OBJECT
public:
    MACContext(Provider *p, const QString &type)
        : BasicContext(p, type)
    {
    }
    // The key takes part in the MAC from its first byte, so setup has to precede the first update.
    virtual void setup(const SymmetricKey &key) = 0;
    virtual KeyLength keyLength() const = 0;
    virtual void update(const MemoryRegion &in) = 0;
    virtual void final(MemoryRegion *out) = 0;
};

class KDFContext : public BasicContext {
    Q_OBJECT
public:
    KDFContext(Provider *p, const QString &type)
        : BasicContext(p, type)
    {
    }
    virtual SymmetricKey makeKey(const SecureArray &secret, const InitializationVector &salt, unsigned int keyLength,
        unsigned int iterationCount)
        = 0;
};

class SASLContext : public Provider::Context {
    Q_OBJECT
public:
    class HostPort {
    public:
        QString addr;
        quint16 port = 0;
    };

    // Params and AuthCheck are pauses in which the application must act; SASL has the signals
    // needParams and authCheck for them. A TLS handshake has no such pauses, so TLSContext::Result
    // goes without.
    enum Result { Success, Error, Params, AuthCheck, Continue };

    explicit SASLContext(Provider *p)
        : Provider::Context(p, QStringLiteral("sasl"))
    {
    }

    virtual void reset() = 0;
    virtual void setup(const QString &service, const QString &host, const HostPort *local, const HostPort *remote,
        const QString &ext_id, int ext_ssf)
        = 0;
    virtual void setConstraints(SASL::AuthFlags f, int minSSF, int maxSSF) = 0;
    virtual void startClient(const QStringList &mechlist, bool allowClientSendFirst) = 0;
    virtual void startServer(const QString &realm, bool disableServerSendLast) = 0;
    // A pointer can tell an absent initial response from an empty one, which SASL treats as
    // different. SASL::putServerFirstStep has an overload for each case.
    virtual void serverFirstStep(const QString &mech, const QByteArray *clientInit) = 0;
    virtual void nextStep(const QByteArray &from_net) = 0;
    // Resumes the operation that stopped with Params or AuthCheck, once the application has
    // answered.
    virtual void tryAgain() = 0;
    virtual void update(const QByteArray &from_net, const QByteArray &from_app) = 0;
    virtual bool waitForResultsReady(int msecs) = 0;
    virtual Result result() const = 0;
    virtual QStringList mechlist() const = 0;
    virtual QString mech() const = 0;
    virtual bool haveClientInit() const = 0;
    virtual QByteArray stepData() const = 0;
    // Not const, unlike stepData: reading may take the bytes out of the context, so fetch them
    // once and keep the returned array.
    virtual QByteArray to_net() = 0;
    virtual int encoded() const = 0;
    virtual QByteArray to_app() = 0;
    virtual int ssf() const = 0;
    virtual SASL::AuthCondition authCondition() const = 0;
    virtual SASL::Params clientParams() const = 0;
    // Each value comes by pointer, so that one the application has not set can be told from an
    // empty one.
    virtual void setClientParams(
        const QString *user, const QString *authzid, const SecureArray *pass, const QString *realm)
        = 0;
    virtual QStringList realmlist() const = 0;
    virtual QString username() const = 0;
    virtual QString authzid() const = 0;

Q_SIGNALS:
    // Always delivered queued, after the call that started the operation has returned.
    void resultsReady();
};

// An opaque handle that adds nothing to its base; a provider derives its own class to carry the
// session data.
class TLSSessionContext : public BasicContext {
    Q_OBJECT
public:
    explicit TLSSessionContext(Provider *p)
        : BasicContext(p, QStringLiteral("tlssession"))
    {
    }
};

class TLSContext : public Provider::Context {
    Q_OBJECT
public:
    class SessionInfo {
    public:
        bool isCompressed = false;
        TLS::Version version = TLS::TLS_v1_2;
        QString cipherSuite;
        int cipherBits = 0;
        int cipherMaxBits = 0;
        // A plain pointer: copying a SessionInfo copies only the address, and destroying one does
        // not delete the session.
        TLSSessionContext *id = nullptr;
    };

    enum Result { Success, Error, Continue };

    TLSContext(Provider *p, const QString &type)
        : Provider::Context(p, type)
    {
    }

    virtual void reset() = 0;
    virtual QStringList supportedCipherSuites(const TLS::Version &version) const = 0;
    virtual bool canCompress() const = 0;
    virtual bool canSetHostName() const = 0;
    virtual int maxSSF() const = 0;
    virtual void setup(bool serverMode, const QString &hostName, bool compress) = 0;
    virtual void setConstraints(int minSSF, int maxSSF) = 0;
    virtual void setConstraints(const QStringList &cipherSuiteList) = 0;
    virtual void setTrustedCertificates(const CertificateCollection &trusted) = 0;
    virtual void setIssuerList(const QList<CertificateInfoOrdered> &issuerList) = 0;
    virtual void setCertificate(const CertificateChain &cert, const PrivateKey &key) = 0;
    virtual void setSessionId(const TLSSessionContext &id) = 0;
    virtual void shutdown() = 0;
    // Not pure, unlike its neighbours, so a provider without datagram support need not override
    // it.
    virtual void setMTU(int size);
    virtual void start() = 0;
    virtual void update(const QByteArray &from_net, const QByteArray &from_app) = 0;
    virtual bool waitForResultsReady(int msecs) = 0;
    virtual Result result() const = 0;
    virtual QByteArray to_net() = 0;
    virtual int encoded() const = 0;
    virtual QByteArray to_app() = 0;
    virtual bool eof() const = 0;
    virtual bool clientHelloReceived() const = 0;
    virtual bool serverHelloReceived() const = 0;
    virtual QString hostName() const = 0;
    virtual bool certificateRequested() const = 0;
    virtual QList<CertificateInfoOrdered> issuerList() const = 0;
    virtual Validity peerCertificateValidity() const = 0;
    virtual CertificateChain peerCertificateChain() const = 0;
    virtual SessionInfo sessionInfo() const = 0;
    virtual QByteArray unprocessed() = 0;

Q_SIGNALS:
    // Always delivered queued, after the call that started the operation has returned.
    void resultsReady();
    // A DTLS handshake has to retransmit lost messages after a timeout, even when no data arrives
    // that would lead to an update.
    void dtlsTimeout();
};

// The key stores of one provider. A context may work asynchronously: it reports
// busyStart and busyEnd around the work that makes its stores listable.
class KeyStoreListContext : public Provider::Context {
    Q_OBJECT
public:
    explicit KeyStoreListContext(Provider *p)
        : Provider::Context(p, QStringLiteral("keystorelist"))
    {
    }

    virtual void start() = 0;
    // Has to be false by the time busyEnd is emitted, because KeyStoreManager::waitForBusyFinished
    // tests it in the handler and would otherwise go on waiting. While it is true, the stores of
    // this context are left out of lookups and lists.
    virtual bool isBusy() const = 0;
    // Ids have to differ between providers too, since a lookup stops at the first context that
    // lists the id.
    virtual QStringList storeIds() const = 0;
    virtual KeyStore::Type type(const QString &storeId) const = 0;
    virtual QString name(const QString &storeId) const = 0;
    virtual QList<KeyStoreEntry> entryList(const QString &storeId) = 0;

    // For providers: an entry as the store lists it.
    static KeyStoreEntry makeCertificateEntry(
        const QString &storeId, const QString &storeName, const Certificate &cert);
    static KeyStoreEntry makePgpEntry(const QString &storeId, const QString &storeName, const PGPKey &key);
    // PGPKey has no public setters. As its friend, this class fills the private data on behalf of
    // the providers.
    static PGPKey makePgpKey(const QString &keyId, const QStringList &userIds, bool secret, const QDateTime &created,
        const QDateTime &expires, const QString &fingerprint, bool trusted);

Q_SIGNALS:
    void busyStart();
    void busyEnd();
    void updated();
    // Texts are appended to one string without a separator, so the provider includes its own line
    // breaks.
    void diagnosticText(const QString &text);
};

} // namespace QCA
