/*
 * Carries Jingle contents over ICE, with DTLS on top when both sides support it and SCTP above
 * that for data channels. prepare() settles on DTLS, waits for the key, finds STUN and TURN
 * servers and has setupIce() create the agent; until then a start() and the peer's candidates are
 * remembered. Incoming datagrams go from the agent through DTLS to SCTP, or straight to a
 * RawConnection, and outgoing ones take the way back. News for the peer collects in pendingActions
 * until takeOutgoingUpdate() empties it. DTLS starts once ICE is ready and the peer has answered
 * the fingerprint.
 */
#include "client.h"
#include "externalservicediscovery.h"
#include "iceservers.h"
#include "jingleice.h"
#include "jinglelog_p.h"
#include "jinglemanager.h"
#include "jinglesctp.h"
#include "jinglesession.h"
#include "stundiscomanager.h"
#include "stundiscomonitor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtCrypto>

namespace XMPP {
namespace Jingle {
namespace ICE {

// Addresses and credentials only show with this category's debug messages switched on.
Q_LOGGING_CATEGORY(lcIcePrivate, "kivora.jingle.ice.private", QtWarningMsg)

namespace {

// Bits of pendingActions: what has changed since the last element went out. A fingerprint plus new
// candidates is 0x08 | 0x01 = 0x09; takeOutgoingUpdate() clears them together.
enum PendingAction : quint16 {
    NewCandidates = 0x01,
    GatheringComplete = 0x04,
    SendFingerprint = 0x08,
    SctpNegotiation = 0x10,
};

// State of one ICE component; componentIndex equals its place in the list. dtls and sctp are
// children of the transport and are deleted in its destructor. The list can grow and move its
// entries, so a reference to one must not outlive a growth.
struct Component {
    int componentIndex = 0;
    bool inUse = false;
    bool lowOverhead = false;
    // Set by prepare() when the acceptor asked for data transfer. A remote transport then creates
    // its SCTP side early, and without DTLS the transport gives up once ICE is ready.
    bool needDatachannel = false;
    Dtls *dtls = nullptr;
    SCTP::Association *sctp = nullptr;
    RawConnection::Ptr connection;
};

// Keeps stopping agents alive for a while after their transport is gone.
class IceStopper : public QObject {
public:
    void start(const QList<Ice176 *> &agents)
    {
        m_agents = agents;
        // Walks the argument, not m_agents, since an agent that stops at once is removed from
        // m_agents in the middle of the loop.
        for (Ice176 *agent : agents) {
            // The agent was a child of the transport and would be deleted with it.
            agent->setParent(this);
            connect(agent, &Ice176::stopped, this, [this, agent]() { agentDone(agent); });
            connect(agent, &Ice176::error, this, [this, agent](Ice176::Error) { agentDone(agent); });
            agent->stop();
        }
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &QObject::deleteLater);
        m_timer.start(3000);
    }

    ~IceStopper() override
    {
        qDeleteAll(m_agents);
        qCDebug(lcJingleIce, "IceStopper done");
    }

private:
    void agentDone(Ice176 *agent)
    {
        // Disconnected first, so that an error followed by a stop is not counted twice. Deleted
        // later, because this runs inside the agent's own signal.
        agent->disconnect(this);
        agent->setParent(nullptr);
        agent->deleteLater();
        m_agents.removeAll(agent);
        if (m_agents.isEmpty())
            deleteLater();
    }

