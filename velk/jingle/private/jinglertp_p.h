/*
 * Keeps the private state of audio and video calls over ICE: settings and the lists of calls in
 * one manager object, negotiation state in one object per call, and packet state in one object per
 * channel. A call has its own resolver for the server names, and one agent and one MediaState per
 * medium. The channel receives the port reserver and both agents through setIceObjects(), and
 * IceStopper takes the same kinds of object when they are to be shut down.
 */
#pragma once

#include "iceservers.h"
#include "jinglertp.h"
#include "nameresolver.h"
#include "turnclient.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace XMPP {

class UdpPortReserver;

Q_DECLARE_LOGGING_CATEGORY(lcJingleRtp)

// A diagnostic line of the call code, in its debug category ("--debug" shows it).
void jingleRtpDiag(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

// Turns the four configured host names into IPv4 addresses before any agent is made.
class JingleRtpResolver : public QObject {
    Q_OBJECT
public:
    // These values index the four parallel arrays below, and Count (4) is their size. A further
    // host name must be added before Count, or its index would lie past the end of the arrays.
    enum Index { External = 0, StunBind, RelayUdp, RelayTcp, Count };

    explicit JingleRtpResolver(QObject *parent = nullptr);

    void start(const QString &external, const QString &stun, const QString &turnUdp, const QString &turnTcp);
    // The index is not range checked and must be 0 to 3. An entry is a null QHostAddress until an
    // address has been stored.
    QHostAddress address(int index) const { return m_addresses[index]; }

signals:
    void finished();

private slots:
    // The record type carries its full namespace because string-based signal connections compare
    // argument types as text.
    void dns_resultsReady(const QList<XMPP::NameRecord> &results);
    void dns_error(XMPP::NameResolver::Error e);

private:
    void lookupDone(int index);
    int indexOf(QObject *sender) const;

    // Pointers and bools in plain arrays have no initial value, unlike the strings and addresses,
    // so m_lookups and m_done must be filled before they are first read.
    NameResolver *m_lookups[Count];
    QString m_names[Count];
    bool m_done[Count];
    QHostAddress m_addresses[Count];
};

// Stops agents no longer wanted and deletes them with their port reserver once they
// stopped or after a grace period.
class IceStopper : public QObject {
    Q_OBJECT
public:
    IceStopper();
    ~IceStopper() override;

    // The stopper takes over the reserver and the agents, so the caller must give up its own
    // pointers to them.
    void start(UdpPortReserver *portReserver, const QList<Ice176 *> &agents);

private slots:
    void agentStopped();

private:
    void release(Ice176 *agent);

    UdpPortReserver *m_portReserver = nullptr;
    QList<Ice176 *> m_agents;
    QTimer *m_timer;
};

class JingleRtpManagerPrivate {
public:
    JingleRtpManager *q = nullptr;
    Client *client = nullptr;
    QHostAddress selfAddress;
    QString externalHost;
    QString stunBindHost;
    // Ports start at -1, which no real port can be, so an unset port can be told from a configured
    // one.
    int stunBindPort = -1;
    QString relayUdpHost;
    int relayUdpPort = -1;
    QString relayUdpUser;
    QString relayUdpPass;
    QString relayTcpHost;
    int relayTcpPort = -1;
    QString relayTcpUser;
    QString relayTcpPass;
    TurnClient::Proxy relayTcpProxy;
    bool exposeLocalAddresses = true;
    bool loopbackHostCandidates = false;
    int basePort = -1;
    // Both lists hold plain pointers that do not notice a deletion, so a call must be taken out of
    // them before it is destroyed.
    QList<JingleRtp *> sessions;
    QList<JingleRtp *> incomingQueue;
    JT_PushJingleRtp *pushTask = nullptr;

    // Looks for the peer and the sid together, so the same sid may occur with two different peers.
    JingleRtp *findSession(const Jid &peer, const QString &sid) const;
    QString createSid(const Jid &peer) const;
};

class JingleRtpPrivate : public QObject {
    Q_OBJECT
public:
    struct MediaState {
        bool started = false;
        bool ice2 = false;
        bool localGatheringPending = false;
        bool remoteGatheringComplete = false;
        bool iceZero = false;
        QString remoteUfrag;
        QString remotePwd;
        QList<Ice176::Candidate> pendingLocalCandidates;
        QList<Ice176::Candidate> pendingRemoteCandidates;

        // The ice2 flag matters only once iceZero is set: iceZero false gives 11 whatever ice2 is,
        // iceZero with ice2 gives 21, and iceZero alone gives 27.
        int features() const { return !iceZero ? 11 : (ice2 ? 21 : 27); }
    };

    JingleRtpPrivate(JingleRtp *q, JingleRtpManagerPrivate *manager, bool incoming);
    ~JingleRtpPrivate() override;

    JingleRtp *q;
    JingleRtpManagerPrivate *manager;
    bool incoming;
    Jid peer;
    int transportSupport = 0;
    QString sid;
    int types = 0;
    QList<JingleRtpPayload> localAudioPayloadTypes, localVideoPayloadTypes;
    QList<JingleRtpPayload> remoteAudioPayloadTypes, remoteVideoPayloadTypes;
    QString audioName, videoName;
    QPointer<JT_JingleRtp> initiateTask;
    Ice176 *audioAgent = nullptr;
    Ice176 *videoAgent = nullptr;
    UdpPortReserver *portReserver = nullptr;
    JingleRtpResolver resolver;
    // The servers this call uses: the manager's settings, or what the own server announces.
    QString stunBindHost, relayUdpHost, relayTcpHost;
    // Held per call, so that values announced to one call need not overwrite the manager's
    // settings, which other calls share.
    QString relayUdpUser, relayUdpPass, relayTcpUser, relayTcpPass;
    QHostAddress externalAddress, stunBindAddress, relayUdpAddress, relayTcpAddress;
    int stunBindPort = -1, relayUdpPort = -1, relayTcpPort = -1;
    JingleRtpChannel *channel = nullptr;
    MediaState audio, video;
    bool localReady = false;
    bool peerAcknowledged = false;
    bool iceStarted = false;
    bool readyToSendMedia = false;
    bool accepted = false;
    bool activated = false;
    int errorCode = 0;

    void startResolver();
    void takeAnnouncedServers(const Jingle::ICE::AnnouncedServers &announced);
    void startIce();
    void setupIceAgent(Ice176 *agent, const QList<Ice176::LocalAddress> &localAddresses);
    bool incomingRequest(const QString &iq_id, const JingleRtpEnvelope &envelope);
    void readInitiate(const JingleRtpEnvelope &envelope);
    void readSessionAccept(const QString &iq_id, const JingleRtpEnvelope &envelope);
    void readTransportInfo(const QString &iq_id, const JingleRtpEnvelope &envelope);
    void sendSessionInitiate();
    void trySendSessionAccept();
    void flushLocalCandidates();
    void applyRemoteTransport();
    void tryActivate();
    void reject();
    void cleanup();
    void sendEnvelope(const JingleRtpEnvelope &envelope);
    JingleRtpContent transportContent(int medium);
    // Any medium other than Audio selects video, here and in stateFor(), so callers must pass a
    // valid medium. The agent is null until one has been made, while stateFor() returns a
    // reference, so changes reach the call's own state.
    Ice176 *agentFor(int medium) const { return medium == JingleRtp::Audio ? audioAgent : videoAgent; }
    MediaState &stateFor(int medium) { return medium == JingleRtp::Audio ? audio : video; }

public slots:
    void resolver_finished();
    void ice_started();
    void ice_error();
    void ice_localCandidatesReady(const QList<XMPP::Ice176::Candidate> &list);
    void ice_localGatheringComplete();
    void ice_readyToSendMedia();
    void after_session_accept();
};

class JingleRtpChannelPrivate : public QObject {
    Q_OBJECT
public:
    explicit JingleRtpChannelPrivate(JingleRtpChannel *q);
    ~JingleRtpChannelPrivate() override;

    void setIceObjects(UdpPortReserver *portReserver, Ice176 *audioAgent, Ice176 *videoAgent);

    JingleRtpChannel *q;
    QMutex mutex;
    UdpPortReserver *portReserver = nullptr;
    Ice176 *audioAgent = nullptr;
    Ice176 *videoAgent = nullptr;
    QTimer *rtpActivityTimer;
    QList<RtpPacket> received;

private:
    void connectAgent(Ice176 *agent);

private slots:
    void start();
    // The index names a component within one agent. It does not tell the audio agent from the
    // video agent, so the sender is needed for that.
    void ice_readyRead(int componentIndex);
    void ice_datagramsWritten(int componentIndex, int count);
    void rtpActivity_timeout();
};

} // namespace XMPP
