/*
 * Negotiates one audio/video call over Jingle, with JingleRtp as the public face of
 * JingleRtpPrivate, which holds the state and reacts to the resolver, the ICE agents and the
 * peer's envelopes. An outgoing call runs from connectToPeer through name lookup and ICE start to
 * session-initiate. An incoming one is filled by readInitiate, and its session-accept waits for
 * both the agents and the local media. Candidates that cannot be sent or applied yet wait in one
 * MediaState per medium. Once the session is accepted and its agents can send, tryActivate hands
 * them to the channel; before that, cleanup disposes of them.
 */
#include "private/jinglertp_p.h"

#include "client.h"
#include "jinglemanager.h"
#include "udpportreserver.h"

#include <QtCore/QCoreApplication>

namespace XMPP {

JingleRtp::JingleRtp(JingleRtpManagerPrivate *manager, bool incoming)
    : d(new JingleRtpPrivate(this, manager, incoming))
{
}

// The agents are children of this object, so cleanup() detaches them first and they can stop after
// it is gone. The channel has no parent and is deleted by hand; after activation it is the channel
// that owns the agents.
JingleRtp::~JingleRtp()
{
    d->cleanup();
    if (d->manager) {
        d->manager->sessions.removeAll(this);
        d->manager->incomingQueue.removeAll(this);
    }
    delete d->channel;
    d->channel = nullptr;
}

void JingleRtp::setLocalAudioPayloadInfo(const QList<JingleRtpPayload> &info)
{
    d->localAudioPayloadTypes = info;
}

void JingleRtp::setLocalVideoPayloadInfo(const QList<JingleRtpPayload> &info)
{
    d->localVideoPayloadTypes = info;
}

QList<JingleRtpPayload> JingleRtp::remoteAudioPayloadInfo() const
{
    return d->remoteAudioPayloadTypes;
}

QList<JingleRtpPayload> JingleRtp::remoteVideoPayloadInfo() const
{
    return d->remoteVideoPayloadTypes;
}

Jid JingleRtp::peerJid() const
{
    return d->peer;
}

QString JingleRtp::sid() const
{
    return d->sid;
}

int JingleRtp::types() const
{
    return d->types;
}

// The media to offer follow from the payload lists, so these have to be set before the call: audio
// alone gives types 1, both lists give 3. No stanza leaves here; session-initiate follows from
// ice_started().
void JingleRtp::connectToPeer(const Jid &peer, int transportSupport)
{
    d->peer = peer;
    d->transportSupport = transportSupport;
    d->localReady = true;
    d->types = 0;
    if (!d->localAudioPayloadTypes.isEmpty()) {
        jingleRtpDiag("there are audio payload types\n");
        d->types |= Audio;
    }
    if (!d->localVideoPayloadTypes.isEmpty()) {
        jingleRtpDiag("there are video payload types\n");
        d->types |= Video;
    }
    jingleRtpDiag("types=%d\n", d->types);
    if (d->types == 0) {
        // Nothing to offer would otherwise leave the call waiting for ever.
        d->errorCode = ErrorGeneric;
        QMetaObject::invokeMethod(this, &JingleRtp::error, Qt::QueuedConnection);
        return;
    }
    for (int medium : { int(Audio), int(Video) })
        if (d->types & medium) {
            JingleRtpPrivate::MediaState &state = d->stateFor(medium);
            // Only bit 0 counts: a peer with both bits (3) gets ice:0, one with bit 1 alone (2)
            // gets ice-udp:1. startIce() reads these flags for the agent's features, so they are
            // set before the resolver starts.
            state.iceZero = transportSupport & 1;
            state.ice2 = state.iceZero;
        }
    d->startResolver();
}

void JingleRtp::acceptIncoming(int types)
{
    // Unknown bits are dropped, so 7 becomes 3. The peer hears nothing yet: session-accept also
    // needs started agents and setLocalMediaReady().
    d->types = types & (Audio | Video);
    d->startResolver();
}

void JingleRtp::setLocalMediaReady()
{
    // Only payload types of an accepted medium count: with types 1 and nothing but video payloads
    // set, haveAny is false and the call is turned down.
    const bool haveAny = ((d->types & Audio) && !d->localAudioPayloadTypes.isEmpty())
        || ((d->types & Video) && !d->localVideoPayloadTypes.isEmpty());
    if (!d->accepted && !haveAny) {
        // Accepting with no payload types would leave both sides waiting.
        d->reject();
        d->errorCode = ErrorGeneric;
        // Queued, so that the caller has returned before its error handler runs and perhaps
        // deletes this object.
        QMetaObject::invokeMethod(this, &JingleRtp::error, Qt::QueuedConnection);
        return;
    }
    d->localReady = true;
    d->trySendSessionAccept();
    d->tryActivate();
}

void JingleRtp::reject()
{
    d->reject();
}

int JingleRtp::errorCode() const
{
    return d->errorCode;
}

JingleRtpChannel *JingleRtp::rtpChannel()
{
    return d->channel;
}

// An incoming session counts as acknowledged from the start, since the peer opened it itself; an
// outgoing one has to wait for the reply to session-initiate before remote candidates may go to
// the agents.
JingleRtpPrivate::JingleRtpPrivate(JingleRtp *q, JingleRtpManagerPrivate *manager, bool incoming)
    : QObject(q)
    , q(q)
    , manager(manager)
    , incoming(incoming)
    , resolver(this)
    , channel(new JingleRtpChannel)
    , peerAcknowledged(incoming)
{
    connect(&resolver, &JingleRtpResolver::finished, this, &JingleRtpPrivate::resolver_finished);
}

JingleRtpPrivate::~JingleRtpPrivate() = default;

// For messages whose result changes nothing here, such as transport-info and session-terminate.
// Session-initiate and session-accept create their own tasks because they act on the reply.
void JingleRtpPrivate::sendEnvelope(const JingleRtpEnvelope &envelope)
{
    if (!manager)
        return;
    auto *task = new JT_JingleRtp(manager->client->rootTask());
    task->request(peer, envelope);
    task->go(true);
}

// Dispatches one request of the peer. A session-initiate gets no reply here; the result only says
// whether it brought payload types. The other branches answer the iq themselves, and a
// session-accept for an incoming session ends in the 400 below.
bool JingleRtpPrivate::incomingRequest(const QString &iq_id, const JingleRtpEnvelope &envelope)
{
    if (envelope.action == QLatin1String("session-initiate")) {
        readInitiate(envelope);
        return !remoteAudioPayloadTypes.isEmpty() || !remoteVideoPayloadTypes.isEmpty();
    }
    if (envelope.action == QLatin1String("session-accept") && !incoming) {
        readSessionAccept(iq_id, envelope);
        return true;
    }
    if (envelope.action == QLatin1String("session-terminate")) {
        // The reply goes out before cleanup(), which clears the peer address it needs. Handlers of
        // rejected() therefore find peerJid() and sid() already empty.
        manager->pushTask->respondSuccess(peer, iq_id);
        cleanup();
        emit q->rejected();
        return true;
    }
    if (envelope.action == QLatin1String("transport-info")) {
        readTransportInfo(iq_id, envelope);
        return true;
    }
    manager->pushTask->respondError(peer, iq_id, 400, QString());
    return false;
}

// Takes the first audio and the first video content and skips the rest, so a second audio content
// changes nothing. The content names are kept because later transport-info is matched by them.
void JingleRtpPrivate::readInitiate(const JingleRtpEnvelope &envelope)
{
    types = JingleRtp::Audio | JingleRtp::Video;
    bool haveAudio = false;
    bool haveVideo = false;
    for (const JingleRtpContent &c : envelope.contents) {
        int medium = 0;
        if (!haveAudio && c.description.media == QLatin1String("audio")) {
            haveAudio = true;
            medium = JingleRtp::Audio;
            audioName = c.name;
            remoteAudioPayloadTypes = c.description.payloadTypes;
        } else if (!haveVideo && c.description.media == QLatin1String("video")) {
            haveVideo = true;
            medium = JingleRtp::Video;
            videoName = c.name;
            remoteVideoPayloadTypes = c.description.payloadTypes;
        } else {
            continue;
        }
        MediaState &state = stateFor(medium);
        if (!c.transport.ufrag.isEmpty()) {
            state.remoteUfrag = c.transport.ufrag;
            state.remotePwd = c.transport.pwd;
        }
        state.ice2 = c.transport.ice2;
        state.iceZero = c.transport.iceZero;
        // Only collected: the agents do not exist before acceptIncoming() has led to startIce().
        state.pendingRemoteCandidates += c.transport.candidates;
    }
}

void JingleRtpPrivate::readSessionAccept(const QString &iq_id, const JingleRtpEnvelope &envelope)
{
    manager->pushTask->respondSuccess(peer, iq_id);
    // Indexed by the medium's value, Audio 1 and Video 2; slot 0 stays unused.
    const JingleRtpContent *acceptedContent[3] = { nullptr, nullptr, nullptr };
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        if (!(types & medium))
            continue;
        const QString media = medium == JingleRtp::Audio ? QStringLiteral("audio") : QStringLiteral("video");
        const QString &name = medium == JingleRtp::Audio ? audioName : videoName;
        // A content counts as accepted only if media, name and transport kind are those of the
        // offer. With types 3 and just a matching audio content in the answer, types drops to 1
        // and the call goes on without video.
        for (const JingleRtpContent &c : envelope.contents)
            if (c.description.media == media && c.name == name && c.transport.iceZero == stateFor(medium).iceZero) {
                acceptedContent[medium] = &c;
                break;
            }
        if (!acceptedContent[medium])
            types &= ~medium;
    }
    if (types == 0) {
        qCDebug(lcJingleRtp, "None of requested content was accepted! Cleaning up..");
        // With types at 0 the per-medium tests in reject() are false, so the sid decides: it was
        // set by session-initiate, and a session-terminate is sent.
        reject();
        emit q->rejected();
        return;
    }
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        Ice176 *&agent = medium == JingleRtp::Audio ? audioAgent : videoAgent;
        const JingleRtpContent *c = acceptedContent[medium];
        if (!c) {
            if (agent) {
                qCDebug(lcJingleRtp,
                    medium == JingleRtp::Audio ? "Audio was requested but not accepted! Cleaning up.."
                                               : "Video was requested but not accepted! Cleaning up..");
                // Disconnected before it is stopped, so that the dropped agent's signals no longer
                // reach this session. The port reserver is not passed along, because the other
                // medium may still be using it.
                agent->disconnect(this);
                agent->setParent(nullptr);
                auto *stopper = new IceStopper;
                stopper->start(nullptr, { agent });
                agent = nullptr;
            }
            continue;
        }
        MediaState &state = stateFor(medium);
        (medium == JingleRtp::Audio ? remoteAudioPayloadTypes : remoteVideoPayloadTypes) = c->description.payloadTypes;
        if (!c->transport.ufrag.isEmpty()) {
            state.remoteUfrag = c->transport.ufrag;
            state.remotePwd = c->transport.pwd;
        }
        state.pendingRemoteCandidates += c->transport.candidates;
        state.remoteGatheringComplete = c->transport.gatheringComplete;
        state.ice2 = c->transport.ice2;
    }
    // Credentials and candidates go to the agents before their checks start.
    applyRemoteTransport();
    for (Ice176 *agent : { audioAgent, videoAgent })
        if (agent) {
            agent->setRemoteFeatures(stateFor(agent == audioAgent ? JingleRtp::Audio : JingleRtp::Video).features());
            agent->startChecks();
        }
    accepted = true;
    // Candidates gathered while the peer was deciding would otherwise wait for a next one
    // that may never come.
    flushLocalCandidates();
    // Queued, so that remoteMediaUpdated() is emitted before activated() can be, and the owner
    // knows the remote payload types by the time media may flow.
    QMetaObject::invokeMethod(this, &JingleRtpPrivate::after_session_accept, Qt::QueuedConnection);
    emit q->remoteMediaUpdated();
}

