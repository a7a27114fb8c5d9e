/*
 * Runs calls by pairing a media session, which captures and plays, with a Jingle session, which
 * negotiates and carries packets. An outgoing call goes from callPeer() to startMedia(), and
 * rtpStarted() then creates the session and connects to the peer. An incoming one starts in
 * rtpIncomingReady(), waits in the pending list until taken, and reaches the same startMedia()
 * through accept(). When the session is activated, AvTransmit begins to relay packets. Failures
 * end in releaseMedia() followed by error(). Calls and manager point at each other, so whichever
 * goes first has to clear the link.
 */
#include "avcall.h"

#include "client.h"
#include "jingleice.h"
#include "jinglertp.h"
#include "kivaccount.h"
#include "kivmedia.h"
#include "kivmediaprovider.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCrypto>

#include <cstdio>

Q_LOGGING_CATEGORY(lcAvCall, "kivora.calls")

// Moves packets between the media session's channels and the session's packet channel, as
// they come, without keeping any.
class AvTransmit : public QObject {
public:
    AvTransmit(KivMedia::RtpChannel *audio, KivMedia::RtpChannel *video, XMPP::JingleRtpChannel *transport)
        : audio_(audio)
        , video_(video)
        , transport_(transport)
    {
        for (QObject *channel :
            { static_cast<QObject *>(audio), static_cast<QObject *>(video), static_cast<QObject *>(transport) }) {
            if (channel) {
                // The old parents are remembered because the channels are only borrowed while this
                // object lives. Both pointers are guarded: a channel deleted meanwhile is skipped,
                // and one whose parent has gone is left without a parent.
                previousParents_.append(qMakePair(QPointer<QObject>(channel), QPointer<QObject>(channel->parent())));
                channel->setParent(this);
            }
        }
        if (audio_)
            connect(audio_, &KivMedia::RtpChannel::readyRead, this, &AvTransmit::audioReadyRead);
        if (video_)
            connect(video_, &KivMedia::RtpChannel::readyRead, this, &AvTransmit::videoReadyRead);
        connect(transport_, &XMPP::JingleRtpChannel::readyRead, this, &AvTransmit::transportReadyRead);
        // The count of written packets is ignored; nothing here slows down or queues by it.
        connect(transport_, &XMPP::JingleRtpChannel::packetsWritten, this, [](int) {});
    }

    ~AvTransmit() override
    {
        // The channels belong to their sessions: hand them back instead of deleting them.
        for (const auto &[channel, parent] : previousParents_) {
            if (channel)
                channel->setParent(parent);
        }
    }

private:
    void forward(KivMedia::RtpChannel *from, int type)
    {
        // Empties the channel, so a single readyRead for several packets leaves none behind. The
        // port offset travels with the packet unchanged, here and on the way back.
        while (from->availablePackets() > 0) {
            const KivMedia::MediaPacket packet = from->read();
            XMPP::RtpPacket out;
            out.type = type;
            out.portOffset = packet.portOffset();
            out.value = packet.rawValue();
            transport_->write(out);
        }
    }
    void audioReadyRead() { forward(audio_, XMPP::JingleRtp::Audio); }
    void videoReadyRead() { forward(video_, XMPP::JingleRtp::Video); }
    void transportReadyRead()
    {
        while (transport_->packetsAvailable()) {
            const XMPP::RtpPacket packet = transport_->read();
            // A packet of another type, or of a medium without a channel, has been read already
            // and is simply dropped, so it cannot hold up those behind it.
            KivMedia::RtpChannel *to = packet.type == XMPP::JingleRtp::Audio ? audio_.data()
                : packet.type == XMPP::JingleRtp::Video                      ? video_.data()
                                                                             : nullptr;
            if (to)
                to->write(KivMedia::MediaPacket(packet.value, packet.portOffset));
        }
    }

    QPointer<KivMedia::RtpChannel> audio_;
    QPointer<KivMedia::RtpChannel> video_;
    XMPP::JingleRtpChannel *transport_;
    QList<QPair<QPointer<QObject>, QPointer<QObject>>> previousParents_;
};

