/*
 * Prepares a session's ICE agents and later shuts them down. startResolver copies the manager's
 * server settings, lets servers announced by the account's own server replace them, and has
 * JingleRtpResolver look up the four host names side by side. Its finished signal leads to
 * startIce, which creates one agent per medium, configures it in setupIceAgent and starts it.
 * IceStopper works on its own at the other end: it owns agents and port reserver until the agents
 * have stopped or its time is up.
 */
#include "private/jinglertp_p.h"

#include "client.h"
#include "externalservicediscovery.h"
#include "udpportreserver.h"

#include <QtCore/QCoreApplication>
#include <QtCrypto>

#include <cstdarg>
#include <cstdio>

namespace XMPP {

// The threshold is warning, so the debug lines, including all of jingleRtpDiag(), stay silent
// until the category is enabled.
Q_LOGGING_CATEGORY(lcJingleRtp, "velk.jinglertp", QtWarningMsg)

void jingleRtpDiag(const char *format, ...)
{
    // Longer messages are cut at 1023 characters. The callers' trailing newline is removed below
    // because the logger ends the line itself.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    QByteArray text(line);
    if (text.endsWith('\n'))
        text.chop(1);
    qCDebug(lcJingleRtp, "%s", text.constData());
}

JingleRtpResolver::JingleRtpResolver(QObject *parent)
    : QObject(parent)
{
    for (int i = 0; i < Count; ++i) {
        m_lookups[i] = new NameResolver(this);
        // Idle slots count as done, so a signal arriving before start() is ignored.
        m_done[i] = true;
        connect(m_lookups[i], &NameResolver::resultsReady, this, &JingleRtpResolver::dns_resultsReady);
        connect(m_lookups[i], &NameResolver::error, this, &JingleRtpResolver::dns_error);
    }
}

void JingleRtpResolver::start(
    const QString &external, const QString &stun, const QString &turnUdp, const QString &turnTcp)
{
    const QString names[Count] = { external, stun, turnUdp, turnTcp };
    // All slots are set before the first lookup starts, so no early answer can find a
    // half-prepared table. With only the STUN name given, slot 1 alone is open and its answer
    // finishes the whole run.
    for (int i = 0; i < Count; ++i) {
        m_names[i] = names[i];
        m_addresses[i] = QHostAddress();
        m_done[i] = names[i].isEmpty();
    }
    bool any = false;
    for (int i = 0; i < Count; ++i) {
        if (m_done[i])
            continue;
        any = true;
        // An address needs no lookup; it still answers through the event loop.
        const QHostAddress literal(m_names[i]);
        if (!literal.isNull() && literal.protocol() == QAbstractSocket::IPv4Protocol) {
            QMetaObject::invokeMethod(
                this,
                [this, i, literal]() {
                    m_addresses[i] = literal;
                    lookupDone(i);
                },
                Qt::QueuedConnection);
            continue;
        }
        m_lookups[i]->start(m_names[i].toLatin1(), NameRecord::A, NameResolver::OneShot);
    }
    // With no names at all finished() still comes, and only after start() has returned, so the
    // caller needs no special case.
    if (!any)
        QMetaObject::invokeMethod(this, &JingleRtpResolver::finished, Qt::QueuedConnection);
}

int JingleRtpResolver::indexOf(QObject *sender) const
{
    for (int i = 0; i < Count; ++i)
        if (m_lookups[i] == sender)
            return i;
    return -1;
}

void JingleRtpResolver::dns_resultsReady(const QList<NameRecord> &results)
{
    const int i = indexOf(sender());
    // A slot answers once. Without this test a second signal for the same name could emit
    // finished() again.
    if (i < 0 || m_done[i])
        return;
    // Only the first address is used; an empty result leaves the address null, just as an error
    // does.
    if (!results.isEmpty())
        m_addresses[i] = results.first().address();
    lookupDone(i);
}

// A failed name does not fail the run. Its address stays null, and the agent setup then leaves
// that service out.
void JingleRtpResolver::dns_error(NameResolver::Error)
{
    const int i = indexOf(sender());
    if (i < 0 || m_done[i])
        return;
    lookupDone(i);
}

void JingleRtpResolver::lookupDone(int index)
{
    m_done[index] = true;
    for (bool done : m_done)
        if (!done)
            return;
    emit finished();
}

// The application's, so that one still stopping as the program quits goes with it.
IceStopper::IceStopper()
    : QObject(QCoreApplication::instance())
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QObject::deleteLater);
}

IceStopper::~IceStopper()
{
    // The agents go before the reserver whose ports they may be using.
    qDeleteAll(m_agents);
    delete m_portReserver;
    jingleRtpDiag("IceStopper done\n");
}