void JingleRtpPrivate::readTransportInfo(const QString &iq_id, const JingleRtpEnvelope &envelope)
{
    manager->pushTask->respondSuccess(peer, iq_id);
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        if (!(types & medium))
            continue;
        const QString &name = medium == JingleRtp::Audio ? audioName : videoName;
        for (const JingleRtpContent &c : envelope.contents) {
            if (c.name != name)
                continue;
            MediaState &state = stateFor(medium);
            if (!c.transport.ufrag.isEmpty()) {
                state.remoteUfrag = c.transport.ufrag;
                state.remotePwd = c.transport.pwd;
            }
            jingleRtpDiag(medium == JingleRtp::Audio ? "audio candidates=%lld\n" : "video candidates=%lld\n",
                qlonglong(c.transport.candidates.size()));
            state.pendingRemoteCandidates += c.transport.candidates;
            break;
        }
    }
    // Before the peer has acknowledged session-initiate the candidates just stay pending;
    // readSessionAccept() or a later transport-info then applies them.
    if (peerAcknowledged)
        applyRemoteTransport();
}

// Called once for each agent; the last one to start moves the session on. With types 3, audio
// starting first only sets its flag and returns, and the start of video then sends
// session-initiate or tries session-accept.
void JingleRtpPrivate::ice_started()
{
    jingleRtpDiag("ice_started\n");
    auto *agent = qobject_cast<Ice176 *>(sender());
    if (agent && agent == audioAgent) {
        audio.started = true;
        agent->markComponentLowOverhead(0);
        agent->markComponentLowOverhead(1);
    } else if (agent && agent == videoAgent) {
        video.started = true;
        agent->markComponentLowOverhead(1);
    }
    if (((types & JingleRtp::Audio) && !audio.started) || ((types & JingleRtp::Video) && !video.started))
        return;
    iceStarted = true;
    if (incoming)
        trySendSessionAccept();
    else
        sendSessionInitiate();
}