    QList<Ice176 *> m_agents;
    QTimer m_timer;
};

} // namespace

// ---------------------------------------------------------------------------------------

RawConnection::RawConnection(quint8 componentIndex, Sender &&sender)
    : m_componentIndex(componentIndex)
    , m_sender(std::move(sender))
{
}

void RawConnection::close()
{
    ByteStream::close();
}

bool RawConnection::hasPendingDatagrams() const
{
    return !m_queue.isEmpty();
}

// Hands out whole datagrams in the order of arrival and ignores the size limit; an empty queue
// gives a default datagram.
QNetworkDatagram RawConnection::receiveDatagram(qint64)
{
    if (m_queue.isEmpty())
        return QNetworkDatagram();
    return m_queue.takeFirst();
}

// True means that the datagram was passed to the agent, not that it arrived.
bool RawConnection::sendDatagram(const QNetworkDatagram &datagram)
{
    return isOpen() && m_sender && m_sender(datagram.data());
}

int RawConnection::component() const
{
    return m_componentIndex;
}

TransportFeatures RawConnection::features() const
{
    return TransportFeatures(0x451);
}

void RawConnection::enqueue(const QByteArray &data)
{
    m_queue.append(QNetworkDatagram(data));
    emit readyRead();
}

// Writing is refused until this has run, as isOpen() is false before.
void RawConnection::markConnected()
{
    qCDebug(lcJingleIce, "jingle-ice: channel connected!");
    if (!isOpen())
        setOpenMode(QIODevice::ReadWrite);
    emit connected();
}

// A connection that never opened reports nothing. Read-only mode keeps it open for reading, and
// queued datagrams can still be taken.
void RawConnection::markDisconnected()
{
    if (!isOpen())
        return;
    setOpenMode(QIODevice::ReadOnly);
    emit disconnected();
}

qint64 RawConnection::readDataInternal(char *, qint64)
{
    qWarning("jingle-ice: called unsupported RawConnection::readDataInternal");
    return -1;
}

qint64 RawConnection::writeData(const char *data, qint64 size)
{
    // Each write is one datagram of the component.
    if (!isOpen() || !m_sender || !m_sender(QByteArray(data, qsizetype(size))))
        return -1;
    return size;
}

// ---------------------------------------------------------------------------------------

class Transport::Private {
public:
    explicit Private(Transport *q)
        : q(q)
    {
    }

    Transport *q;
    // DTLS must not begin before the peer knows our fingerprint. needRestart sets this back to
    // false until the new one has been answered.
    bool remoteAcceptedFingerprint = false;
    quint16 pendingActions = 0;
    QList<Component> components;
    QList<Ice176::Candidate> pendingLocalCandidates;
    // What the peer sent. Until the agent exists its candidates wait here; fingerprint and sctpmap
    // stay for setupDtls() and addDataChannel().
    Element remoteState;
    Ice176 *agent = nullptr;
    // start() came before the agent existed: the checks begin once it does.
    bool startPending = false;
    // The certificate's key is still being made: DTLS is coming.
    bool dtlsPending = false;

    // These stay null until an address is known. setupIce() leaves out a service whose address is
    // null, so a failed lookup costs just that server.
    QHostAddress externalAddress;
    QHostAddress stunBindAddress;
    int stunBindPort = 0;
    QHostAddress relayUdpAddress;
    int relayUdpPort = 0;
    QString relayUdpUser;
    QString relayUdpPassword;
    QHostAddress relayTcpAddress;
    int relayTcpPort = 0;
    QString relayTcpUser;
    QString relayTcpPassword;

    Manager *manager() const { return qobject_cast<Manager *>(q->pad()->manager()); }
    Session *session() const { return q->pad()->session(); }
    Client *client() const
    {
        Session *s = session();
        return s && s->manager() ? s->manager()->client() : nullptr;
    }
    bool dtlsSupported() const
    {
        Manager *m = manager();
        return m ? m->dtlsSupported() : Dtls::isSupported();
    }

    // Returns the component to use, or -1 when it would have to be created too late. An index of
    // -1 asks for the first free one: with 0 in use and 1 free it gives 1; with both in use it
    // gives 2 and appends that entry. Asking for 3 with one entry present also creates 1 and 2,
    // which stay free.
    int addComponent(int index, bool lowOverhead)
    {
        if (index == -1) {
            index = int(components.size());
            for (const Component &c : std::as_const(components)) {
                if (!c.inUse) {
                    index = c.componentIndex;
                    break;
                }
            }
        }
        if (index >= components.size()) {
            // The agent has been told the number of components and does not learn of new ones.
            if (agent) {
                qWarning("Adding channel after negotiation start is not yet supported");
                return -1;
            }
            while (components.size() <= index) {
                Component c;
                c.componentIndex = int(components.size());
                components.append(c);
            }
        }
        components[index].inUse = true;
        if (lowOverhead)
            components[index].lowOverhead = true;
        return index;
    }

