#pragma once

#include "turnclient.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

namespace QCA {
class SecureArray;
}

class QThread;

namespace XMPP {

class AbstractStunDisco;
class StunClock;
class UdpPortReserver;

// The ICE agent of one stream: gathers local candidates through one component per
// component id, checks candidate pairs against the peer's, selects one pair per component
// and then carries each component's datagrams. Signalling is the caller's business.
class Ice176 : public QObject {
    Q_OBJECT
public:
    enum Error { ErrorGeneric = 0, ErrorNominationFailed = 1 };
    Q_ENUM(Error)

    enum Mode { Initiator = 0, Responder = 1 };

    enum Feature {
        TrickleFeature = 0x1,
        AggressiveNominationFeature = 0x2,
        DataBeforeNominationFeature = 0x4,
    };

    class LocalAddress {
    public:
        QHostAddress addr;
        int network = -1;
        bool isVpn = false;
    };

    class ExternalAddress {
    public:
        LocalAddress base;
        QHostAddress addr;
        // -1: the same port as the local one.
        int portBase = -1;
    };

    class Candidate {
    public:
        int component = -1;
        QString foundation;
        int generation = -1;
        QString id;
        QHostAddress ip;
        int network = -1;
        int port = -1;
        int priority = -1;
        QString protocol;
        QHostAddress rel_addr;
        int rel_port = -1;
        QHostAddress rem_addr;
        int rem_port = -1;
        QString type;
    };

    class SelectedCandidate {
    public:
        QHostAddress ip;
        int port = -1;
        int componentId = -1;
    };

    explicit Ice176(QObject *parent = nullptr);
    ~Ice176() override;

    // Addresses of the running, non-loopback interfaces, link-local first, then private,
    // then global; IPv6 before IPv4 within a scope.
    static QList<QHostAddress> availableNetworkAddresses();

    void setProxy(const TurnClient::Proxy &proxy);
    void setPortReserver(UdpPortReserver *portReserver);
    void setLocalAddresses(const QList<LocalAddress> &addresses);
    // Keeps only entries whose base is one of the local addresses already set.
    void setExternalAddresses(const QList<ExternalAddress> &addresses);
    void setStunBindService(const QHostAddress &addr, int port);
    void setStunRelayUdpService(const QHostAddress &addr, int port, const QString &user, const QCA::SecureArray &pass);
    void setStunRelayTcpService(const QHostAddress &addr, int port, const QString &user, const QCA::SecureArray &pass);
    void setAllowLocalCandidates(bool allow);
    // The agent takes the discoverer over and logs the services it finds; gathering keeps
    // to the servers set above.
    void setStunDiscoverer(AbstractStunDisco *discoverer);
    void setComponentCount(int count);
    void setLocalFeatures(int features);
    void setRemoteFeatures(int features);
    // 0 nothing (the default), 1 state lines, 2 also every packet and STUN dump.
    void setDebugLevel(int level);
    // The patience and nomination timers and the checks' retransmissions run on this
    // clock (null: real time).
    void setClock(StunClock *clock);

    void start(Mode mode);
    void stop();
    bool isStopped() const;

    QString localUfrag() const;
    QString localPassword() const;
    void setRemoteCredentials(const QString &ufrag, const QString &password);

    void addRemoteCandidates(const QList<Candidate> &list);
    void setRemoteGatheringComplete();
    void startChecks();

    bool isLocalGatheringComplete() const;
    bool canSendMedia() const;
    QList<SelectedCandidate> selectedLocalCandidates() const;
    void markComponentLowOverhead(int componentIndex);

    bool hasPendingDatagrams(int componentIndex) const;
    QByteArray readDatagram(int componentIndex);
    void writeDatagram(int componentIndex, const QByteArray &datagram);

    // Call from the agent's current thread while nothing else uses it.
    void changeThread(QThread *thread);

signals:
    void started();
    void stopped();
    void error(XMPP::Ice176::Error e);
    void localCandidatesReady(const QList<XMPP::Ice176::Candidate> &list);
    void localGatheringComplete();
    void readyToSendMedia();
    void componentReady(int index);
    void iceFinished();
    void readyRead(int componentIndex);
    void datagramsWritten(int componentIndex, int count);
    void debugLine(const QString &line);

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::Ice176::Candidate)
Q_DECLARE_METATYPE(QList<XMPP::Ice176::Candidate>)
