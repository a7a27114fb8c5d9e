#pragma once

#include "transportaddress.h"

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>

namespace QCA {
class CertificateCollection;
class SecureArray;
} // namespace QCA

class QThread;

namespace XMPP {

class StunAllocate;
class StunTransactionPool;

// A relayed transport address on a TURN server and the datagrams carried through it:
// over the owner's UDP socket and pool, or over its own TCP or TLS connection, directly
// or through an HTTP CONNECT or SOCKS5 proxy.
class TurnClient : public QObject {
    Q_OBJECT
public:
    enum Error {
        ErrorGeneric,
        ErrorHostNotFound,
        ErrorConnectionRefused,
        ErrorStream,
        ErrorProxyConnect,
        ErrorProxyNeg,
        ErrorProxyAuth,
        ErrorTls,
        ErrorAuth,
        ErrorRejected,
        ErrorProtocol,
        ErrorCapacity,
        ErrorMismatch,
    };
    Q_ENUM(Error)

    enum Mode { PlainMode, TlsMode };
    enum DebugLevel { DebugNone, DebugInfo, DebugPacket };

    class Proxy {
    public:
        enum { None, HttpConnect, Socks };

        Proxy() = default;

        int type() const { return m_type; }
        QString host() const { return m_host; }
        int port() const { return m_port; }
        QString user() const { return m_user; }
        QString pass() const { return m_pass; }

        void setHttpConnect(const QString &host, int port);
        void setSocks(const QString &host, int port);
        void setUserPass(const QString &user, const QString &pass);

    private:
        int m_type = None;
        QString m_host;
        int m_port = 0;
        QString m_user;
        QString m_pass;
    };

    explicit TurnClient(QObject *parent = nullptr);
    ~TurnClient() override;

    void setProxy(const Proxy &proxy);
    void setClientSoftwareNameAndVersion(const QString &text);
    // The name the TLS certificate must carry, sent as SNI; without one the server's
    // address is checked against the certificate's IP addresses.
    void setTlsServerName(const QString &name);
    // Authorities trusted for TLS; the system's store unless set.
    void setTrustedCertificates(const QCA::CertificateCollection &authorities);

    void connectToHost(const TransportAddress &server, Mode mode = PlainMode);
    void connectToHost(QSharedPointer<StunTransactionPool> pool, const TransportAddress &server);
    void close();

    StunAllocate *stunAllocate();

    void addChannelPeer(const TransportAddress &peer);

    int pendingPacketCount() const;
    QByteArray read(TransportAddress *from);
    void write(const QByteArray &data, const TransportAddress &peer);

    QByteArray decodeIncomingDatagram(const QByteArray &data, bool notStun, TransportAddress *from);
    void notifyDatagramsWritten(int count);

    void setUsername(const QString &username);
    void setPassword(const QCA::SecureArray &password);
    void setDebugLevel(DebugLevel level);
    void continueAfterParams(const TransportAddress &addr);

    QString errorString() const;

    void changeThread(QThread *thread);

signals:
    void connected();
    void tlsHandshaken();
    void closed();
    void needAuthParams(const XMPP::TransportAddress &addr);
    void retrying();
    void activated();
    void readyRead();
    void packetsWritten(int count, const XMPP::TransportAddress &addr);
    void error(XMPP::TurnClient::Error e);
    void outgoingDatagram(const QByteArray &buf);
    void debugLine(const QString &line);

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace XMPP