    void setupDtls(int index)
    {
        qCDebug(lcJingleIce, "Setup DTLS");
        Component &c = components[index];
        if (c.dtls)
            return;
        Session *s = session();
        c.dtls = new Dtls(q, s->me().full(), s->peer().full());
        // The peer's fingerprint is at hand for a remote transport, since prepare() uses DTLS
        // there only when one came. A local one makes the offer, and handleRemoteUpdate() adds the
        // peer's fingerprint later.
        if (q->isRemote()) {
            c.dtls->setRemoteFingerprint(remoteState.fingerprint);
            c.dtls->acceptRemoteOffer();
        } else {
            c.dtls->prepareLocalOffer();
        }
        // One fingerprint is sent for the whole transport, that of component 0, so a single
        // component reports it.
        if (index == 0) {
            QObject::connect(
                c.dtls, &Dtls::needRestart, q,
                [this]() {
                    pendingActions |= SendFingerprint;
                    remoteAcceptedFingerprint = false;
                    emit q->updated();
                },
                Qt::QueuedConnection);
            pendingActions |= SendFingerprint;
        }
        Dtls *dtls = c.dtls;
        // The slots catch the index and not the reference c, which may dangle after components has
        // grown.
        QObject::connect(dtls, &Dtls::readyRead, q, [this, index]() {
            // One signal may stand for several records.
            Component &c = components[index];
            for (QByteArray data = c.dtls->readDatagram(); !data.isEmpty(); data = c.dtls->readDatagram()) {
                if (c.sctp)
                    c.sctp->writeIncoming(data);
            }
        });
        QObject::connect(dtls, &Dtls::readyReadOutgoing, q, [this, index]() {
            Component &c = components[index];
            for (QByteArray data = c.dtls->readOutgoingDatagram(); !data.isEmpty();
                 data = c.dtls->readOutgoingDatagram()) {
                if (agent)
                    agent->writeDatagram(index, data);
            }
        });
        QObject::connect(dtls, &Dtls::connected, q, [this, index]() {
            qCDebug(lcJingleIce, "Dtls::connected");
            Component &c = components[index];
            if (c.sctp) {
                // Stream ids are split by DTLS role so that both ends can open channels without
                // taking the same id. The parity must be set before the association hears that it
                // may run.
                c.sctp->setStreamIdParity(c.dtls->localFingerprint().setup == Fingerprint::Active);
                c.sctp->onTransportConnected();
            }
            if (components[index].connection)
                components[index].connection->markConnected();
        });
        QObject::connect(dtls, &Dtls::errorOccurred, q, [this, index](QAbstractSocket::SocketError error) {
            qCDebug(lcJingleIce, "dtls failed for component %d", index);
            Component &c = components[index];
            if (c.sctp)
                c.sctp->onTransportError(int(error));
            if (c.connection) {
                qCDebug(lcJingleIce, "jingle-ice: channel failed: %d", int(error));
                // The application hears of it instead of waiting for data that never comes.
                c.connection->markDisconnected();
            }
        });
        QObject::connect(dtls, &Dtls::closed, q, [this, index]() {
            qCDebug(lcJingleIce, "dtls closed for component %d", index);
            Component &c = components[index];
            if (c.connection)
                c.connection->markDisconnected();
            if (c.sctp)
                c.sctp->onTransportClosed();
        });
    }

    void setupSctp(int index)
    {
        auto *association = new SCTP::Association(q);
        components[index].sctp = association;
        pendingActions |= SctpNegotiation;
        if (q->isPrepared() && q->state() != State::Prepared)
            emit q->updated();
        QObject::connect(association, &SCTP::Association::readyReadOutgoing, q, [this, index]() {
            Component &c = components[index];
            // Packets leave through DTLS alone. Without it they are left unread in the
            // association.
            if (!c.sctp || !c.dtls)
                return;
            for (QByteArray packet = c.sctp->readOutgoing(); !packet.isEmpty(); packet = c.sctp->readOutgoing())
                c.dtls->writeDatagram(packet);
        });
        QObject::connect(association, &SCTP::Association::newIncomingChannel, q, [this, index]() {
            qCDebug(lcJingleIce, "new incoming sctp channel");
            Component &c = components[index];
            // One signal may stand for several channels, so they are read until none is left; a
            // refused one is closed.
            for (Connection::Ptr channel = c.sctp->nextChannel(); channel; channel = c.sctp->nextChannel()) {
                if (!q->notifyIncomingConnection(channel))
                    channel->close();
            }
        });
    }

