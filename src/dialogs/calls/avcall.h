#pragma once

#include "advancedconnector.h"
#include "jid.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

class KivAccount;
class AvCallManager;
class AvCallManagerPrivate;
class AvCallPrivate;

namespace KivMedia {
class RtpSession;
class VideoWidget;
} // namespace KivMedia

// The devices and ports an account's calls use, as the program fills them in from its
// options and the media devices the user chose; empty ids use no device.
struct CallSettings {
    QString audioOutputId;
    QString audioInputId;
    QString videoInputId;
    // The first local port for the media; 0 or -1 lets the system choose.
    int basePort = -1;
    QString externalAddress;
};

// One audio or video call: a Jingle RTP session bound to a media session, with the packets
// relayed between them once both are up. Every end but reject() emits error().
class AvCall : public QObject {
    Q_OBJECT

public:
    enum Mode { Audio = 0, Video = 1, Both = 2 };

    ~AvCall() override;

    // transportFlags: bit 0 the peer speaks ice:0, bit 1 ice-udp:1.
    void callPeer(const XMPP::Jid &peer, Mode mode, int kbps = -1, int transportFlags = 3);
    void accept(Mode mode, int kbps = -1);
    void reject();
    void setRemoteVideoWidget(KivMedia::VideoWidget *widget);

    XMPP::Jid jid() const;
    Mode mode() const;
    QString errorText() const;
    void detachFromManager();

    // The media session of the call, for the window's video sink and for tests' counters.
    KivMedia::RtpSession *mediaSession() const;

signals:
    void activated();
    void error();

private:
    friend class AvCallManager;
    friend class AvCallManagerPrivate;
    friend class AvCallPrivate;
    AvCall();
    Q_DISABLE_COPY(AvCall)

    AvCallPrivate *d;
};

// The account's calls: makes outgoing ones, turns incoming Jingle RTP sessions into queued
// calls and hands the account's ICE settings to its Jingle managers.
class AvCallManager : public QObject {
    Q_OBJECT

public:
    explicit AvCallManager(KivAccount *account, const CallSettings &settings = CallSettings());
    ~AvCallManager() override;

    // The caller owns the calls.
    AvCall *newOutgoingCall();
    // Valid once per incomingReady(); nullptr when nothing is queued.
    AvCall *takeIncoming();

    static bool isSupported();

    // The local address of the account's server connection; the transports keep it.
    void setSelfAddress(const QHostAddress &address);
    QHostAddress selfAddress() const;
    void setStunBindService(const QString &host, int port);
    void setStunRelayUdpService(const QString &host, int port, const QString &user, const QString &pass);
    void setStunRelayTcpService(const QString &host, int port, const XMPP::AdvancedConnector::Proxy &proxy,
        const QString &user, const QString &pass);
    void setExposeLocalAddresses(bool expose);
    // Tests on one host: host candidates on 127.0.0.1 only.
    void setLoopbackHostCandidates(bool loopback);

    // What the calls made or answered from now on use.
    void setSettings(const CallSettings &settings);
    CallSettings settings() const;

signals:
    void incomingReady();

private:
    friend class AvCall;
    friend class AvCallPrivate;
    AvCallManagerPrivate *d;
};
