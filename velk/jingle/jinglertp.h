#pragma once

#include "advancedconnector.h"
#include "jinglertpwire.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

namespace XMPP {

class Client;
class JingleRtpChannelPrivate;
class JingleRtpManagerPrivate;
class JingleRtpPrivate;

// One RTP or RTCP datagram of a call: type 1 audio, 2 video; portOffset 0 RTP, 1 RTCP.
class RtpPacket {
public:
    int type = 0;
    int portOffset = 0;
    QByteArray value;
};

// Carries a call's packets between its media and its ICE agents once the session is active.
class JingleRtpChannel : public QObject {
    Q_OBJECT
public:
    ~JingleRtpChannel() override;

    bool packetsAvailable() const;
    // Gives an empty packet (type 0) when nothing is queued.
    RtpPacket read();
    // May be called from any thread.
    void write(const RtpPacket &packet);

    // How long audio RTP may stay away before the warning line (5000 ms).
    void setRtpActivityInterval(int msecs);

signals:
    void readyRead();
    void packetsWritten(int count);

private:
    friend class JingleRtpPrivate;
    friend class JingleRtpChannelPrivate;
    JingleRtpChannel();

    JingleRtpChannelPrivate *d;
};

// One call's Jingle RTP negotiation: payload types, one ICE agent per medium and the
// candidate exchange with the peer.
class JingleRtp : public QObject {
    Q_OBJECT
public:
    enum Error { ErrorGeneric = 1, ErrorTimeout = 2, ErrorIce = 3 };
    enum Media { Audio = 1, Video = 2 };

    ~JingleRtp() override;

    void setLocalAudioPayloadInfo(const QList<JingleRtpPayload> &info);
    void setLocalVideoPayloadInfo(const QList<JingleRtpPayload> &info);
    QList<JingleRtpPayload> remoteAudioPayloadInfo() const;
    QList<JingleRtpPayload> remoteVideoPayloadInfo() const;

    Jid peerJid() const;
    QString sid() const;
    int types() const;

    // transportSupport: bit 0 the peer speaks ice:0, bit 1 it speaks ice-udp:1.
    void connectToPeer(const Jid &peer, int transportSupport);
    void acceptIncoming(int types);
    void setLocalMediaReady();
    void reject();

    int errorCode() const;
    JingleRtpChannel *rtpChannel();

signals:
    void rejected();
    void error();
    void activated();
    void remoteMediaUpdated();

private:
    friend class JingleRtpManager;
    friend class JingleRtpManagerPrivate;
    friend class JingleRtpPrivate;
    explicit JingleRtp(JingleRtpManagerPrivate *manager, bool incoming);

    JingleRtpPrivate *d;
};

// The account's Jingle RTP sessions: routes the peer's requests to them, queues incoming
// ones and holds the ICE settings they start their agents with.
class JingleRtpManager : public QObject {
    Q_OBJECT
public:
    explicit JingleRtpManager(Client *client);
    ~JingleRtpManager() override;

    JingleRtp *createOutgoing();
    // Called once per incomingReady; nullptr when nothing is queued.
    JingleRtp *takeIncoming();

    void setSelfAddress(const QHostAddress &address);
    void setExternalAddress(const QString &host);
    void setStunBindService(const QString &host, int port);
    void setStunRelayUdpService(const QString &host, int port, const QString &user, const QString &pass);
    // The account's connection proxy becomes the proxy of TURN over TCP.
    void setStunRelayTcpService(
        const QString &host, int port, const AdvancedConnector::Proxy &proxy, const QString &user, const QString &pass);
    void setBasePort(int port);
    void setExposeLocalAddresses(bool expose);
    // Host candidates on 127.0.0.1 instead of the machine's interfaces, for tests on one host.
    void setLoopbackHostCandidates(bool loopback);

signals:
    void incomingReady();

private slots:
    void push_task_incomingRequest(
        const XMPP::Jid &from, const QString &iq_id, const XMPP::JingleRtpEnvelope &envelope);

private:
    friend class JingleRtp;
    friend class JingleRtpPrivate;
    JingleRtpManagerPrivate *d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::JingleRtpEnvelope)