// Only reports the failure. Nothing is torn down here, so the session keeps its agents until
// reject() or the destructor runs.
void JingleRtpPrivate::ice_error()
{
    errorCode = JingleRtp::ErrorIce;
    emit q->error();
}

// Builds the transport part shared by initiate, accept and transport-info. It also empties the
// pending local candidates, so each is sent once, and a content built here must really go out.
JingleRtpContent JingleRtpPrivate::transportContent(int medium)
{
    MediaState &state = stateFor(medium);
    Ice176 *agent = agentFor(medium);
    JingleRtpContent c;
    c.creator = QStringLiteral("initiator");
    c.name = medium == JingleRtp::Audio ? audioName : videoName;
    c.transport.iceZero = state.iceZero;
    if (agent) {
        c.transport.ufrag = agent->localUfrag();
        c.transport.pwd = agent->localPassword();
    }
    c.transport.candidates = state.pendingLocalCandidates;
    state.pendingLocalCandidates.clear();
    return c;
}

void JingleRtpPrivate::sendSessionInitiate()
{
    // A sid means that session-initiate was already sent, so it goes out once per session.
    if (!manager || !sid.isEmpty())
        return;
    sid = manager->createSid(peer);
    // Done before the request is sent, so that the Jingle manager already leaves this session's
    // requests alone when the peer's first one arrives.
    if (Jingle::Manager *jingle = manager->client->jingleManager())
        jingle->registerExternalSession(peer, sid);

    JingleRtpEnvelope envelope;
    envelope.action = QStringLiteral("session-initiate");
    envelope.initiator = manager->client->jid().full();
    envelope.sid = sid;
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        if (!(types & medium))
            continue;
        (medium == JingleRtp::Audio ? audioName : videoName)
            = medium == JingleRtp::Audio ? QStringLiteral("A") : QStringLiteral("V");
        JingleRtpContent c = transportContent(medium);
        c.senders = QStringLiteral("both");
        c.description.media = medium == JingleRtp::Audio ? QStringLiteral("audio") : QStringLiteral("video");
        c.description.payloadTypes = medium == JingleRtp::Audio ? localAudioPayloadTypes : localVideoPayloadTypes;
        envelope.contents.append(c);
    }
    auto *task = new JT_JingleRtp(manager->client->rootTask());
    initiateTask = task;
    connect(task, &Task::finished, this, [this, task]() {
        if (task->success()) {
            // Only now does the peer know the sid, so candidates gathered since the initiate can
            // follow in a transport-info.
            peerAcknowledged = true;
            flushLocalCandidates();
        } else {
            cleanup();
            emit q->rejected();
        }
    });
    task->request(peer, envelope);
    task->go(true);
}