    // One connection per component: a second call returns the first one. Empty when the
    // application refuses a connection of a remote transport.
    RawConnection::Ptr createRawConnection(int index)
    {
        Component &c = components[index];
        if (c.connection)
            return c.connection;
        QPointer<Transport> transport(q);
        // The application may keep the connection longer than the transport lives, so the weak
        // pointer is tested before agent is looked at.
        auto connection = RawConnection::Ptr::create(quint8(index), [this, transport, index](const QByteArray &data) {
            if (!transport || !agent || data.isEmpty())
                return false;
            agent->writeDatagram(index, data);
            return true;
        });
        // Stored before the application is told, so that a call back into the transport finds it.
        // On refusal the entry is looked up afresh, as the list may have moved meanwhile.
        c.connection = connection;
        if (q->isRemote() && !q->notifyIncomingConnection(connection)) {
            components[index].connection.reset();
            return {};
        }
        return connection;
    }

    Connection::Ptr addDataChannel(TransportFeatures features, const QString &channelId, int component)
    {
        // Data channels share the association of component 0 unless told otherwise; -1 does not
        // look for a free component here.
        if (component == -1)
            component = 0;
        if (!dtlsSupported()) {
            qWarning("An attempt to add a data channel while DTLS is not supported by current configuration");
            return {};
        }
        const int index = addComponent(component, features & TransportFeature::LowOverhead);
        if (index == -1)
            return {};
        // Without DTLS on this component the channel would never open; the application
        // goes on to the next transport instead.
        if (q->isPrepared() && !components[index].dtls && !dtlsPending) {
            qWarning("jingle-ice: no DTLS with the peer, no data channel");
            return {};
        }
        if (!components[index].sctp) {
            if (q->isRemote() && !q->isPrepared() && !remoteState.sctpMap) {
                qWarning("remote hasn't negotiated sctp association");
                return {};
            }
            setupSctp(index);
        }
        // Ordered: a file's chunks must arrive as they were sent.
        Connection::Ptr channel = components[index].sctp->newChannel(0, false, 0, 256, channelId, QString());
        if (channel)
            channel->setChannelId(channelId);
        return channel;
    }

    // Runs from the event loop after update() has accepted the element. Data is stored first and
    // the state moves last, so that a listener to the state finds it in place.
    void handleRemoteUpdate(const Element &r)
    {
        if (q->state() == State::Finished)
            return;
        if (agent) {
            applyRemoteToIce(r);
        } else {
            // An element with neither candidates nor ufrag must not wipe known credentials. If the
            // first brings ufrag and pwd and the second just gathering-complete, the first pair
            // stays.
            if (!r.candidates.isEmpty() || !r.ufrag.isEmpty()) {
                remoteState.ufrag = r.ufrag;
                remoteState.pwd = r.pwd;
            }
            if (r.gatheringComplete)
                remoteState.gatheringComplete = true;
            remoteState.candidates += r.candidates;
            if (!r.remoteCandidates.isEmpty())
                remoteState.remoteCandidates = r.remoteCandidates;
        }
        if (r.fingerprint.isValid()) {
            remoteState.fingerprint = r.fingerprint;
            // A local transport may have its DTLS objects already, made without the peer's
            // fingerprint. A remote one reads it from remoteState in setupDtls().
            if (!q->isRemote()) {
                for (Component &c : components) {
                    if (c.dtls)
                        c.dtls->setRemoteFingerprint(r.fingerprint);
                }
            }
        }
        if (r.sctpMap) {
            remoteState.sctpMap = r.sctpMap;
            remoteState.channels += r.channels;
        }
        // The peer's first element makes a remote transport Pending; for a local one in Pending it
        // is the answer and means Accepted. A transport is one or the other, so a single call
        // makes at most one step.
        if (q->state() == State::Created && q->isRemote())
            q->setState(State::Pending);
        if (q->state() == State::Pending && !q->isRemote())
            q->setState(State::Accepted);
    }

    void applyRemoteToIce(const Element &r)
    {
        // parse() refuses candidates without ufrag and pwd, so an element with candidates brings
        // both. They go in ahead of the candidates whose checks need them.
        if (!r.candidates.isEmpty()) {
            agent->setRemoteCredentials(r.ufrag, r.pwd);
            agent->addRemoteCandidates(r.candidates);
        }
        if (r.gatheringComplete)
            agent->setRemoteGatheringComplete();
    }