// State shared by the manager and its calls. Calls reach the Jingle manager and the settings
// through it, so their pointer to it must be cleared before it is destroyed.
class AvCallManagerPrivate : public QObject {
public:
    explicit AvCallManagerPrivate(AvCallManager *q);

    void rtpIncomingReady();
    void applyPortSettings();

    AvCallManager *q;
    KivAccount *account = nullptr;
    XMPP::JingleRtpManager *rtpManager = nullptr;
    QPointer<XMPP::Jingle::ICE::Manager> iceManager;
    // Calls that still point to this manager, whoever owns them. The destructor walks this list to
    // cut them loose.
    QList<AvCall *> calls;
    // Incoming calls nobody has taken yet, oldest first. They are in the list above as well, and
    // the manager owns them until takeIncoming() hands them out.
    QList<AvCall *> pending;
    QHostAddress selfAddress;
    CallSettings settings;
};

// State of one call and the handlers for its two sources of signals, the media session and the
// Jingle session.
class AvCallPrivate : public QObject {
    Q_DECLARE_TR_FUNCTIONS(AvCallPrivate)

public:
    explicit AvCallPrivate(AvCall *q);

    void startMedia();
    void releaseMedia();
    void watchSession();
    void passPeerPayloads();
    void fail(const QString &text, bool rejectSession);

    void rtpStarted();
    void rtpError();
    void sessRejected();
    void sessError();
    void sessActivated();
    void sessRemoteMediaUpdated();

    // The manager's settings, or those it had when it let the call go.
    CallSettings settings() const { return manager ? manager->settings : lastSettings; }

    AvCall *q;
    // Null once the call is detached or the manager has gone; no call can be started or accepted
    // after that.
    AvCallManagerPrivate *manager = nullptr;
    CallSettings lastSettings;
    bool incoming = false;
    // Set from the start for an incoming call, but only in rtpStarted() for an outgoing one.
    // releaseMedia() clears it, so handlers test it first.
    XMPP::JingleRtp *sess = nullptr;
    KivMedia::RtpSession rtp;
    XMPP::Jid peer;
    // First the mode asked for or offered; rtpStarted() replaces it with what can really be sent.
    AvCall::Mode mode = AvCall::Audio;
    int peerFeatures = 0;
    // In kbps; -1 sets no limit.
    int sendingLimit = -1;
    QString errorString;
    // These two flags say what this side sends. startMedia() sets them from the mode and the
    // chosen devices, and rtpStarted() clears one whose medium has no payloads to offer.
    bool transmitAudio = false;
    bool transmitVideo = false;
    AvTransmit *transmit = nullptr;
};

namespace {

XMPP::JingleRtpPayload toJingle(const KivMedia::PayloadType &from)
{
    XMPP::JingleRtpPayload out;
    out.id = from.id();
    out.name = from.name();
    out.clockrate = from.clockrate();
    out.channels = from.channels();
    out.ptime = from.ptime();
    out.maxptime = from.maxptime();
    for (const KivMedia::PayloadParameter &parameter : from.parameters()) {
        XMPP::JingleRtpPayloadParameter p;
        p.name = parameter.name;
        p.value = parameter.value;
        out.parameters.append(p);
    }
    return out;
}

QList<XMPP::JingleRtpPayload> toJingle(const QList<KivMedia::PayloadType> &from)
{
    QList<XMPP::JingleRtpPayload> out;
    for (const KivMedia::PayloadType &payload : from)
        out.append(toJingle(payload));
    return out;
}

KivMedia::PayloadType toMedia(const XMPP::JingleRtpPayload &from)
{
    KivMedia::PayloadType out;
    out.setId(from.id);
    out.setName(from.name);
    out.setClockrate(from.clockrate);
    out.setChannels(from.channels);
    out.setPtime(from.ptime);
    out.setMaxptime(from.maxptime);
    QList<KivMedia::PayloadParameter> parameters;
    for (const XMPP::JingleRtpPayloadParameter &parameter : from.parameters) {
        KivMedia::PayloadParameter p;
        p.name = parameter.name;
        p.value = parameter.value;
        parameters.append(p);
    }
    out.setParameters(parameters);
    return out;
}

// The mode cannot serve as the session's type mask itself: Audio is 0 and would select nothing.
// Both falls out of the switch to the combined mask.
int mediaTypes(AvCall::Mode mode)
{
    switch (mode) {
    case AvCall::Audio:
        return XMPP::JingleRtp::Audio;
    case AvCall::Video:
        return XMPP::JingleRtp::Video;
    case AvCall::Both:
        break;
    }
    return XMPP::JingleRtp::Audio | XMPP::JingleRtp::Video;
}

} // namespace