// Called both when the agents have started and when the local media are ready; whichever comes
// last passes the checks and sends. Further calls return because accepted is set.
void JingleRtpPrivate::trySendSessionAccept()
{
    if (!localReady || !iceStarted || accepted || !manager)
        return;
    JingleRtpEnvelope envelope;
    envelope.action = QStringLiteral("session-accept");
    envelope.responder = manager->client->jid().full();
    envelope.sid = sid;
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        if (!(types & medium))
            continue;
        JingleRtpContent c = transportContent(medium);
        c.senders = QStringLiteral("both");
        c.description.media = medium == JingleRtp::Audio ? QStringLiteral("audio") : QStringLiteral("video");
        c.description.payloadTypes = medium == JingleRtp::Audio ? localAudioPayloadTypes : localVideoPayloadTypes;
        envelope.contents.append(c);
    }
    // Set when sending, not on the reply: from here on new local candidates go out at once as
    // transport-info instead of waiting for an accept that has already left.
    accepted = true;
    auto *task = new JT_JingleRtp(manager->client->rootTask());
    connect(task, &Task::finished, this, [this, task]() {
        if (task->success()) {
            // Connectivity checks wait for the peer's reply. Credentials and candidates held since
            // the initiate go in first, as the checks need them.
            applyRemoteTransport();
            for (Ice176 *agent : { audioAgent, videoAgent })
                if (agent)
                    agent->startChecks();
        } else {
            reject();
            errorCode = JingleRtp::ErrorTimeout;
            emit q->error();
        }
    });
    task->request(peer, envelope);
    task->go(true);
}