void IceStopper::start(UdpPortReserver *portReserver, const QList<Ice176 *> &agents)
{
    m_portReserver = portReserver;
    if (portReserver)
        portReserver->setParent(this);
    for (Ice176 *agent : agents)
        if (agent) {
            agent->setParent(this);
            m_agents.append(agent);
        }
    // Walks over a copy, because release() takes agents out of m_agents during the loop.
    for (Ice176 *agent : QList<Ice176 *>(m_agents)) {
        if (agent->isStopped()) {
            release(agent);
            continue;
        }
        connect(agent, &Ice176::stopped, this, &IceStopper::agentStopped);
        connect(agent, &Ice176::error, this, &IceStopper::agentStopped);
        agent->stop();
    }
    if (m_agents.isEmpty())
        deleteLater();
    // An agent that never reports back is not waited for: after three seconds the stopper deletes
    // itself along with whatever is left.
    m_timer->start(3000);
}

void IceStopper::agentStopped()
{
    if (auto *agent = qobject_cast<Ice176 *>(sender()))
        release(agent);
    if (m_agents.isEmpty())
        deleteLater();
}

void IceStopper::release(Ice176 *agent)
{
    // An agent can report both error and stopped; the second report finds it gone from the list
    // and is ignored.
    if (!m_agents.removeOne(agent))
        return;
    agent->disconnect(this);
    agent->setParent(nullptr);
    // Deferred, since this usually runs inside a signal of the same agent.
    agent->deleteLater();
}

void JingleRtpPrivate::startResolver()
{
    if (!manager)
        return;
    // Copied into the session, so that announced servers replace the settings for this call only
    // and the manager's stay as configured.
    stunBindHost = manager->stunBindHost;
    stunBindPort = manager->stunBindPort;
    relayUdpHost = manager->relayUdpHost;
    relayUdpPort = manager->relayUdpPort;
    relayUdpUser = manager->relayUdpUser;
    relayUdpPass = manager->relayUdpPass;
    relayTcpHost = manager->relayTcpHost;
    relayTcpPort = manager->relayTcpPort;
    relayTcpUser = manager->relayTcpUser;
    relayTcpPass = manager->relayTcpPass;
    ExternalServiceDiscovery *discovery = manager->client ? manager->client->externalServiceDiscovery() : nullptr;
    if (discovery && discovery->isSupported()) {
        Jingle::ICE::AnnouncedServers::discover(discovery, this, [this](const Jingle::ICE::AnnouncedServers &servers) {
            // The answer comes later, and the manager may be gone by then.
            if (!manager)
                return;
            takeAnnouncedServers(servers);
            // Lookup starts only now, because the announced servers may have changed the host
            // names.
            resolver.start(manager->externalHost, stunBindHost, relayUdpHost, relayTcpHost);
        });
        return;
    }
    resolver.start(manager->externalHost, stunBindHost, relayUdpHost, relayTcpHost);
}

// A server the own server announces replaces the configured one of its kind; kinds it
// does not announce keep the settings.
void JingleRtpPrivate::takeAnnouncedServers(const Jingle::ICE::AnnouncedServers &announced)
{
    if (announced.stun) {
        stunBindHost = announced.stun->host;
        stunBindPort = announced.stun->port;
    }
    // Host, port and login are replaced together, as the configured login belongs to the
    // configured host. If only this kind is announced, STUN and TURN over TCP keep their settings.
    if (announced.turnUdp) {
        relayUdpHost = announced.turnUdp->host;
        relayUdpPort = announced.turnUdp->port;
        relayUdpUser = announced.turnUdp->username;
        relayUdpPass = announced.turnUdp->password;
    }
    if (announced.turnTcp) {
        relayTcpHost = announced.turnTcp->host;
        relayTcpPort = announced.turnTcp->port;
        relayTcpUser = announced.turnTcp->username;
        relayTcpPass = announced.turnTcp->password;
    }
}

void JingleRtpPrivate::resolver_finished()
{
    externalAddress = resolver.address(JingleRtpResolver::External);
    stunBindAddress = resolver.address(JingleRtpResolver::StunBind);
    relayUdpAddress = resolver.address(JingleRtpResolver::RelayUdp);
    relayTcpAddress = resolver.address(JingleRtpResolver::RelayTcp);
    jingleRtpDiag("resolver finished\n");
    startIce();
}