AvCallPrivate::AvCallPrivate(AvCall *q)
    : QObject(q)
    , q(q)
{
    connect(&rtp, &KivMedia::RtpSession::started, this, &AvCallPrivate::rtpStarted);
    connect(&rtp, &KivMedia::RtpSession::error, this, &AvCallPrivate::rtpError);
}

void AvCallPrivate::startMedia()
{
    const CallSettings config = settings();
    transmitAudio = false;
    transmitVideo = false;
    // Stops only when neither input is set. A Video call with just a microphone chosen passes this
    // test, leaves both transmit flags false and fails later in rtpStarted().
    if (config.audioInputId.isEmpty() && config.videoInputId.isEmpty()) {
        errorString
            = tr("Cannot call without selecting a device.  Do you have a microphone?  Check the Kivora options.");
        releaseMedia();
        emit q->error();
        return;
    }
    if ((mode == AvCall::Audio || mode == AvCall::Both) && !config.audioInputId.isEmpty()) {
        rtp.setAudioInputId(config.audioInputId);
        transmitAudio = true;
    } else {
        // Clears the input, so a device set by an earlier start is not opened for a call that does
        // not use it.
        rtp.setAudioInputId(QString());
    }
    if ((mode == AvCall::Video || mode == AvCall::Both) && !config.videoInputId.isEmpty()) {
        rtp.setVideoInputId(config.videoInputId);
        transmitVideo = true;
    } else {
        rtp.setVideoInputId(QString());
    }
    if (!config.audioOutputId.isEmpty())
        rtp.setAudioOutputId(config.audioOutputId);
    // One default mode asks for the medium, an empty list for none of it.
    rtp.setLocalAudioModes(
        transmitAudio ? QList<KivMedia::AudioMode> { KivMedia::AudioMode() } : QList<KivMedia::AudioMode> {});
    rtp.setLocalVideoModes(
        transmitVideo ? QList<KivMedia::VideoMode> { KivMedia::VideoMode() } : QList<KivMedia::VideoMode> {});
    // An incoming offer already names the peer's payloads, so they are set before the start. For
    // an outgoing call they arrive later, through sessRemoteMediaUpdated().
    if (incoming)
        passPeerPayloads();
    if (sendingLimit != -1)
        rtp.setSendingBitrateLimit(sendingLimit);
    // The call goes on in rtpStarted() or rtpError().
    rtp.start();
}

void AvCallPrivate::releaseMedia()
{
    // The relay goes first, since its destructor returns the channels to their parents before the
    // two sessions are taken down.
    delete transmit;
    transmit = nullptr;
    rtp.reset();
    if (sess) {
        // Often runs inside a signal of this very session, as in sessRejected(), hence
        // deleteLater(). Disconnecting keeps its remaining signals away, and clearing the pointer
        // makes a second release harmless.
        sess->disconnect(this);
        sess->deleteLater();
        sess = nullptr;
    }
}

void AvCallPrivate::watchSession()
{
    connect(sess, &XMPP::JingleRtp::rejected, this, &AvCallPrivate::sessRejected);
    connect(sess, &XMPP::JingleRtp::error, this, &AvCallPrivate::sessError);
    connect(sess, &XMPP::JingleRtp::activated, this, &AvCallPrivate::sessActivated);
    connect(sess, &XMPP::JingleRtp::remoteMediaUpdated, this, &AvCallPrivate::sessRemoteMediaUpdated);
}

