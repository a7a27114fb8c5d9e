#pragma once

#include "ice176.h"
#include "icecomponent.h"
#include "icetransport.h"
#include "stuntransaction.h"

#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtCore/QSet>
#include <QtCore/QSharedPointer>
#include <QtCore/QTimer>
#include <QtCore/QVector>
#include <QtCore/QWeakPointer>

#include <functional>

#include <QtCrypto>

namespace XMPP {

class AbstractStunDisco;
class StunBinding;
class StunClock;
class StunMessage;
class StunTimer;

// One local and one remote candidate, checked together.
class CandidatePair {
public:
    using Ptr = QSharedPointer<CandidatePair>;
    enum State { Waiting = 0, InProgress = 1, Succeeded = 2, Failed = 3, Frozen = 4 };

    IceCandidateInfo::Ptr local;
    IceCandidateInfo::Ptr remote;
    bool isValid = false;
    bool isNominated = false;
    bool isTriggered = false;
    bool triggeredForNominated = false;
    bool finalNomination = false;
    bool isNew = false;
    int state = Frozen;
    qint64 priority = 0;
    QString foundation;
    QPointer<StunBinding> binding;
    StunTransactionPool::Ptr pool;

    // Drops the binding of the latest check and its pool.
    void releaseCheck();
};

// A peer that never lets us read cannot grow a component's receive queue past this.
inline constexpr int iceReceiveQueueLimit = 4096;

// The pure steps of the check list, apart from the agent so they can be checked alone.
namespace IceCheckList {
using Log = std::function<void(const QString &line)>;

// RFC 8445: G is the controlling side's priority, D the controlled side's.
qint64 pairPriority(quint32 local, quint32 remote, bool localControlling);
// Null, with the reason written, when the two cannot form a pair.
CandidatePair::Ptr buildPair(
    const IceCandidateInfo::Ptr &local, const IceCandidateInfo::Ptr &remote, bool localControlling, const Log &log);
// Adds, sorts, drops pairs made redundant by a better one on the same base and keeps at
// most 100 pairs per component.
void addPairs(
    QList<CandidatePair::Ptr> *checkList, const QList<CandidatePair::Ptr> &pairs, int componentCount, const Log &log);
QString pairText(const CandidatePair::Ptr &pair);
} // namespace IceCheckList

class Ice176::Private : public QObject {
public:
    enum State { Stopped = 0, Starting = 1, Started = 2, Active = 3, Stopping = 4 };

    class Component {
    public:
        int id = 0;
        IceComponent *ic = nullptr;
        QPointer<StunTimer> nominationTimer;
        CandidatePair::Ptr selectedPair;
        CandidatePair::Ptr highestPair;
        bool localFinished = false;
        bool hasValidPairs = false;
        bool nominated = false;
        bool stopped = false;
        bool lowOverhead = false;
        bool nominating = false;
    };

    static constexpr int checkInterval = 20;
    static constexpr int nominationDelay = 3000;
    static constexpr int patiencePeriod = 30000;

    explicit Private(Ice176 *q);
    ~Private() override;

    Ice176 *q;
    State state = Stopped;
    Mode mode = Initiator;

    TurnClient::Proxy proxy;
    UdpPortReserver *portReserver = nullptr;
    QList<LocalAddress> localAddrs;
    QList<ExternalAddress> extAddrs;
    TransportAddress stunBindAddr;
    TransportAddress stunRelayUdpAddr;
    QString stunRelayUdpUser;
    QCA::SecureArray stunRelayUdpPass;
    TransportAddress stunRelayTcpAddr;
    QString stunRelayTcpUser;
    QCA::SecureArray stunRelayTcpPass;
    int componentCount = 0;
    int localFeatures = 0;
    int remoteFeatures = 0;
    bool allowLocalCandidates = true;
    int debugLevel = 0;
    QPointer<StunClock> clock;
    QPointer<AbstractStunDisco> stunDiscoverer;