void JingleRtpPrivate::startIce()
{
    if (!manager)
        return;
    if (!stunBindAddress.isNull() && stunBindPort > 0)
        jingleRtpDiag("STUN service: %s;%d\n", qPrintable(stunBindAddress.toString()), stunBindPort);
    if (!relayUdpAddress.isNull() && relayUdpPort > 0 && !relayUdpUser.isEmpty())
        jingleRtpDiag("TURN w/ UDP service: %s;%d\n", qPrintable(relayUdpAddress.toString()), relayUdpPort);
    if (!relayTcpAddress.isNull() && relayTcpPort > 0 && !relayTcpUser.isEmpty())
        jingleRtpDiag("TURN w/ TCP service: %s;%d\n", qPrintable(relayTcpAddress.toString()), relayTcpPort);

    const QList<QHostAddress> hostAddresses = manager->loopbackHostCandidates
        ? QList<QHostAddress> { QHostAddress(QHostAddress::LocalHost) }
        : Ice176::availableNetworkAddresses();
    QList<Ice176::LocalAddress> localAddresses;
    for (const QHostAddress &a : hostAddresses) {
        Ice176::LocalAddress entry;
        entry.addr = a;
        entry.network = -1;
        entry.isVpn = false;
        localAddresses.append(entry);
    }

    // A base port of -1 means no reservation. Four ports match two agents with two components
    // each.
    if (manager->basePort != -1) {
        portReserver = new UdpPortReserver(q);
        portReserver->setAddresses(hostAddresses);
        portReserver->setPorts(manager->basePort, 4);
    }

    // The machine's addresses say where the user is: debug log only.
    if (!hostAddresses.isEmpty()) {
        qCDebug(lcJingleRtp, "Host addresses:");
        for (const QHostAddress &a : hostAddresses)
            qCDebug(lcJingleRtp, "  %s", qPrintable(a.toString()));
    }

    // Both agents are created, stored and marked as not started before either is started:
    // ice_started() tells them apart by these pointers and waits for both flags.
    for (int medium : { int(JingleRtp::Audio), int(JingleRtp::Video) }) {
        if (!(types & medium))
            continue;
        MediaState &state = stateFor(medium);
        auto *agent = new Ice176(q);
        agent->setLocalFeatures(state.features());
        // The features of an incoming call's peer are known from its session-initiate. For an
        // outgoing call they are set when session-accept arrives.
        if (incoming)
            agent->setRemoteFeatures(state.features());
        setupIceAgent(agent, localAddresses);
        state.started = false;
        (medium == JingleRtp::Audio ? audioAgent : videoAgent) = agent;
    }

    const Ice176::Mode mode = incoming ? Ice176::Responder : Ice176::Initiator;
    if (audioAgent) {
        jingleRtpDiag("starting ice for audio\n");
        audioAgent->start(mode);
    }
    if (videoAgent) {
        jingleRtpDiag("starting ice for video\n");
        videoAgent->start(mode);
    }
}

void JingleRtpPrivate::setupIceAgent(Ice176 *agent, const QList<Ice176::LocalAddress> &localAddresses)
{
    connect(agent, &Ice176::started, this, &JingleRtpPrivate::ice_started);
    connect(agent, &Ice176::error, this, &JingleRtpPrivate::ice_error);
    connect(agent, &Ice176::localCandidatesReady, this, &JingleRtpPrivate::ice_localCandidatesReady);
    // Queued, because the slot can activate the session, which detaches the agent and may move it
    // to another thread; that must not happen while the agent is still emitting.
    connect(agent, &Ice176::readyToSendMedia, this, &JingleRtpPrivate::ice_readyToSendMedia, Qt::QueuedConnection);
    connect(agent, &Ice176::localGatheringComplete, this, &JingleRtpPrivate::ice_localGatheringComplete);

    agent->setProxy(manager->relayTcpProxy);
    if (portReserver)
        agent->setPortReserver(portReserver);
    agent->setLocalAddresses(localAddresses);
    if (!externalAddress.isNull()) {
        QList<Ice176::ExternalAddress> external;
        // Each local address is paired with the one external address, so two interfaces give two
        // entries that differ only in their base.
        for (const Ice176::LocalAddress &la : localAddresses) {
            Ice176::ExternalAddress ea;
            ea.base = la;
            ea.addr = externalAddress;
            ea.portBase = -1;
            external.append(ea);
        }
        agent->setExternalAddresses(external);
    }
    // Services are optional: a name that was empty or did not resolve leaves a null address and is
    // skipped, and a relay also needs a user name.
    if (!stunBindAddress.isNull() && stunBindPort > 0)
        agent->setStunBindService(stunBindAddress, stunBindPort);
    if (!relayUdpAddress.isNull() && !relayUdpUser.isEmpty())
        agent->setStunRelayUdpService(
            relayUdpAddress, relayUdpPort, relayUdpUser, QCA::SecureArray(relayUdpPass.toUtf8()));
    if (!relayTcpAddress.isNull() && !relayTcpUser.isEmpty())
        agent->setStunRelayTcpService(
            relayTcpAddress, relayTcpPort, relayTcpUser, QCA::SecureArray(relayTcpPass.toUtf8()));
    agent->setAllowLocalCandidates(manager->exposeLocalAddresses);
    // Component 0 carries RTP and component 1 RTCP, the same numbers as RtpPacket::portOffset.
    agent->setComponentCount(2);
}

} // namespace XMPP
