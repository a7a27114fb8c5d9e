/*
 * Holds the state of one SOCKS5 bytestream negotiation, for the requesting as well as the
 * answering side. startRequester() or startTarget() sets the session up; after that, task replies,
 * connector results and socket signals drive it through the private slots. Two paths can be open
 * at once, one into this side's server and one out to the peer's streamhosts, and the flags record
 * how far each has come. The outcome is reported through connected() or error().
 */
#pragma once

#include "s5bmanager.h"
#include "tcpportserver.h"

#include <QtCore/QPointer>

class SocksClient;
class SocksUDP;

namespace XMPP {

class JT_S5B;
class S5BConnector;
class S5BServer;

// The negotiation of one session: what this side offers, what it tries, and which
// stream wins.
class S5BManager::Item : public QObject {
    Q_OBJECT
public:
    enum Role { Idle, Initiator, Target, Active };
    enum PeerMode { Undecided, Fast, NotFast };
    // Errors reported through error().
    enum Failure { Refused = 0, ConnectFailed = 1, BadStreamHost = 2, ProxyFailed = 3 };

    explicit Item(S5BManager *manager);
    ~Item() override;

    void startRequester(const QString &sid, const Jid &self, const Jid &peer, bool fast, bool datagram);
    void startTarget(const QString &sid, const Jid &self, const Jid &peer, const QString &dstaddr,
        const StreamHostList &hosts, const QString &iq_id, bool fast, bool datagram);
    // A fast-mode offer of the target: its streamhosts and the id to answer.
    void handleFast(const StreamHostList &hosts, const QString &iq_id);
    void reset();

    // What the manager hands to the connection once connected.
    SocksClient *takeClient();
    SocksUDP *takeClientRelay();

    S5BManager *m;
    int state = Idle;
    QString sid;
    // Asked for by the peer at this side's servers and by this side at its own proxy: made from
    // sid, self and peer, in that order.
    QString key;
    // Asked for at the peer's streamhosts: the reverse order, or the dstaddr of the request if it
    // gave one.
    QString out_key;
    QString out_id;
    QString in_id;
    Jid self;
    Jid peer;
    StreamHostList in_hosts;
    QPointer<JT_S5B> task;
    QPointer<JT_S5B> proxy_task;
    QList<TcpPortServerPtr> servers;
    SocksClient *client = nullptr;
    // A target's own stream to the peer's hosts, kept beside client until one is chosen; the
    // winner ends up in client.
    SocksClient *client_out = nullptr;
    SocksUDP *client_udp = nullptr;
    SocksUDP *client_out_udp = nullptr;
    S5BConnector *conn = nullptr;
    S5BConnector *proxy_conn = nullptr;
    bool wantFast = false;
    StreamHost proxy;
    int targetMode = Undecided;
    bool fast = false;
    bool activated = false;
    // Set while the peer's proxies are held back behind its direct streamhosts.
    bool lateProxy = false;
    bool connSuccess = false;
    bool localFailed = false;
    bool remoteFailed = false;
    bool allowIncoming = false;
    bool udp = false;
    int statusCode = 0;
    Jid activatedStream;

signals:
    void accepted();
    void tryingHosts(const XMPP::StreamHostList &list);
    void proxyConnect();
    void waitingForActivation();
    void connected();
    void error(int code);

private slots:
    void jt_finished();
    void conn_result(bool success);
    void proxy_result(bool success);
    void proxy_finished();
    void sc_readyRead();
    void sc_bytesWritten(qint64 n);
    void sc_error(int code);
    void srv_incomingConnection(SocksClient *client, const QString &key);
    void srv_incomingUdp(
        bool isInit, const QHostAddress &addr, int sourcePort, const QString &key, const QByteArray &data);

public:
    void tryHosts();
    void checkForActivation();

private:
    void offerStreamHosts();
    void doActivation();
    void checkFailure();
    void finished();
    void reportConnectFailure();
    void failWith(int code);
    void watchSocket(SocksClient *socket);
    void dropConnector(S5BConnector **connector);
};

} // namespace XMPP
