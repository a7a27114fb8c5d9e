#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

class ByteStream;

namespace XMPP {

// What the client stream needs of a connection maker: a connected byte stream,
// whether TLS starts with the first byte, and the peer's address when known.
class Connector : public QObject {
    Q_OBJECT
public:
    explicit Connector(QObject *parent = nullptr);
    ~Connector() override;

    virtual void setManualHost(const QString &host, quint16 port) = 0;
    virtual void connectToServer(const QString &server) = 0;
    virtual ByteStream *stream() const = 0;
    virtual void done() = 0;
    virtual QString host() const;

    bool useSSL() const { return m_useSsl; }
    bool havePeerAddress() const { return m_havePeer; }
    QHostAddress peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }

signals:
    void connected();
    void error();

protected:
    void setUseSSL(bool b) { m_useSsl = b; }
    void setPeerAddressNone();
    void setPeerAddress(const QHostAddress &address, quint16 port);

private:
    bool m_useSsl = false;
    bool m_havePeer = false;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
};

} // namespace XMPP