    // Announced servers win over the settings, which are used when the discovery is not supported;
    // the two are not mixed. Ends in setupIce(), perhaps before this returns, when no name needs
    // looking up.
    void findStunAndTurn()
    {
        Client *c = client();
        ExternalServiceDiscovery *esd = c ? c->externalServiceDiscovery() : nullptr;
        if (esd && esd->isSupported()) {
            AnnouncedServers::discover(esd, q, [this](const AnnouncedServers &servers) { useServers(servers); });
            return;
        }
        Manager *m = manager();
        const Manager::Servers settings = m ? m->servers() : Manager::Servers();
        stunBindPort = settings.stunBindPort;
        relayUdpPort = settings.stunRelayUdpPort;
        relayUdpUser = settings.stunRelayUdpUser;
        relayUdpPassword = settings.stunRelayUdpPassword;
        relayTcpPort = settings.stunRelayTcpPort;
        relayTcpUser = settings.stunRelayTcpUser;
        relayTcpPassword = settings.stunRelayTcpPassword;
        // An address text is taken as it is; only names go to the resolver.
        QList<Resolver::Target> names;
        const QPair<QString, QHostAddress *> all[]
            = { { settings.externalAddress, &externalAddress }, { settings.stunBindHost, &stunBindAddress },
                  { settings.stunRelayUdpHost, &relayUdpAddress }, { settings.stunRelayTcpHost, &relayTcpAddress } };
        for (const auto &entry : all) {
            if (entry.first.isEmpty())
                continue;
            if (!entry.second->setAddress(entry.first))
                names.append(entry);
        }
        resolveThenSetup(names);
    }

    // Each of the three may be missing and is then skipped. Port, user and password are stored
    // right away, though the address may still be on its way; nothing reads them before
    // setupIce().
    void useServers(const AnnouncedServers &announced)
    {
        const ExternalService::Ptr &stun = announced.stun;
        const ExternalService::Ptr &turnUdp = announced.turnUdp;
        const ExternalService::Ptr &turnTcp = announced.turnTcp;
        QList<Resolver::Target> names;
        if (stun) {
            if (!stunBindAddress.setAddress(stun->host))
                names.append({ stun->host, &stunBindAddress });
            stunBindPort = stun->port;
        }
        if (turnTcp) {
            if (!relayTcpAddress.setAddress(turnTcp->host))
                names.append({ turnTcp->host, &relayTcpAddress });
            relayTcpPort = turnTcp->port;
            relayTcpUser = turnTcp->username;
            relayTcpPassword = turnTcp->password;
        }
        if (turnUdp) {
            if (!relayUdpAddress.setAddress(turnUdp->host))
                names.append({ turnUdp->host, &relayUdpAddress });
            relayUdpPort = turnUdp->port;
            relayUdpUser = turnUdp->username;
            relayUdpPassword = turnUdp->password;
        }
        resolveThenSetup(names);
    }

    void resolveThenSetup(const QList<Resolver::Target> &names)
    {
        if (names.isEmpty()) {
            setupIce();
            return;
        }
        // With q as the context, the lookups lose their effect together with the transport whose
        // members they write to.
        Resolver::start(q, names, [this]() {
            qCDebug(lcJingleIce, "resolver finished");
            setupIce();
        });
    }

