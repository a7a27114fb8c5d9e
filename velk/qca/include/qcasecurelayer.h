/*
 * Declares the layers that sit between an application and its socket and turn plain data into
 * protected data and back. Plain bytes go in by write and leave for the network by readOutgoing;
 * network bytes go in by writeIncoming and come out by read, with readyReadOutgoing and readyRead
 * announcing each direction. SASL and TLS add the negotiation that precedes the data, which pauses
 * at certain signals until the application calls a matching continue method. Neither does any
 * socket work itself, so the application has to move the bytes.
 */
#pragma once

#include "qcabasic.h"
#include "qcacert.h"

#include <QtCore/QMetaType>

namespace QCA {

// A transformation between plain data of the application and data on the network.
class SecureLayer : public QObject {
    Q_OBJECT
public:
    explicit SecureLayer(QObject *parent = nullptr);

    // TLS overrides this together with close and readUnprocessed. SASL keeps the defaults, since a
    // SASL security layer has no closing exchange.
    virtual bool isClosable() const;
    virtual int bytesAvailable() const = 0;
    virtual int bytesOutgoingAvailable() const = 0;
    virtual void close();
    virtual void write(const QByteArray &a) = 0;
    virtual QByteArray read() = 0;
    virtual void writeIncoming(const QByteArray &a) = 0;
    // plainBytes is optional; through it the caller learns how much plain data the returned bytes
    // stand for.
    virtual QByteArray readOutgoing(int *plainBytes = nullptr) = 0;
    virtual QByteArray readUnprocessed();
    // Encryption changes the length of data, so the count a socket reports as written has to be
    // translated before an application can tell how much of its own data has gone out.
    virtual int convertBytesWritten(qint64 encryptedBytes) = 0;

Q_SIGNALS:
    void readyRead();
    void readyReadOutgoing();
    void closed();
    void error();
};

class SASLContext;

// Client side of SASL authentication, with the mechanism's security layer afterwards.
class SASL : public SecureLayer, public Algorithm {
    Q_OBJECT
public:
    enum Error { ErrorInit, ErrorHandshake, ErrorCrypt };

    enum AuthCondition {
        AuthFail,
        NoMechanism,
        BadProtocol,
        BadServer,
        BadAuth,
        NoAuthzid,
        TooWeak,
        NeedEncrypt,
        Expired,
        Disabled,
        NoUser,
        RemoteUnavailable
    };

    // One bit each, so that flags combine: AllowPlain with RequireMutualAuth is 0x01 | 0x10 =
    // 0x11. The built-in operator yields an integer, which needs a cast back to AuthFlags.
    enum AuthFlags {
        AuthFlagsNone = 0x00,
        AllowPlain = 0x01,
        AllowAnonymous = 0x02,
        RequireForwardSecrecy = 0x04,
        RequirePassCredentials = 0x08,
        RequireMutualAuth = 0x10,
        RequireAuthzidSupport = 0x20
    };

    // Some protocols have no room for an initial response beside the choice of mechanism, or for
    // final data beside the success message. The Disable values serve those.
    enum ClientSendMode { AllowClientSendFirst, DisableClientSendFirst };
    enum ServerSendMode { AllowServerSendLast, DisableServerSendLast };

    // What the mechanism wants from the application before it can go on.
    class Params {
    public:
        Params();
        // The order matters, as four bools are easily swapped: Params(true, false, true, false)
        // asks for a user name and a password only.
        Params(bool user, bool authzid, bool pass, bool realm);

        // The need methods mark values the mechanism cannot go on without; the can methods mark
        // optional ones.
        bool needUsername() const;
        bool canSendAuthzid() const;
        bool needPassword() const;
        bool canSendRealm() const;

    private:
        bool m_user = false;
        bool m_authzid = false;
        bool m_pass = false;
        bool m_realm = false;
    };

    explicit SASL(QObject *parent = nullptr, const QString &provider = QString());
    ~SASL() override;

    void reset();

    Error errorCode() const;
    AuthCondition authCondition() const;

    void setConstraints(AuthFlags f, SecurityLevel s = SL_None);
    // SSF is the security strength factor: 0 means no security layer, 1 integrity protection
    // alone, and larger values approximate the key length of the encryption.
    void setConstraints(AuthFlags f, int minSSF, int maxSSF);

    void setLocalAddress(const QString &addr, quint16 port);
    void setRemoteAddress(const QString &addr, quint16 port);
    // For the EXTERNAL mechanism, where an outer layer such as TLS has already established the
    // identity.
    void setExternalAuthId(const QString &authid);
    void setExternalSSF(int strength);

    // After clientStarted, each server challenge goes in by putStep and each reply comes out by
    // nextStep. On needParams the application sets the requested values and calls
    // continueAfterParams; on authenticated it calls continueAfterAuthenticated.
    void startClient(const QString &service, const QString &host, const QStringList &mechlist,
        ClientSendMode mode = AllowClientSendFirst);
    // The server side is not offered; starting it reports ErrorInit.
    void startServer(
        const QString &service, const QString &host, const QString &realm, ServerSendMode mode = DisableServerSendLast);
    void putServerFirstStep(const QString &mech);
    void putServerFirstStep(const QString &mech, const QByteArray &clientInit);
    void putStep(const QByteArray &stepData);

    QString mechanism() const;
    QStringList mechanismList() const;
    QStringList realmList() const;
    int ssf() const;

