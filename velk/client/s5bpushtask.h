#pragma once

#include "s5brequest.h"
#include "task.h"

namespace XMPP {

// Receives the peers' SOCKS5 bytestream requests and their "activate" and
// "udpsuccess" messages, and sends this side's answers.
class JT_PushS5B : public Task {
    Q_OBJECT
public:
    explicit JT_PushS5B(Task *parent);
    ~JT_PushS5B() override;

    void answerUsedHost(const Jid &to, const QString &id, const Jid &streamHost);
    void announceUdpSuccess(const Jid &to, const QString &dstaddr);
    // Tells a peer in fast or datagram mode which of its streamhosts was activated.
    void sendActivate(const Jid &to, const QString &sid, const Jid &streamHost);

    bool take(const QDomElement &x) override;
    bool takesMessage(const ParsedElement &message) const override;

signals:
    void incoming(const XMPP::S5BRequest &request);
    void incomingUDPSuccess(const XMPP::Jid &from, const QString &dstaddr);
    void incomingActivate(const XMPP::Jid &from, const QString &sid, const XMPP::Jid &streamHost);

private:
    bool takeRequest(const QDomElement &iq);
    bool takeMessage(const QDomElement &message);
};

} // namespace XMPP
