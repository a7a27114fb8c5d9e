#pragma once

// The stream TLS and datagram DTLS contexts over OpenSSL, offered by the "qca-ossl"
// provider as the features "tls" and "dtls".

#include "qcacontexts.h"

#include <QtCore/QTimer>

#include <openssl/ssl.h>

namespace opensslQCAPlugin {

class BaseOsslTLSContext : public QCA::TLSContext {
    Q_OBJECT
public:
    enum Mode { Idle = 0, Connect = 1, Accept = 2, Handshake = 3, Active = 4, Closing = 5 };

    BaseOsslTLSContext(QCA::Provider *p, const QString &type);
    ~BaseOsslTLSContext() override;

    Context *clone() const override;
    void reset() override;
    QStringList supportedCipherSuites(const QCA::TLS::Version &version) const override;
    bool canCompress() const override;
    bool canSetHostName() const override;
    int maxSSF() const override;
    void setup(bool serverMode, const QString &hostName, bool compress) override;
    void setConstraints(int minSSF, int maxSSF) override;
    void setConstraints(const QStringList &cipherSuiteList) override;
    void setTrustedCertificates(const QCA::CertificateCollection &trusted) override;
    void setIssuerList(const QList<QCA::CertificateInfoOrdered> &issuerList) override;
    void setCertificate(const QCA::CertificateChain &cert, const QCA::PrivateKey &key) override;
    void setSessionId(const QCA::TLSSessionContext &id) override;
    void shutdown() override;
    void update(const QByteArray &from_net, const QByteArray &from_app) override;
    bool waitForResultsReady(int msecs) override;
    Result result() const override;
    int encoded() const override;
    bool eof() const override;
    bool clientHelloReceived() const override;
    bool serverHelloReceived() const override;
    QString hostName() const override;
    bool certificateRequested() const override;
    QList<QCA::CertificateInfoOrdered> issuerList() const override;
    QCA::Validity peerCertificateValidity() const override;
    QCA::CertificateChain peerCertificateChain() const override;
    SessionInfo sessionInfo() const override;
    QByteArray unprocessed() override;

    virtual BIO *createWriteBio();
    virtual BIO *createReadBio();

    int mode() const { return m_mode; }

protected:
    enum Verdict { Good, TryAgain, Bad };

    // Shared set-up of start(): context, trust store, session, SNI, BIOs, own certificate.
    bool setupSession(const SSL_METHOD *method);
    void startWith(const SSL_METHOD *method);
    // Moves application data both ways once the session is up; false on a fatal error.
    virtual bool updateActive(const QByteArray &from_net, const QByteArray &from_app) = 0;
    // Collects what a handshake or closing step left for the network.
    virtual void takeHandshakeOutput() { }
    Verdict verdict(int ret, Verdict onZero) const;
    bool stepHandshake();
    bool stepClosing();
    void getCert();
    QByteArray readWriteBio();
    bool writeReadBio(const QByteArray &data);
    void announce();
    void reportSslErrors();

    bool m_serverMode = false;
    int m_mode = Idle;
    QCA::CertificateCollection m_trusted;
    QCA::Certificate m_cert;
    QCA::Certificate m_peerCert;
    QCA::PrivateKey m_key;
    QString m_targetHostName;
    Result m_result = Success;
    int m_encoded = 0;
    SSL *m_ssl = nullptr;
    const SSL_METHOD *m_method = nullptr;
    SSL_CTX *m_context = nullptr;
    BIO *m_rbio = nullptr;
    BIO *m_wbio = nullptr;
    QCA::Validity m_validity = QCA::ErrorValidityUnknown;
    bool m_eof = false;
};

class OsslTLSContext : public BaseOsslTLSContext {
    Q_OBJECT
public:
    explicit OsslTLSContext(QCA::Provider *p);

    void reset() override;
    void start() override;
    QByteArray to_net() override;
    QByteArray to_app() override;

protected:
    bool updateActive(const QByteArray &from_net, const QByteArray &from_app) override;
    void takeHandshakeOutput() override;

private:
    QByteArray m_sendQueue, m_recvQueue, m_toNet, m_toApp;
};

class OsslDTLSContext : public BaseOsslTLSContext {
    Q_OBJECT
public:
    explicit OsslDTLSContext(QCA::Provider *p);
    ~OsslDTLSContext() override;

    void reset() override;
    void setMTU(int size) override;
    void start() override;
    void update(const QByteArray &from_net, const QByteArray &from_app) override;
    QByteArray to_net() override;
    QByteArray to_app() override;
    BIO *createWriteBio() override;

    int mtu() const { return m_mtu; }
    // Whether OpenSSL waits for an answer it would retransmit for.
    bool isRetransmissionPending() const { return m_retransmit.isActive(); }
    // Called by the datagram BIO: one write of OpenSSL is one datagram.
    void appendDatagram(const QByteArray &datagram) { m_toNet.append(datagram); }

protected:
    bool updateActive(const QByteArray &from_net, const QByteArray &from_app) override;

private:
    // Follows OpenSSL's own retransmission deadline after every step.
    void armRetransmission();

    QList<QByteArray> m_sendQueue, m_recvQueue, m_toNet, m_toApp;
    int m_mtu = 1400;
    QTimer m_retransmit;
    bool m_timedOut = false;
};

} // namespace opensslQCAPlugin
