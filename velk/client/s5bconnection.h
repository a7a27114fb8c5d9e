#pragma once

#include "bsconnection.h"
#include "jid.h"
#include "s5brequest.h"
#include "s5bstreamhost.h"

#include <QtCore/QByteArray>
#include <QtCore/QMetaType>

class SocksClient;
class SocksUDP;

namespace XMPP {

class S5BManager;

// One datagram of a datagram-mode stream.
struct S5BDatagram {
    quint16 sourcePort = 0;
    quint16 destPort = 0;
    QByteArray data;
};

// One SOCKS5 bytestream to a peer: negotiated by its manager, then read and written
// like any byte stream, or datagram by datagram in datagram mode.
class S5BConnection : public BSConnection {
    Q_OBJECT
public:
    enum Mode { Stream, Datagram };
    enum State { Idle, Requesting, Connecting, AwaitingAccept, Active };
    // Received datagrams beyond this many push out the oldest.
    static constexpr int maxQueuedDatagrams = 256;

    explicit S5BConnection(S5BManager *manager, QObject *parent = nullptr);
    ~S5BConnection() override;

    // The proxy for the next opening or acceptance; an invalid JID means none.
    void setProxy(const Jid &proxy);
    Jid proxy() const;

    void connectToJid(const Jid &peer, const QString &sid) override;
    void connectToJid(const Jid &peer, const QString &sid, Mode mode);
    void accept() override;
    void acceptIncoming() { accept(); }
    void close() override;
    // Stream mode: nothing more will be written, so the socket's sending half ends once
    // its queue is out; reading goes on.
    void endWrites();

    Jid peer() const override;
    QString sid() const override;
    QString streamId() const { return sid(); }
    BytestreamManager *manager() const override;
    int state() const;
    Mode mode() const;
    bool isRemote() const;
    // The streamhost whose stream carries the data, once active.
    Jid streamHost() const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;

    int datagramsAvailable() const;
    // The oldest received datagram, removed from the queue; empty when none waits.
    S5BDatagram readDatagram();
    // Sends one datagram while active in datagram mode.
    bool writeDatagram(const S5BDatagram &datagram);

signals:
    void proxyQuery();
    void proxyResult(bool b);
    void requesting();
    void accepted();
    void tryingHosts(const XMPP::StreamHostList &hosts);
    void proxyConnect();
    void waitingForActivation();
    void datagramReady();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private slots:
    void doPending();
    void sc_connectionClosed();
    void sc_delayedCloseFinished();
    void sc_readyRead();
    void sc_bytesWritten(qint64 n);
    void sc_error(int code);
    void su_packetReady(const QByteArray &buf);

private:
    friend class S5BManager;
    void becomeActive(SocksClient *socket, SocksUDP *relay, const Jid &streamHost);
    void resetConnection(bool clear = false);
    void setIncoming(const S5BRequest &request);
    const S5BRequest &request() const;
    void takeDatagram(const QByteArray &packet);
    void failWith(int code);
    void pullSocket();

    class Private;
    Private *d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::S5BDatagram)