    void setUsername(const QString &user);
    void setAuthzid(const QString &auth);
    void setPassword(const SecureArray &pass);
    void setRealm(const QString &realm);
    void continueAfterParams();
    void continueAfterAuthenticated();

    int bytesAvailable() const override;
    int bytesOutgoingAvailable() const override;
    void write(const QByteArray &a) override;
    QByteArray read() override;
    void writeIncoming(const QByteArray &a) override;
    QByteArray readOutgoing(int *plainBytes = nullptr) override;
    int convertBytesWritten(qint64 encryptedBytes) override;

Q_SIGNALS:
    void clientStarted(bool clientInit, const QByteArray &clientInitData);
    void serverStarted();
    void nextStep(const QByteArray &stepData);
    // Written with its full name because moc records the type as spelled, and this has to match
    // the name registered at the end of the header.
    void needParams(const QCA::SASL::Params &params);
    void authCheck(const QString &user, const QString &authzid);
    void authenticated();

private:
    class Private;
    friend class Private;
    Private *d;
};

class TLSContext;

// A resumable TLS session; sessions are not kept by this layer.
class TLSSession : public Algorithm {
public:
    TLSSession();
    TLSSession(const TLSSession &from);
    ~TLSSession() override;
    TLSSession &operator=(const TLSSession &from);
    bool isNull() const;
};

// TLS over a byte stream, or DTLS over datagrams, driven by a provider's context.
class TLS : public SecureLayer, public Algorithm {
    Q_OBJECT
public:
    enum Mode { Stream, Datagram };

    // The numbers of the protocol versions as the contexts report them.
    enum Version {
        // The numbers do not follow the age of the protocols: SSL_v2 is 2 and TLS_v1 is 0. Compare
        // versions for equality, not by order.
        TLS_v1 = 0,
        SSL_v3 = 1,
        SSL_v2 = 2,
        DTLS_v1 = 3,
        DTLS_v1_2 = 4,
        TLS_v1_1 = 16,
        TLS_v1_2 = 17,
        TLS_v1_3 = 18
    };

    enum Error { ErrorSignerExpired, ErrorSignerInvalid, ErrorCertKeyMismatch, ErrorInit, ErrorHandshake, ErrorCrypt };

    enum IdentityResult { Valid, HostMismatch, InvalidCertificate, NoCertificate };

    explicit TLS(QObject *parent = nullptr, const QString &provider = QString());
    explicit TLS(Mode mode, QObject *parent = nullptr, const QString &provider = QString());
    ~TLS() override;

    void reset();

    // The default asks about TLS 1.0, so name the version to get the suites of a newer protocol.
    QStringList supportedCipherSuites(const Version &version = TLS_v1) const;

    void setCertificate(const CertificateChain &cert, const PrivateKey &key);
    CertificateCollection trustedCertificates() const;
    void setTrustedCertificates(const CertificateCollection &trusted);
    void setConstraints(SecurityLevel s);
    void setConstraints(int minSSF, int maxSSF);
    void setConstraints(const QStringList &cipherSuiteList);
    QList<CertificateInfoOrdered> issuerList() const;
    void setIssuerList(const QList<CertificateInfoOrdered> &issuers);
    void setSession(const TLSSession &session);

    bool canCompress() const;
    bool canSetHostName() const;
    bool compressionEnabled() const;
    void setCompressionEnabled(bool b);

    QString hostName() const;
    void startClient(const QString &host = QString());
    void startServer();
    // Goes on after a step signal (handshaken and friends) that has a receiver.
    void continueAfterStep();

    bool isHandshaken() const;
    bool isCompressed() const;
    Version version() const;
    QString cipherSuite() const;
    int cipherBits() const;
    int cipherMaxBits() const;
    TLSSession session() const;

    Error errorCode() const;
    // Covers both the certificate and the host name. For InvalidCertificate,
    // peerCertificateValidity gives the reason.
    IdentityResult peerIdentityResult() const;
    Validity peerCertificateValidity() const;
    CertificateChain localCertificateChain() const;
    PrivateKey localPrivateKey() const;
    CertificateChain peerCertificateChain() const;

    bool isClosable() const override;
    int bytesAvailable() const override;
    int bytesOutgoingAvailable() const override;
    void close() override;
    void write(const QByteArray &a) override;
    QByteArray read() override;
    void writeIncoming(const QByteArray &a) override;
    QByteArray readOutgoing(int *plainBytes = nullptr) override;
    QByteArray readUnprocessed() override;
    int convertBytesWritten(qint64 encryptedBytes) override;

    // Datagram mode: each write, read and record is one datagram.
    int packetsAvailable() const;
    int packetsOutgoingAvailable() const;
    int packetMTU() const;
    // Can be const because the setting lives behind d, and constness does not extend to what a
    // pointer refers to.
    void setPacketMTU(int size) const;

Q_SIGNALS:
    void hostNameReceived();
    void certificateRequested();
    void peerCertificateAvailable();
    void peerVerified();
    // Connecting a slot here changes the flow: the session then waits, and the slot has to lead to
    // continueAfterStep.
    void handshaken();

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace QCA

// Lets QVariant and queued connections carry the type. The macro specialises a template of the
// global namespace, so it has to stand outside QCA.
Q_DECLARE_METATYPE(QCA::SASL::Params)