    QString localUser;
    QString localPass;
    QString remoteUser;
    QString remotePass;

    QVector<Component> components;
    QList<IceComponent::Candidate> localCandidates;
    QList<IceCandidateInfo::Ptr> remoteCandidates;
    QSet<IceTransport *> connectedTransports;
    QList<CandidatePair::Ptr> checkList;
    QList<QWeakPointer<CandidatePair>> triggeredQueue;
    QList<CandidatePair::Ptr> validList;
    QVector<QQueue<QByteArray>> inQueues;

    bool allLocalFinished = false;
    bool localGatheringComplete = false;
    bool remoteGatheringComplete = false;
    bool readyToSendMediaSignalled = false;
    bool checksStarted = false;

    QTimer *checkTimer = nullptr;
    QPointer<StunTimer> patienceTimer;

    void log(int level, const QString &line);
    void info(const QString &line) { log(1, line); }
    void packet(const QString &line) { log(2, line); }

    Component *componentById(int id);
    Component *componentOf(IceComponent *ic);
    int controllingFeatures() const { return mode == Initiator ? localFeatures : remoteFeatures; }

    // Gathering and announcing (ice176.cpp).
    void start(Mode mode);
    void stop();
    void postStop();
    void ic_candidateAdded(IceComponent *ic, const IceComponent::Candidate &cc);
    void ic_candidateRemoved(IceComponent *ic, const IceComponent::Candidate &cc);
    void ic_localFinished(IceComponent *ic);
    void ic_gatheringComplete();
    void ic_stopped(IceComponent *ic);
    void announce();
    Candidate toCandidate(const IceComponent::Candidate &cc) const;
    static IceCandidateInfo::Ptr fromCandidate(const Candidate &c, bool *known);

    // The check list and outgoing checks (ice176checks.cpp).
    void addRemoteCandidates(const QList<Candidate> &list);
    void pair(const QList<IceComponent::Candidate> &locals, const QList<IceCandidateInfo::Ptr> &remotes);
    CandidatePair::Ptr buildPair(const IceCandidateInfo::Ptr &local, const IceCandidateInfo::Ptr &remote);
    void addPairs(const QList<CandidatePair::Ptr> &pairs);
    static QString pairText(const CandidatePair::Ptr &pair);
    void startCheckTimer();
    void checkTimerTick();
    void startCheck(const CandidatePair::Ptr &pair);
    void checkSend(const QWeakPointer<CandidatePair> &weak, const QByteArray &packet);
    const IceComponent::Candidate *findLocalCandidate(const TransportAddress &addr) const;

    // Incoming checks and results (ice176checks.cpp).
    void it_readyRead(IceTransport *transport, int path);
    void handleRequest(IceTransport *transport, int path, const IceComponent::Candidate &receiver,
        const StunMessage &message, const TransportAddress &from);
    void triggeredCheck(const IceCandidateInfo::Ptr &local, const IceCandidateInfo::Ptr &remote, bool useCandidate);
    void enqueueTriggered(const CandidatePair::Ptr &pair, bool useCandidate);
    void checkSuccess(const QWeakPointer<CandidatePair> &weak);
    void checkFailure(const QWeakPointer<CandidatePair> &weak);
    void processValidPair(const CandidatePair::Ptr &pair);
    void disableWorseChecks(Component &c);

    // Nomination, selection and data (ice176nomination.cpp).
    void startChecks();
    void nominationFollowUp(const CandidatePair::Ptr &pair, int componentId);
    void startNominationTimer(int componentId);
    void nominate(int componentId);
    void setRemoteGatheringComplete();
    void finalize(int componentId);
    void stopOtherChecks(Component &c);
    void tryReadyToSendMedia();
    void applicationData(const IceComponent::Candidate &receiver, const QByteArray &datagram);
    void writeDatagram(int componentIndex, const QByteArray &datagram);
    void fail(Ice176::Error e);
};

} // namespace XMPP
