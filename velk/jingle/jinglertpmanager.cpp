/*
 * Keeps the Jingle RTP call sessions and routes incoming requests to them. An incoming
 * session-initiate creates a session, which waits in a queue until takeIncoming() collects it
 * after the incomingReady() signal; later requests are matched to a session by peer and sid. The
 * address, relay and port setters only store values in the private object, to which each session
 * gets a pointer when it is constructed.
 */
#include "private/jinglertp_p.h"

#include "client.h"
#include "jinglemanager.h"

#include <QtCrypto>

namespace XMPP {

JingleRtp *JingleRtpManagerPrivate::findSession(const Jid &peer, const QString &sid) const
{
    for (JingleRtp *s : sessions)
        if (s->d->peer.compare(peer, true) && s->d->sid == sid)
            return s;
    return nullptr;
}

// Maps 16 random bytes to 16 characters from a-z, A-Z and 0-9, and draws again if this manager
// already has a session with that peer and sid. Byte 200 gives 200 % 62 = 14, so 'o'; byte 60
// gives '8'.
QString JingleRtpManagerPrivate::createSid(const Jid &peer) const
{
    for (;;) {
        const QByteArray bytes = QCA::Random::randomArray(16).toByteArray();
        QString sid;
        for (char b : bytes) {
            // The cast matters where char is signed: a negative byte would give a negative
            // remainder.
            const int v = int(quint8(b)) % 62;
            if (v < 26)
                sid += QLatin1Char(char('a' + v));
            else if (v < 52)
                sid += QLatin1Char(char('A' + v - 26));
            else
                sid += QLatin1Char(char('0' + v - 52));
        }
        if (!findSession(peer, sid))
            return sid;
    }
}

JingleRtpManager::JingleRtpManager(Client *client)
    : d(new JingleRtpManagerPrivate)
{
    qRegisterMetaType<JingleRtpEnvelope>();
    d->q = this;
    d->client = client;
    d->pushTask = new JT_PushJingleRtp(client->rootTask());
    connect(d->pushTask, &JT_PushJingleRtp::incomingRequest, this, &JingleRtpManager::push_task_incomingRequest);
    // The framework's push task leaves RTP sessions to us from now on.
    if (Jingle::Manager *jingle = client->jingleManager())
        jingle->addExternalManager(QStringLiteral("urn:xmpp:jingle:apps:rtp:1"));
}

JingleRtpManager::~JingleRtpManager()
{
    // Sessions are not deleted here and may outlive the manager, so their back pointer is cleared
    // before the private object goes away.
    for (JingleRtp *s : std::as_const(d->sessions))
        s->d->manager = nullptr;
    delete d->pushTask;
    delete d;
}

JingleRtp *JingleRtpManager::createOutgoing()
{
    auto *s = new JingleRtp(d, false);
    d->sessions.append(s);
    return s;
}

// Hands out sessions oldest first, or null when none waits. The session stays in the sessions
// list, so later requests still reach it.
JingleRtp *JingleRtpManager::takeIncoming()
{
    return d->incomingQueue.isEmpty() ? nullptr : d->incomingQueue.takeFirst();
}

void JingleRtpManager::setSelfAddress(const QHostAddress &address)
{
    d->selfAddress = address;
}

void JingleRtpManager::setExternalAddress(const QString &host)
{
    d->externalHost = host;
}

void JingleRtpManager::setStunBindService(const QString &host, int port)
{
    d->stunBindHost = host;
    d->stunBindPort = port;
}

void JingleRtpManager::setStunRelayUdpService(const QString &host, int port, const QString &user, const QString &pass)
{
    d->relayUdpHost = host;
    d->relayUdpPort = port;
    d->relayUdpUser = user;
    d->relayUdpPass = pass;
}

void JingleRtpManager::setStunRelayTcpService(
    const QString &host, int port, const AdvancedConnector::Proxy &proxy, const QString &user, const QString &pass)
{
    d->relayTcpHost = host;
    d->relayTcpPort = port;
    d->relayTcpUser = user;
    d->relayTcpPass = pass;
    // Other proxy types leave this default object in place, which also replaces a proxy set by an
    // earlier call.
    TurnClient::Proxy turnProxy;
    if (proxy.type() == AdvancedConnector::Proxy::ProxyHttpConnect) {
        turnProxy.setHttpConnect(proxy.host(), proxy.port());
        turnProxy.setUserPass(proxy.user(), proxy.pass());
    } else if (proxy.type() == AdvancedConnector::Proxy::ProxySocks5) {
        turnProxy.setSocks(proxy.host(), proxy.port());
        turnProxy.setUserPass(proxy.user(), proxy.pass());
    }
    d->relayTcpProxy = turnProxy;
}

void JingleRtpManager::setBasePort(int port)
{
    d->basePort = port;
}

void JingleRtpManager::setExposeLocalAddresses(bool expose)
{
    d->exposeLocalAddresses = expose;
}

void JingleRtpManager::setLoopbackHostCandidates(bool loopback)
{
    d->loopbackHostCandidates = loopback;
}

void JingleRtpManager::push_task_incomingRequest(
    const Jid &from, const QString &iq_id, const JingleRtpEnvelope &envelope)
{
    jingleRtpDiag("incoming request: [%s]\n", qPrintable(envelope.action));
    if (envelope.sid.isEmpty()) {
        d->pushTask->respondError(from, iq_id, 400, QString());
        return;
    }
    if (envelope.action == QLatin1String("session-initiate")) {
        // A repeated initiate for a known peer and sid is refused, and the existing session is
        // left untouched.
        if (d->findSession(from, envelope.sid)) {
            d->pushTask->respondError(from, iq_id, 400, QString());
            return;
        }
        auto *s = new JingleRtp(d, true);
        s->d->peer = from;
        s->d->sid = envelope.sid;
        d->sessions.append(s);
        jingleRtpDiag("new initiate, from=[%s] sid=[%s]\n", qPrintable(from.full()), qPrintable(envelope.sid));
        if (!s->d->incomingRequest(iq_id, envelope)) {
            delete s;
            d->pushTask->respondError(from, iq_id, 400, QString());
            return;
        }
        d->pushTask->respondSuccess(from, iq_id);
        // Queue before emitting, so that a directly connected slot calling takeIncoming() finds
        // the session.
        d->incomingQueue.append(s);
        emit incomingReady();
        return;
    }
    // Routing by full JID and sid keeps other senders away from a session.
    JingleRtp *s = d->findSession(from, envelope.sid);
    if (!s) {
        d->pushTask->respondError(from, iq_id, 400, QString());
        return;
    }
    // The return value is ignored and no reply is sent from here, unlike in the initiate path
    // above.
    s->d->incomingRequest(iq_id, envelope);
}

} // namespace XMPP