void AvCallPrivate::passPeerPayloads()
{
    if (!sess)
        return;
    QList<KivMedia::PayloadType> audio;
    QList<KivMedia::PayloadType> video;
    // Payloads are passed only for a medium this side sends, so the transmit flags must be set
    // before this is called.
    if (transmitAudio) {
        for (const XMPP::JingleRtpPayload &payload : sess->remoteAudioPayloadInfo())
            audio.append(toMedia(payload));
        rtp.setPeerAudioPayloads(audio);
    }
    if (transmitVideo) {
        for (const XMPP::JingleRtpPayload &payload : sess->remoteVideoPayloadInfo())
            video.append(toMedia(payload));
        rtp.setPeerVideoPayloads(video);
    }
}

// Ends the call with a text for the user. The session is rejected before releaseMedia() clears it,
// and error() comes last, when errorText() is ready. Callers must return straight after, because a
// listener may delete the call. rejectSession is true where the peer still has to be told, and
// false when the session itself reported the end.
void AvCallPrivate::fail(const QString &text, bool rejectSession)
{
    if (rejectSession && sess)
        sess->reject();
    errorString = text;
    releaseMedia();
    emit q->error();
}

void AvCallPrivate::rtpStarted()
{
    if (!manager)
        return;
    qCDebug(lcAvCall, "rtp_started");
    if (!incoming) {
        // The session is made only now because the offer needs the local payloads, which are read
        // once the media is running.
        sess = manager->rtpManager->createOutgoing();
        watchSession();
    }
    if (!sess)
        return;
    if (transmitAudio) {
        const QList<XMPP::JingleRtpPayload> payloads = toJingle(rtp.localAudioPayloads());
        transmitAudio = !payloads.isEmpty();
        if (transmitAudio)
            sess->setLocalAudioPayloadInfo(payloads);
    }
    if (transmitVideo) {
        const QList<XMPP::JingleRtpPayload> payloads = toJingle(rtp.localVideoPayloads());
        transmitVideo = !payloads.isEmpty();
        if (transmitVideo)
            sess->setLocalVideoPayloadInfo(payloads);
    }
    // The mode shrinks to what is left: a call asked for as Both, with no camera chosen, goes on
    // as Audio.
    if (transmitAudio && transmitVideo)
        mode = AvCall::Both;
    else if (transmitAudio)
        mode = AvCall::Audio;
    else if (transmitVideo)
        mode = AvCall::Video;
    else {
        // Nothing to offer or answer would leave the peer waiting for a session that never
        // comes up.
        fail(tr("Call negotiation failed."), true);
        return;
    }
    if (incoming)
        sess->setLocalMediaReady();
    else
        sess->connectToPeer(peer, peerFeatures & 3);
}

void AvCallPrivate::rtpError()
{
    const int kind = rtp.errorKind();
    const QString what = kind == 1 ? tr("System error") : kind == 2 ? tr("Codec error") : tr("Generic error");
    fail(tr("An error occurred while trying to send:\n%1.").arg(what), true);
}

void AvCallPrivate::sessRejected()
{
    fail(tr("Call was rejected or terminated."), false);
}

void AvCallPrivate::sessError()
{
    switch (sess ? sess->errorCode() : 0) {
    case XMPP::JingleRtp::ErrorTimeout:
        fail(tr("Call negotiation timed out."), false);
        break;
    // Of the session's errors, this one alone also rejects the session before it is released.
    case XMPP::JingleRtp::ErrorIce:
        fail(tr("Unable to establish peer-to-peer connection."), true);
        break;
    default:
        fail(tr("Call negotiation failed."), false);
        break;
    }
}

void AvCallPrivate::sessActivated()
{
    if (!sess)
        return;
    KivMedia::RtpChannel *audio = transmitAudio ? rtp.audioChannel() : nullptr;
    KivMedia::RtpChannel *video = transmitVideo ? rtp.videoChannel() : nullptr;
    // An older relay is deleted before the new one is built, so that the channels are back with
    // their own parents when the new relay records them.
    delete transmit;
    transmit = new AvTransmit(audio, video, sess->rtpChannel());
    // Sending starts after the relay is connected, so the first packets already find a reader.
    if (transmitAudio)
        rtp.sendAudio();
    if (transmitVideo)
        rtp.sendVideo();
    emit q->activated();
}

