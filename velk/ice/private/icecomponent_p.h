#pragma once

#include "icecomponent.h"
#include "icelocaltransport.h"
#include "iceturntransport.h"
#include "objectsession.h"
#include "udpportreserver.h"

#include <QtCrypto>

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>

namespace XMPP {

class IceComponent::Private : public QObject {
    Q_OBJECT
public:
    struct Config {
        QList<IceLocalAddress> localAddrs;
        QList<IceExternalAddress> extAddrs;
        TransportAddress stunBindAddr;
        TransportAddress stunRelayUdpAddr;
        QString stunRelayUdpUser;
        QCA::SecureArray stunRelayUdpPass;
        TransportAddress stunRelayTcpAddr;
        QString stunRelayTcpUser;
        QCA::SecureArray stunRelayTcpPass;
    };

    struct LocalTransport {
        QUdpSocket *socket = nullptr;
        QHostAddress address;
        QSharedPointer<IceLocalTransport> sock;
        int network = -1;
        bool isVpn = false;
        bool started = false;
        bool stunStarted = false;
        bool stunFinished = false;
        bool turnFinished = false;
        QHostAddress extAddress;
        bool extFinished = false;
        bool borrowedSocket = false;
    };

    Private(IceComponent *q, int id);
    ~Private() override;

    void debug(int level, const QString &line);
    LocalTransport *createLocalTransport(QUdpSocket *socket, bool borrowedSocket, const IceLocalAddress &la);
    LocalTransport *findLocalTransport(const IceTransport *transport) const;
    int localAddressIndex(const QHostAddress &address) const;
    int nextCandidateId() const;
    quint32 priority(IceCandidateType type, int localPreference, bool isVpn) const;
    QString foundation(IceCandidateType type, const QHostAddress &base, const QHostAddress &server = QHostAddress(),
        int protocol = -1) const;
    bool addExternalCandidate(LocalTransport *lt, int addrAt);
    bool addCandidate(const Candidate &candidate);
    bool appendCandidate(const Candidate &candidate);
    bool eraseLocalTransport(LocalTransport *lt);
    bool removeCandidatesOf(const IceTransport *transport);
    void addExternalCandidatesLater();

    IceComponent *q;
    ObjectSession session;
    int id;
    QString clientSoftware;
    TurnClient::Proxy proxy;
    QPointer<UdpPortReserver> portReserver;
    Config pending;
    Config active;
    bool stopping = false;
    QList<LocalTransport *> udpTransports;
    QSharedPointer<IceTurnTransport> tcpTurn;
    QList<Candidate> localCandidates;
    QHash<int, QSet<TransportAddress>> channelPeers;
    bool useLocal = true;
    bool useStunBind = true;
    bool useStunRelayUdp = true;
    bool useStunRelayTcp = true;
    bool localFinished = false;
    bool gatheringComplete = false;
    bool externalTimerArmed = false;
    int debugLevel = IceTransport::DL_Info;

public slots:
    void tryGatheringComplete();
    void postStop();
    void lt_started();
    void lt_addressesChanged();
    void lt_debugLine(const QString &line);
    void tt_started();
    void tt_stopped();
    void tt_error(int e);
    void tt_debugLine(const QString &line);
};

} // namespace XMPP
