#pragma once

#include "s5bstreamhost.h"
#include "task.h"

namespace XMPP {

// One SOCKS5 bytestream request: offering streamhosts to a peer, asking a proxy for
// its address, or activating a stream on a proxy.
class JT_S5B : public Task {
    Q_OBJECT
public:
    explicit JT_S5B(Task *parent);
    ~JT_S5B() override;

    void requestStream(const Jid &to, const QString &sid, const QString &dstaddr, const StreamHostList &hosts,
        bool fast, bool datagram);
    void queryProxyInfo(const Jid &to);
    void requestProxyInfo(const Jid &to) { queryProxyInfo(to); }
    void activateOnProxy(const Jid &to, const QString &sid, const Jid &target);
    void requestActivation(const Jid &to, const QString &sid, const Jid &target) { activateOnProxy(to, sid, target); }

    // The streamhost the peer connected to, after a stream request succeeded.
    Jid usedStreamHost() const;
    // The proxy's address, after a proxy query succeeded; its JID is invalid when the
    // proxy named none.
    StreamHost proxyHost() const;
    StreamHost proxyInfo() const { return proxyHost(); }

    // A proxy query fails after this long without an answer (15 s unless changed).
    void setProxyQueryTimeoutMs(int msecs);

    bool take(const QDomElement &x) override;
    bool takesMessages() const override;

protected:
    void onGo() override;
    void onDisconnect() override;

private slots:
    void t_timeout();

private:
    class Private;
    Private *d;
};

} // namespace XMPP