    void setupIce()
    {
        if (agent)
            return;
        if (!stunBindAddress.isNull() && stunBindPort > 0)
            qCDebug(lcJingleIce, "STUN service: %s;%d", qPrintable(stunBindAddress.toString()), stunBindPort);
        if (!relayUdpAddress.isNull() && relayUdpPort > 0 && !relayUdpUser.isEmpty())
            qCDebug(lcJingleIce, "TURN w/ UDP service: %s;%d", qPrintable(relayUdpAddress.toString()), relayUdpPort);
        if (!relayTcpAddress.isNull() && relayTcpPort > 0 && !relayTcpUser.isEmpty())
            qCDebug(lcJingleIce, "TURN w/ TCP service: %s;%d", qPrintable(relayTcpAddress.toString()), relayTcpPort);

        QList<Ice176::LocalAddress> localAddresses;
        const QList<QHostAddress> available = Ice176::availableNetworkAddresses();
        for (const QHostAddress &address : available) {
            Ice176::LocalAddress local;
            local.addr = address;
            localAddresses.append(local);
        }
        if (!localAddresses.isEmpty() && lcIcePrivate().isDebugEnabled()) {
            qCDebug(lcIcePrivate, "Host addresses:");
            for (const Ice176::LocalAddress &local : std::as_const(localAddresses))
                qCDebug(lcIcePrivate, "  %s", qPrintable(local.addr.toString()));
        }

        agent = new Ice176(q);
        QObject::connect(agent, &Ice176::started, q, [this]() {
            for (const Component &c : std::as_const(components)) {
                if (c.lowOverhead)
                    agent->markComponentLowOverhead(c.componentIndex);
            }
        });
        QObject::connect(agent, &Ice176::error, q, [this](Ice176::Error e) {
            q->onFinish(Reason::ConnectivityError, QStringLiteral("ICE failed: %1").arg(int(e)));
        });
        // Candidates arrive in batches while gathering goes on. They add up here until an element
        // takes them, so two batches of 2 and 3 may leave as one list of 5.
        QObject::connect(agent, &Ice176::localCandidatesReady, q, [this](const QList<Ice176::Candidate> &list) {
            pendingActions |= NewCandidates;
            pendingLocalCandidates += list;
            qCDebug(lcJingleIce, "discovered %lld local candidates", qlonglong(list.size()));
            for (const Ice176::Candidate &c : list)
                qCDebug(lcIcePrivate, " - %s:%d", qPrintable(c.ip.toString()), c.port);
            emit q->updated();
        });
        QObject::connect(agent, &Ice176::localGatheringComplete, q, [this]() {
            pendingActions |= GatheringComplete;
            emit q->updated();
        });
        QObject::connect(agent, &Ice176::readyRead, q, [this](int index) { onAgentReadyRead(index); });
        QObject::connect(
            agent, &Ice176::readyToSendMedia, q, [this]() { onIceReadyToSendMedia(); }, Qt::QueuedConnection);

        Manager *m = manager();
        if (m) {
            agent->setProxy(m->servers().stunProxy);
            agent->setAllowLocalCandidates(m->servers().exposeLocalAddresses);
        }
        agent->setLocalAddresses(localAddresses);
        if (!externalAddress.isNull()) {
            QList<Ice176::ExternalAddress> external;
            // The one external address is paired with each local base, so two local addresses give
            // two entries with the same addr.
            for (const Ice176::LocalAddress &local : std::as_const(localAddresses)) {
                Ice176::ExternalAddress e;
                e.base = local;
                e.addr = externalAddress;
                external.append(e);
            }
            agent->setExternalAddresses(external);
        }
        if (!stunBindAddress.isNull() && stunBindPort > 0)
            agent->setStunBindService(stunBindAddress, stunBindPort);
        if (!relayUdpAddress.isNull() && !relayUdpUser.isEmpty())
            agent->setStunRelayUdpService(
                relayUdpAddress, relayUdpPort, relayUdpUser, QCA::SecureArray(relayUdpPassword.toUtf8()));
        if (!relayTcpAddress.isNull() && !relayTcpUser.isEmpty())
            agent->setStunRelayTcpService(
                relayTcpAddress, relayTcpPort, relayTcpUser, QCA::SecureArray(relayTcpPassword.toUtf8()));
        Client *c = client();
        if (c && c->stunDiscoManager())
            agent->setStunDiscoverer(new StunDiscoMonitor(c->stunDiscoManager()));
        agent->setComponentCount(int(components.size()));
        agent->setLocalFeatures(Ice176::TrickleFeature);

        // What the peer sent before the agent existed is handed over now, and the lists are
        // emptied because later updates go straight to the agent. The credentials and the
        // fingerprint stay in remoteState.
        applyRemoteToIce(remoteState);
        remoteState.candidates.clear();
        remoteState.remoteCandidates.clear();
        remoteState.gatheringComplete = false;

        agent->start(q->isRemote() ? Ice176::Responder : Ice176::Initiator);
        if (startPending) {
            startPending = false;
            agent->startChecks();
        }
        emit q->updated();
    }

    void onAgentReadyRead(int index)
    {
        while (agent && agent->hasPendingDatagrams(index)) {
            const QByteArray data = agent->readDatagram(index);
            // Read first and then dropped, so that the loop still comes to an end.
            if (index >= components.size())
                continue;
            Component &c = components[index];
            // DTLS comes first: the raw connection gets datagrams directly only on a component
            // without it.
            if (c.dtls)
                c.dtls->writeIncomingDatagram(data);
            else if (c.connection)
                c.connection->enqueue(data);
        }
    }

