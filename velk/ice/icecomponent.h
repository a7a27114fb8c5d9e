#pragma once

#include "transportaddress.h"
#include "turnclient.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtNetwork/QHostAddress>

namespace QCA {
class SecureArray;
}

class QUdpSocket;

namespace XMPP {

class IceTransport;
class UdpPortReserver;

enum IceCandidateType { HostType = 0, PeerReflexiveType = 1, ServerReflexiveType = 2, RelayedType = 3 };

// A local candidate as a component gathered it; shared with the agent, which fills in id.
class IceCandidateInfo {
public:
    using Ptr = QSharedPointer<IceCandidateInfo>;

    IceCandidateType type = HostType;
    quint32 priority = 0;
    int componentId = 0;
    int network = -1;
    TransportAddress addr;
    TransportAddress base;
    TransportAddress related;
    QString foundation;
    QString id;
};

// A local interface address to gather on; the agent knows it as Ice176::LocalAddress.
class IceLocalAddress {
public:
    QHostAddress addr;
    int network = -1;
    bool isVpn = false;
};

// A public address a NAT maps a local one to; the agent knows it as Ice176::ExternalAddress.
// portBase -1: the same port as the local one.
class IceExternalAddress {
public:
    IceLocalAddress base;
    QHostAddress addr;
    int portBase = -1;
};

// Gathers and owns the local candidates of one ICE component: one local UDP transport per
// interface address (host, server-reflexive and TURN-over-UDP relayed candidates) and
// optionally one TURN-over-TCP transport.
class IceComponent : public QObject {
    Q_OBJECT
public:
    class Candidate {
    public:
        int id = -1;
        IceCandidateInfo::Ptr info;
        QSharedPointer<IceTransport> iceTransport;
        int path = 0;
    };

    IceComponent(int id, QObject *parent = nullptr);
    ~IceComponent() override;

    int id() const;

    void setClientSoftwareNameAndVersion(const QString &text);
    void setProxy(const TurnClient::Proxy &proxy);
    void setPortReserver(UdpPortReserver *portReserver);
    void setLocalAddresses(const QList<IceLocalAddress> &addresses);
    void setExternalAddresses(const QList<IceExternalAddress> &addresses);
    void setStunBindService(const TransportAddress &server);
    void setStunRelayUdpService(const TransportAddress &server, const QString &user, const QCA::SecureArray &password);
    void setStunRelayTcpService(const TransportAddress &server, const QString &user, const QCA::SecureArray &password);
    void setUseLocal(bool enabled);
    void setUseStunBind(bool enabled);
    void setUseStunRelayUdp(bool enabled);
    void setUseStunRelayTcp(bool enabled);

    // 0 nothing, 1 state lines (the default), 2 also addresses and STUN/TURN packets.
    void setDebugLevel(int level);

    // Applies the configuration and starts gathering; takes out of socketList the lent
    // sockets it uses.
    void update(QList<QUdpSocket *> *socketList = nullptr);
    void stop();
    bool isGatheringComplete() const;

    quint32 peerReflexivePriority(const QSharedPointer<IceTransport> &iceTransport, int path) const;
    void addLocalPeerReflexiveCandidate(
        const TransportAddress &addr, const IceCandidateInfo::Ptr &base, quint32 priority);
    void markPathLowOverhead(int id, const TransportAddress &peer);
    static IceCandidateInfo::Ptr makeRemotePeerReflexive(
        int componentId, const TransportAddress &from, quint32 priority);

signals:
    void candidateAdded(const XMPP::IceComponent::Candidate &c);
    void candidateRemoved(const XMPP::IceComponent::Candidate &c);
    void localFinished();
    void gatheringComplete();
    void stopped();
    void debugLine(const QString &line);

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::IceComponent::Candidate)