void AvCallPrivate::sessRemoteMediaUpdated()
{
    // Storing the payloads is not enough once the media runs; applyPeerPayloads() makes the
    // session take them up.
    passPeerPayloads();
    rtp.applyPeerPayloads();
}

AvCall::AvCall()
    : d(new AvCallPrivate(this))
{
}

AvCall::~AvCall()
{
    // The media session lives inside d, which is a child object and goes only after this body.
    // Disconnecting first keeps its signals from reaching the handlers during the teardown.
    d->rtp.disconnect(d);
    d->releaseMedia();
    detachFromManager();
}

void AvCall::callPeer(const XMPP::Jid &peer, Mode mode, int kbps, int transportFlags)
{
    d->peer = peer;
    d->mode = mode;
    d->sendingLimit = kbps;
    d->peerFeatures = transportFlags;
    // Without a manager the arguments are kept but nothing starts, and no error() follows.
    if (!d->manager)
        return;
    d->manager->applyPortSettings();
    d->startMedia();
}

void AvCall::accept(Mode mode, int kbps)
{
    // Does nothing for an outgoing call or after the session was released.
    if (!d->incoming || !d->sess)
        return;
    d->mode = mode;
    d->sendingLimit = kbps;
    if (!d->manager)
        return;
    d->manager->applyPortSettings();
    // Tells the session which media are accepted before capture starts; the local payloads follow
    // in rtpStarted().
    d->sess->acceptIncoming(mediaTypes(mode));
    d->startMedia();
}

void AvCall::reject()
{
    // The caller ends the call itself here, so no error() is emitted. Afterwards jid() is empty,
    // because the session has gone.
    if (d->sess)
        d->sess->reject();
    d->releaseMedia();
}

void AvCall::setRemoteVideoWidget(KivMedia::VideoWidget *widget)
{
    d->rtp.setVideoSink(widget);
}

XMPP::Jid AvCall::jid() const
{
    // Comes from the session and not from the address given to callPeer(), so an outgoing call has
    // no address until its media has started.
    return d->sess ? d->sess->peerJid() : XMPP::Jid();
}

AvCall::Mode AvCall::mode() const
{
    return d->mode;
}

QString AvCall::errorText() const
{
    return d->errorString;
}

void AvCall::detachFromManager()
{
    if (d->manager) {
        d->manager->calls.removeAll(this);
        d->manager->pending.removeAll(this);
        // Keeps a copy of the settings, which settings() falls back on once the link is cut.
        d->lastSettings = d->manager->settings;
        d->manager = nullptr;
    }
}

KivMedia::RtpSession *AvCall::mediaSession() const
{
    return &d->rtp;
}

AvCallManagerPrivate::AvCallManagerPrivate(AvCallManager *q)
    : QObject(q)
    , q(q)
{
}

// Runs just before a call is made or accepted, so changed settings reach the next call. A base
// port of 0 is passed on as -1, while 8000 stays 8000.
void AvCallManagerPrivate::applyPortSettings()
{
    rtpManager->setBasePort(settings.basePort == 0 ? -1 : settings.basePort);
    rtpManager->setExternalAddress(settings.externalAddress);
    if (iceManager)
        iceManager->setExternalAddress(settings.externalAddress);
}

void AvCallManagerPrivate::rtpIncomingReady()
{
    XMPP::JingleRtp *sess = rtpManager->takeIncoming();
    if (!sess)
        return;
    if (!KivMedia::isProviderSet()) {
        // The manager still answers the offer after this signal: the session goes later.
        sess->reject();
        sess->deleteLater();
        return;
    }
    auto *call = new AvCall;
    call->d->manager = this;
    call->d->incoming = true;
    call->d->sess = sess;
    call->d->peer = sess->peerJid();
    calls.append(call);
    // From here on the session's signals end in the call's own handlers.
    call->d->watchSession();
    const bool audio = !sess->remoteAudioPayloadInfo().isEmpty();
    const bool video = !sess->remoteVideoPayloadInfo().isEmpty();
    // An offer with neither audio nor video payloads cannot become a call. Deleting the call also
    // releases the session and takes it off the list.
    if (!audio && !video) {
        sess->reject();
        delete call;
        return;
    }
    call->d->mode = audio && video ? AvCall::Both : audio ? AvCall::Audio : AvCall::Video;
    // Queued before the signal, so a slot that calls takeIncoming() directly finds it.
    pending.append(call);
    emit q->incomingReady();
}

