#pragma once

#include "jid.h"
#include "s5bstreamhost.h"

#include <QtCore/QObject>

class SocksClient;
class SocksUDP;

namespace XMPP {

// Tries a list of streamhosts at once as a SOCKS5 client and keeps the first stream
// that opens.
class S5BConnector : public QObject {
    Q_OBJECT
public:
    class Item;

    explicit S5BConnector(QObject *parent = nullptr);
    ~S5BConnector() override;

    // With no host to try, result(false) comes only when the time is up.
    void connectToHosts(const Jid &self, const StreamHostList &hosts, const QString &key, bool datagram, int seconds);
    // The winner's stream and datagram relay, now the caller's.
    SocksClient *takeSocket();
    SocksUDP *takeUdpRelay();
    StreamHost usedHost() const;
    // The peer confirmed a datagram attempt at the streamhost with this JID.
    void udpAcknowledged(const Jid &jid);
    void reset();

    // Time between two datagram-mode init datagrams (5 s unless changed).
    void setInitDatagramIntervalMs(int msecs);

signals:
    void result(bool success);

private slots:
    void item_result(bool success);
    void t_timeout();

private:
    void retire(Item *item);

    class Private;
    Private *d;
};

} // namespace XMPP
