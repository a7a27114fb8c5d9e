#pragma once

#include "bytestreammanager.h"
#include "jid.h"
#include "s5brequest.h"
#include "s5bstreamhost.h"

class QHostAddress;

namespace XMPP {

class Client;
class JT_PushS5B;
class S5BConnection;
class S5BServer;

// The session's SOCKS5 bytestreams: offers and tries streamhosts, answers the peers,
// activates the chosen stream and hands it to its connection.
class S5BManager : public BytestreamManager {
    Q_OBJECT
public:
    class Item;

    explicit S5BManager(Client *client);
    ~S5BManager() override;

    static QString ns();
    Client *client() const;

    bool isStreamIdFree(const Jid &peer, const QString &sid) const;
    bool isSidFree(const Jid &peer, const QString &sid) override { return isStreamIdFree(peer, sid); }
    S5BConnection *newConnection();
    BSConnection *makeConnection() override;
    const char *sessionIdPrefix() const override;
    // The oldest incoming connection, now the caller's; null when none waits.
    S5BConnection *takeIncoming();
    JT_PushS5B *pushTask() const;

    // Time between the init datagrams of datagram mode (5 s unless changed).
    void setInitDatagramIntervalMs(int msecs);
    int initDatagramIntervalMs() const;

private slots:
    void ps_incoming(const XMPP::S5BRequest &request);
    void ps_incomingUDPSuccess(const XMPP::Jid &from, const QString &dstaddr);
    void ps_incomingActivate(const XMPP::Jid &from, const QString &sid, const XMPP::Jid &streamHost);
    void item_accepted();
    void item_tryingHosts(const XMPP::StreamHostList &list);
    void item_proxyConnect();
    void item_waitingForActivation();
    void item_connected();
    void item_error(int code);
    void query_finished();

private:
    friend class S5BConnection;
    friend class Item;
    struct Entry;

    void linkConnection(S5BConnection *connection);
    void acceptConnection(S5BConnection *connection);
    void unlinkConnection(S5BConnection *connection);
    void refuseRequest(S5BConnection *connection);
    void acceptDatagram(S5BServer *server, bool isInit, const QHostAddress &address, int port, const QString &key,
        const QByteArray &data);
    bool writeServerDatagram(S5BConnection *connection, const QByteArray &packet);

    void queryProxy(Entry *entry);
    void startSession(Entry *entry);
    Entry *findEntry(S5BConnection *connection) const;
    Entry *findEntry(Item *item) const;
    Entry *findEntryByKey(const QString &key) const;
    Entry *findEntry(const Jid &peer, const QString &sid) const;

    class Private;
    Private *d;
};

} // namespace XMPP