AvCallManager::AvCallManager(KivAccount *account, const CallSettings &settings)
    : QObject(account)
    , d(new AvCallManagerPrivate(this))
{
    d->account = account;
    d->settings = settings;
    XMPP::Client *client = account->client();
    d->rtpManager = new XMPP::JingleRtpManager(client);
    d->rtpManager->setParent(d);
    // Looked up among the client's children. If there is none, the settings below reach the RTP
    // manager alone.
    d->iceManager = client->findChild<XMPP::Jingle::ICE::Manager *>();
    connect(d->rtpManager, &XMPP::JingleRtpManager::incomingReady, d, &AvCallManagerPrivate::rtpIncomingReady);
}

AvCallManager::~AvCallManager()
{
    // Calls outlive the manager in their windows; they must not reach back into it.
    for (AvCall *call : std::as_const(d->calls)) {
        call->d->lastSettings = d->settings;
        call->d->manager = nullptr;
    }
    // Calls nobody took are deleted here. Their manager pointers were cleared above, so their
    // destructors do not remove them from this list while it is being walked.
    qDeleteAll(d->pending);
}

AvCall *AvCallManager::newOutgoingCall()
{
    auto *call = new AvCall;
    call->d->manager = d;
    // Listed too, so that a call its window keeps after the account has gone forgets the
    // manager instead of reaching into it.
    d->calls.append(call);
    return call;
}

AvCall *AvCallManager::takeIncoming()
{
    // Oldest first. The taker owns the call from here, but it stays in the list of calls so that
    // the manager can still detach it.
    return d->pending.isEmpty() ? nullptr : d->pending.takeFirst();
}

bool AvCallManager::isSupported()
{
    // Calls need both HMAC-SHA1 from a QCA plugin and a media provider; the first is tested before
    // the second and its absence is reported on stdout.
    if (!QCA::isSupported("hmac(sha1)")) {
        std::fputs("hmac support missing for voice calls, install qca-ossl\n", stdout);
        std::fflush(stdout);
        return false;
    }
    return KivMedia::isProviderSet();
}

void AvCallManager::setSelfAddress(const QHostAddress &address)
{
    d->selfAddress = address;
    d->rtpManager->setSelfAddress(address);
    if (d->iceManager)
        d->iceManager->setSelfAddress(address);
}

QHostAddress AvCallManager::selfAddress() const
{
    return d->selfAddress;
}

void AvCallManager::setStunBindService(const QString &host, int port)
{
    d->rtpManager->setStunBindService(host, port);
    if (d->iceManager)
        d->iceManager->setStunBindService(host, port);
}

void AvCallManager::setStunRelayUdpService(const QString &host, int port, const QString &user, const QString &pass)
{
    d->rtpManager->setStunRelayUdpService(host, port, user, pass);
    if (d->iceManager)
        d->iceManager->setStunRelayUdpService(host, port, user, pass);
}

void AvCallManager::setStunRelayTcpService(const QString &host, int port, const XMPP::AdvancedConnector::Proxy &proxy,
    const QString &user, const QString &pass)
{
    d->rtpManager->setStunRelayTcpService(host, port, proxy, user, pass);
    if (d->iceManager)
        d->iceManager->setStunRelayTcpService(host, port, proxy, user, pass);
}

void AvCallManager::setExposeLocalAddresses(bool expose)
{
    d->rtpManager->setExposeLocalAddresses(expose);
}

void AvCallManager::setLoopbackHostCandidates(bool loopback)
{
    d->rtpManager->setLoopbackHostCandidates(loopback);
}

void AvCallManager::setSettings(const CallSettings &settings)
{
    // Only stored: startMedia() and applyPortSettings() read them at the next call, so devices
    // already in use are not switched.
    d->settings = settings;
}

CallSettings AvCallManager::settings() const
{
    return d->settings;
}