void JingleRtpPrivate::ice_localCandidatesReady(const QList<Ice176::Candidate> &list)
{
    auto *agent = qobject_cast<Ice176 *>(sender());
    const bool isAudio = agent && agent == audioAgent;
    stateFor(isAudio ? JingleRtp::Audio : JingleRtp::Video).pendingLocalCandidates += list;
    jingleRtpDiag(
        isAudio ? "got more local candidates for audio stream\n" : "got more local candidates for video stream\n");
    // Before acceptance the candidates stay pending and travel in the next initiate, accept or
    // flush.
    if (accepted)
        flushLocalCandidates();
}

void JingleRtpPrivate::ice_localGatheringComplete()
{
    auto *agent = qobject_cast<Ice176 *>(sender());
    stateFor(agent && agent == audioAgent ? JingleRtp::Audio : JingleRtp::Video).localGatheringPending = true;
    if (accepted)
        flushLocalCandidates();
}

// Sends what has piled up in a single transport-info, or nothing if no medium has news. An empty
// sid means that the session is not announced yet or is already cleaned up.
void JingleRtpPrivate::flushLocalCandidates()
{
    if (sid.isEmpty())
        return;
    jingleRtpDiag("flushing local candidates\n");
    JingleRtpEnvelope envelope;
    envelope.action = QStringLiteral("transport-info");
    envelope.sid = sid;
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        if (!(types & medium))
            continue;
        MediaState &state = stateFor(medium);
        if (!state.localGatheringPending && state.pendingLocalCandidates.isEmpty())
            continue;
        // The flag is used up even if the content is skipped below. With ice:0 and no candidates
        // left, a content carrying only gatheringComplete is still sent.
        const bool gatheringComplete = state.localGatheringPending;
        state.localGatheringPending = false;
        // ice-udp:1 cannot say that gathering ended: without candidates there is no news.
        if (!state.iceZero && state.pendingLocalCandidates.isEmpty())
            continue;
        JingleRtpContent c = transportContent(medium);
        c.transport.gatheringComplete = gatheringComplete;
        envelope.contents.append(c);
    }
    if (!envelope.contents.isEmpty())
        sendEnvelope(envelope);
}