    // Component 0 stands for the whole transport, as prepare() sets up DTLS for all components it
    // finds or for none. With DTLS, the later of two events starts it: this one, or the answer to
    // our fingerprint.
    void onIceReadyToSendMedia()
    {
        qCDebug(lcJingleIce, "ICE reported ready to send media!");
        if (components.isEmpty())
            return;
        if (!components[0].dtls) {
            const auto requests = q->acceptorRequests();
            for (const auto &request : requests) {
                if (request.first & TransportFeature::DataTransfer)
                    continue;
                const int index = request.second < 0 ? 0 : request.second;
                if (index < components.size())
                    createRawConnection(index);
            }
            for (const Component &c : std::as_const(components)) {
                if (c.connection)
                    c.connection->markConnected();
            }
            // A data channel asked for without DTLS has nothing to carry it: the
            // application must look for another transport.
            bool dataWanted = false;
            for (const Component &c : std::as_const(components))
                dataWanted = dataWanted || c.needDatachannel || c.sctp;
            if (dataWanted)
                q->onFinish(Reason::FailedTransport, QStringLiteral("no DTLS for data channels"));
            return;
        }
        if (remoteAcceptedFingerprint)
            startDtls();
    }

    void startDtls()
    {
        for (Component &c : components) {
            if (c.dtls)
                c.dtls->onTransportReady();
        }
    }
};

Transport::Transport(const TransportManagerPad::Ptr &pad, Origin creator)
    : XMPP::Jingle::Transport(pad, creator)
    , d(std::make_unique<Private>(this))
{
    // Component 0 exists from the start; takeOutgoingUpdate() relies on that and uses
    // components[0] without a check.
    d->addComponent(0, false);
    if (auto *manager = pad->manager())
        connect(manager, &TransportManager::abortAllRequested, this, [this]() { onFinish(Reason::Cancel); });
}

Transport::~Transport()
{
    // From the top layer down: SCTP writes to DTLS and DTLS to the agent, so the lower layer is
    // still there if the upper one sends while it is deleted. The pointers are cleared for the
    // slots that test them.
    for (Component &c : d->components) {
        delete c.sctp;
        c.sctp = nullptr;
        delete c.dtls;
        c.dtls = nullptr;
    }
    qCDebug(lcJingleIce, "jingle-ice: destroyed");
    if (d->agent) {
        d->agent->disconnect(this);
        // The discoverer reads the client, which may be gone before the stopper is done.
        d->agent->setStunDiscoverer(nullptr);
        // The application's, so that one still stopping as the program quits goes with it.
        auto *stopper = new IceStopper;
        stopper->setParent(QCoreApplication::instance());
        stopper->start({ d->agent });
        d->agent = nullptr;
    }
}

void Transport::prepare()
{
    qCDebug(lcJingleIce, "Prepare local offer");
    setState(State::Prepared);
    const auto requests = acceptorRequests();
    for (const auto &request : requests) {
        const int index
            = d->addComponent(request.second < 0 ? 0 : request.second, request.first & TransportFeature::LowOverhead);
        if (index >= 0 && (request.first & TransportFeature::DataTransfer))
            d->components[index].needDatachannel = true;
    }
    // DTLS needs both sides. A remote transport sees the peer's fingerprint in the offer; a local
    // one asks the peer's announced features, as no answer has come yet.
    bool useDtls = d->dtlsSupported();
    if (useDtls) {
        if (isRemote())
            useDtls = d->remoteState.fingerprint.isValid();
        else
            useDtls = pad()->session()->checkPeerCaps(Dtls::ns());
    }
    if (!useDtls) {
        d->findStunAndTurn();
        emit updated();
        return;
    }
    // The certificate's key is made off this thread; ICE waits for it, so that the first
    // element already carries the fingerprint.
    d->dtlsPending = true;
    Dtls::whenKeyReady(this, [this]() {
        d->dtlsPending = false;
        if (state() == State::Finished)
            return;
        qCDebug(lcJingleIce, "initialize DTLS");
        // Done ahead of findStunAndTurn(), which can create the agent at once; DTLS and the
        // fingerprint bit must be in place by then.
        for (int i = 0; i < d->components.size(); ++i) {
            d->setupDtls(i);
            if (isRemote() && d->components[i].needDatachannel && !d->components[i].sctp)
                d->setupSctp(i);
        }
        d->findStunAndTurn();
        emit updated();
    });
    emit updated();
}

void Transport::start()
{
    qCDebug(lcJingleIce, "Starting connecting");
    setState(State::Connecting);
    // The servers may still be resolving; the agent begins its checks once it exists.
    if (d->agent)
        d->agent->startChecks();
    else
        d->startPending = true;
}

// False means that the element could not be parsed. A good one is applied from the event loop, so
// the state is still the old one when this returns, and nothing is applied if the transport is
// gone by then.
bool Transport::update(const QDomElement &transportElement)
{
    Element element;
    QString error;
    if (!element.parse(transportElement, &error)) {
        qWarning("Transport update failed: %s", qPrintable(error));
        return false;
    }
    QTimer::singleShot(0, this, [this, element]() { d->handleRemoteUpdate(element); });
    return true;
}

// A fingerprint alone (0x08) waits until a candidate is there; the first one makes it 0x09 and the
// result true. Once gathering has ended, no candidate is needed. A remote transport in Pending
// holds everything back until its state moves on.
bool Transport::hasUpdates() const
{
    return isValid() && d->pendingActions && d->agent && state() >= State::Prepared
        && !(isRemote() && state() == State::Pending)
        && (d->agent->isLocalGatheringComplete() || !d->pendingLocalCandidates.isEmpty());
}

OutgoingTransportInfoUpdate Transport::takeOutgoingUpdate(bool)
{
    if (!hasUpdates())
        return { QDomElement(), TaskCallback() };
    qCDebug(lcJingleIce, "jingle-ice: taking outgoing update");
    Element element;
    element.ufrag = d->agent->localUfrag();
    element.pwd = d->agent->localPassword();
    // Taken before pendingActions is cleared, since the callback runs later and must know whether
    // this element carried the fingerprint.
    const bool withFingerprint = (d->pendingActions & SendFingerprint) && d->components[0].dtls;
    if (withFingerprint)
        element.fingerprint = d->components[0].dtls->localFingerprint();
    element.candidates = d->pendingLocalCandidates;
    element.gatheringComplete = d->pendingActions & GatheringComplete;
    d->pendingLocalCandidates.clear();
    d->pendingActions = 0;

    Client *client = d->client();
    QDomDocument *doc = client ? client->doc() : pad()->doc();
    const QDomElement xml = element.toXml(doc);
    QPointer<Transport> self(this);
    return { xml, [self, withFingerprint](Task *task) {
                // The answer may come after the transport is gone. If ICE is ready by then, DTLS
                // starts here; otherwise onIceReadyToSendMedia() does it.
                if (!self || !task || !withFingerprint)
                    return;
                self->d->remoteAcceptedFingerprint = true;
                if (self->d->agent && self->d->agent->canSendMedia())
                    self->d->startDtls();
            } };
}

bool Transport::isValid() const
{
    return bool(d);
}

TransportFeatures Transport::features() const
{
    auto *manager = pad()->manager();
    return manager ? manager->features() : TransportFeatures();
}

// Adds components and never removes one. New entries are free, so with a count of 2 entry 1 is
// added, and the next raw channel asked for with -1 gets it.
void Transport::setComponentsCount(int count)
{
    if (state() > State::Created) {
        qWarning("adding component after ICE started is not supported");
        return;
    }
    while (d->components.size() < count) {
        Component c;
        c.componentIndex = int(d->components.size());
        d->components.append(c);
    }
}

// Data channels share one association; raw datagrams carry no channel id, so a component has room
// for a single raw connection.
int Transport::maxChannelsPerComponent(TransportFeatures features) const
{
    return (features & TransportFeature::DataTransfer) ? 65536 : 1;
}

QSharedPointer<XMPP::Jingle::Connection> Transport::addChannel(
    TransportFeatures features, const QString &channelId, int component)
{
    if (features & TransportFeature::DataTransfer)
        return d->addDataChannel(features, channelId, component);
    const int index = d->addComponent(component, features & TransportFeature::LowOverhead);
    if (index == -1)
        return {};
    RawConnection::Ptr connection = d->createRawConnection(index);
    if (connection)
        connection->setChannelId(channelId);
    return connection;
}

QList<QSharedPointer<XMPP::Jingle::Connection>> Transport::channels() const
{
    QList<QSharedPointer<XMPP::Jingle::Connection>> result;
    for (const Component &c : d->components) {
        if (c.connection)
            result.append(c.connection);
        if (c.sctp)
            result += c.sctp->channels();
    }
    return result;
}

Ice176 *Transport::agent() const
{
    return d->agent;
}

} // namespace ICE
} // namespace Jingle
} // namespace XMPP