// Can be called at any time and repeatedly: a medium without an agent keeps its data for a later
// call, and candidates handed over are cleared so that they are not added twice.
void JingleRtpPrivate::applyRemoteTransport()
{
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        Ice176 *agent = agentFor(medium);
        if (!(types & medium) || !agent)
            continue;
        MediaState &state = stateFor(medium);
        if (!state.remoteUfrag.isEmpty())
            agent->setRemoteCredentials(state.remoteUfrag, state.remotePwd);
        if (!state.pendingRemoteCandidates.isEmpty()) {
            agent->addRemoteCandidates(state.pendingRemoteCandidates);
            state.pendingRemoteCandidates.clear();
        }
        if (state.remoteGatheringComplete) {
            agent->setRemoteGatheringComplete();
            state.remoteGatheringComplete = false;
        }
    }
}

void JingleRtpPrivate::ice_readyToSendMedia()
{
    if (readyToSendMedia)
        return;
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        if (!(types & medium))
            continue;
        Ice176 *agent = agentFor(medium);
        // One medium that cannot send yet holds back the whole session; its own readyToSendMedia
        // brings control here again.
        if (!agent || !agent->canSendMedia())
            return;
    }
    readyToSendMedia = true;
    tryActivate();
}

void JingleRtpPrivate::after_session_accept()
{
    tryActivate();
}

// Needs two events that come in either order, acceptance and working ICE, so both paths call it
// and the later one activates.
void JingleRtpPrivate::tryActivate()
{
    if (!accepted || !readyToSendMedia)
        return;
    if (activated) {
        jingleRtpDiag("warning: attempting to activate an already active session\n");
        return;
    }
    jingleRtpDiag("activating!\n");
    activated = true;
    if (portReserver)
        portReserver->setParent(nullptr);
    // The objects must have no parent when the channel gets them, since Qt refuses to move a child
    // to another thread. Disconnecting keeps their signals from reaching this object as well.
    for (Ice176 *agent : { audioAgent, videoAgent })
        if (agent) {
            agent->disconnect(this);
            agent->setParent(nullptr);
        }
    channel->d->setIceObjects(portReserver, audioAgent, videoAgent);
    // The channel owns them now. With these pointers null, a later cleanup() ends the session
    // without touching the agents in use.
    portReserver = nullptr;
    audioAgent = nullptr;
    videoAgent = nullptr;
    emit q->activated();
}

void JingleRtpPrivate::reject()
{
    // An outgoing call that never sent session-initiate has nothing to terminate: the peer does
    // not know it. An incoming one is terminated whatever its ICE state.
    const bool nothingSent = !incoming
        && (((types & JingleRtp::Audio) && !audio.started) || ((types & JingleRtp::Video) && !video.started)
            || sid.isEmpty());
    if (!nothingSent && !sid.isEmpty() && peer.isValid()) {
        JingleRtpEnvelope envelope;
        envelope.action = QStringLiteral("session-terminate");
        envelope.sid = sid;
        envelope.reason.condition = JingleRtpReason::Gone;
        sendEnvelope(envelope);
    }
    // Comes after the envelope, because it clears the peer and sid that the envelope needs.
    cleanup();
}

// Lets go of everything the session still owns, and does nothing harmful when run twice, as the
// pointers are null the second time. The error code, types and payload lists survive it.
void JingleRtpPrivate::cleanup()
{
    // A lookup that finishes late must not start ICE for a dead session. The connection is made
    // only in the constructor, so this object cannot be started again.
    resolver.disconnect(this);
    if (initiateTask) {
        initiateTask->disconnect(this);
        initiateTask->deleteLater();
        initiateTask = nullptr;
    }
    QList<Ice176 *> agents;
    for (Ice176 *agent : { audioAgent, videoAgent })
        if (agent) {
            agent->disconnect(this);
            agent->setParent(nullptr);
            agents.append(agent);
        }
    if (portReserver) {
        portReserver->setParent(nullptr);
        auto *stopper = new IceStopper;
        // The agents may hold ports of the reserver, so both go to a stopper, which deletes the
        // reserver after them.
        stopper->start(portReserver, agents);
    } else {
        for (Ice176 *agent : std::as_const(agents)) {
            agent->setParent(QCoreApplication::instance());
            // Deferred, because cleanup() can run inside a signal of this very agent, for instance
            // when a handler of error() calls reject().
            agent->deleteLater();
        }
    }
    portReserver = nullptr;
    audioAgent = nullptr;
    videoAgent = nullptr;
    peer = Jid();
    sid.clear();
}

} // namespace XMPP
