/*
 * Negotiates one SOCKS5 stream with the peer and hands it to the transport's single Connection.
 * prepare() collects own candidates from local servers and proxies, and takeOutgoingUpdate() puts
 * them into the offer or answer once that is done or has timed out. update() reads the peer's
 * elements, start() begins dialling its candidates, and the outcomes lead to
 * checkAndFinishNegotiation(), which settles on a candidate when both sides have named one or
 * reported an error. The candidates' states, pendingActions and waitingAck together decide which
 * step may come next.
 */
#include "client.h"
#include "discoitem.h"
#include "jinglelog_p.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "s5bkey.h"
#include "s5bserver.h"
#include "s5btask.h"
#include "serverinfomanager.h"
#include "socksclient.h"
#include "task.h"
#include "tcpportdiscoverer.h"
#include "tcpportscope.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

#include <optional>

namespace XMPP {
namespace Jingle {
namespace S5B {

namespace {

// Built like the other priorities, with the type preference in the high 16 bits: 0xA0000 is
// 655360, and 655360 >> 16 is 10, the value typePreference() gives for Proxy.
constexpr quint32 proxyPriority = 0xA0000;
// The head start a better candidate has before a lower one is dialled beside it.
constexpr int connectPacingMs = 200;

// A peer names where we dial: never this machine's own services or a group address.
bool isDiallable(const QString &host, bool loopbackAllowed)
{
    if (host.isEmpty())
        return false;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return loopbackAllowed;
    const QHostAddress address(host);
    // Text that does not parse as an address is a host name, and the address tests below do not
    // apply to it.
    if (address.isNull())
        return true;
    if (address.isLoopback())
        return loopbackAllowed;
    // Compared without its scope, so that ::%eth0 counts as the any address just like :: does.
    QHostAddress plain = address;
    plain.setScopeId(QString());
    if (plain == QHostAddress(QHostAddress::AnyIPv4) || plain == QHostAddress(QHostAddress::AnyIPv6))
        return false;
    return !address.isMulticast() && !address.isBroadcast();
}

} // namespace

class Transport::Private {
public:
    Transport *q = nullptr;
    QPointer<Manager> manager;
    // PendingAction bits still to be sent. While one is set, checkAndFinishNegotiation() goes no
    // further.
    quint16 pendingActions = 0;
    // Starts true, so the negotiation cannot end before the first update has been sent and
    // answered. wrapUpdate() sets it again for each later one.
    bool waitingAck = true;
    bool offerSent = false;
    // The peer could use none of this side's candidates, or the one it named was no longer
    // available.
    bool peerCandidateError = false;
    // Set when the peer has acknowledged our candidate-error, not when it is sent.
    bool ownCandidateError = false;
    bool proxyDiscoInProgress = false;
    // The server's proxies are still being searched for.
    bool serviceSearchPending = false;
    // Queries sent to proxies and not yet answered; together with serviceSearchPending it tells
    // when the proxy search is over.
    int proxyQueriesInFlight = 0;
    // Counts over the transport's whole life and is not reset when the peer sends more candidates.
    int connectAttempts = 0;
    // Remembers discarded cids after the maps have been cleared, so that a late candidate-used
    // naming one of them is not answered with an error.
    QStringList discardedLocalCids;
    QMap<QString, Candidate> localCandidates;
    QMap<QString, Candidate> remoteCandidates;
    // This side's candidate that the peer chose to use.
    Candidate localUsedCandidate;
    // The peer's candidate that this side chose; set only after the peer has acknowledged the
    // candidate-used.
    Candidate remoteUsedCandidate;
    // The destination to name at the peer's proxies, as the peer announced it.
    QString peerDstAddr;
    // The destination for direct streams in both directions: registered on own servers, and named
    // when dialling the peer's candidates that are not proxies.
    QString dstAddr;
    QString sid;
    QTimer connectTimer;
    QTimer negotiationTimer;
    // Bounds the wait for proxies before the offer or answer goes out.
    QTimer gatheringTimer;
    // Set for each candidate actually dialled; candidates refused beforehand do not count for the
    // pacing.
    QElapsedTimer lastConnectStart;
    quint64 blockSize = Transport::defaultBlockSize;
    // The scope owns it as well: it may be gone first.
    QPointer<TcpPortDiscoverer> discoverer;
    Connection::Ptr connection;

    Session *session() const { return q->pad()->session(); }
    Pad *s5bPad() const { return static_cast<Pad *>(q->pad().data()); }
    Client *client() const { return manager ? manager->client() : nullptr; }
    Jid ownJid() const
    {
        Client *c = client();
        return c ? c->jid() : session()->me();
    }
    bool isOwn() const { return q->creator() == session()->role(); }

    void addAction(PendingAction action) { pendingActions |= action; }

    // ---- local gathering

    QString newCid() const
    {
        // Four hex digits, drawn again while either side already uses them: the peer's cids are
        // avoided too, so a cid names one candidate in the whole negotiation.
        QString cid;
        do {
            cid = QStringLiteral("%1").arg(QRandomGenerator::global()->generate() & 0xffff, 4, 16, QLatin1Char('0'));
        } while (localCandidates.contains(cid) || remoteCandidates.contains(cid));
        return cid;
    }

    bool duplicatesRemoteCandidate(const Candidate &c) const
    {
        for (const Candidate &r : remoteCandidates) {
            // Hosts are compared as text, so two spellings of one address count as different.
            if (r.host() == c.host() && r.port() == c.port())
                return true;
        }
        return false;
    }

    void dropDiscoverer()
    {
        // The pointer is null if the scope has already deleted the discoverer, and deleting null
        // does nothing.
        delete discoverer.data();
        discoverer = nullptr;
    }

    void startDiscovery()
    {
        gatheringTimer.start(manager ? manager->gatheringTimeoutMs() : 3000);
        if (TcpPortScope *scope = s5bPad()->discoScope()) {
            discoverer = scope->disco();
            // Connected before the search is narrowed, so that no announcement is missed.
            QObject::connect(
                discoverer.data(), &TcpPortDiscoverer::portAvailable, q, [this]() { onLocalServersAvailable(); });
            discoverer->restrictTypes(TcpPortServer::Direct);
            if (discoverer->isExhausted())
                dropDiscoverer();
            // After the discoverer's own start: one that found nothing says nothing.
            QTimer::singleShot(0, q, [this]() { gatheringProgressed(); });
        }
        // Marks the proxy search as running before the event loop gets to the zero timer above, so
        // that check cannot end the gathering too early.
        startProxyDiscovery();
    }

    void onLocalServersAvailable()
    {
        // Candidates go in the offer or answer only; a server found later stays unused.
        if (!discoverer || offerSent)
            return;
        const QList<TcpPortServerPtr> servers = discoverer->takeServers();
        for (const TcpPortServerPtr &server : servers) {
            auto *s5b = qobject_cast<S5BServer *>(server.data());
            if (!s5b)
                continue;
            // Registered before the peer can learn of the candidate, so its connection finds the
            // key already known.
            s5b->registerKey(dstAddr);
            Candidate c(q, server, newCid(), 0);
            if (!c)
                continue;
            c.setRegisteredKey(dstAddr);
            // The peer already offers this same address. Dropping the only copy of the candidate
            // also takes its key off the server again.
            if (duplicatesRemoteCandidate(c))
                continue;
            const QString cid = c.cid();
            // The handler remembers the cid and not the candidate: a captured copy would keep the
            // record and its registered key alive for as long as the connection exists. Once the
            // maps are cleared, the cid finds nothing and the client is not taken.
            QObject::connect(
                s5b, &S5BServer::incomingConnection, q, [this, cid, s5b](SocksClient *client, const QString &key) {
                    onIncomingSocksConnection(cid, s5b, client, key);
                });
            localCandidates.insert(cid, c);
            qCDebug(lcJingleS5b, "new local candidate: %s", qPrintable(c.toString()));
            addAction(NewCandidate);
        }
        gatheringProgressed();
    }

    void startProxyDiscovery()
    {
        const Jid serverProxy = manager ? manager->serverProxy() : Jid();
        if (serverProxy.isValid() && !serverProxy.isEmpty()) {
            Candidate c(q, serverProxy, newCid(), proxyPriority);
            if (!duplicatesRemoteCandidate(c)) {
                qCDebug(lcJingleS5b, "new local candidate: %s", qPrintable(c.toString()));
                localCandidates.insert(c.cid(), c);
                queryProxyInfo(serverProxy, c.cid());
            }
        }
        proxyDiscoInProgress = true;
        // Separate from proxyDiscoInProgress, because the user's proxy is asked directly and may
        // answer before the search for other proxies has returned.
        serviceSearchPending = true;
        Client *c = client();
        if (!c || !c->serverInfoManager()) {
            // Queued rather than called, so that prepare() has returned before gathering can end,
            // as it would with a real query.
            QTimer::singleShot(0, q, [this]() { onProxyServicesFound({}); });
            return;
        }
        ServiceInfoQuery *query = c->serverInfoManager()->queryServiceInfo(QStringLiteral("proxy"),
            QStringLiteral("bytestreams"), { { QStringLiteral("http://jabber.org/protocol/bytestreams") } },
            QRegularExpression(QStringLiteral("proxy.*|socks.*|stream.*|s5b.*")), ServiceInfoQuery::QueryUnhintedToo);
        QObject::connect(query, &ServiceInfoQuery::finished, q,
            [this](const QList<DiscoItem> &items) { onProxyServicesFound(items); });
    }

    void onProxyServicesFound(const QList<DiscoItem> &items)
    {
        // Gathering has ended, or a better candidate has made proxies pointless; late results must
        // not add candidates.
        if (!proxyDiscoInProgress)
            return;
        serviceSearchPending = false;
        const Jid serverProxy = manager ? manager->serverProxy() : Jid();
        const bool hasUserProxy = serverProxy.isValid() && !serverProxy.isEmpty();
        bool userProxySeen = !hasUserProxy;
        for (const DiscoItem &item : items) {
            // The user's proxy got its candidate when the search began, so finding it among the
            // server's services must not add it again.
            if (!userProxySeen && item.jid() == serverProxy) {
                userProxySeen = true;
                continue;
            }
            Candidate c(q, item.jid(), newCid(), proxyPriority);
            localCandidates.insert(c.cid(), c);
            qCDebug(lcJingleS5b, "new local candidate: %s", qPrintable(c.toString()));
            queryProxyInfo(item.jid(), c.cid());
        }
        if (!userProxySeen) {
            Candidate c(q, serverProxy, newCid(), proxyPriority + 1);
            localCandidates.insert(c.cid(), c);
            qCDebug(lcJingleS5b, "new local candidate: %s", qPrintable(c.toString()));
            queryProxyInfo(serverProxy, c.cid());
        } else if (proxyQueriesInFlight == 0) {
            // No answer is outstanding, so no onProxyInfo() will come to end the search; it has to
            // end here.
            proxyDiscoInProgress = false;
            gatheringProgressed();
            checkAndFinishNegotiation();
        }
    }

    void queryProxyInfo(const Jid &proxy, const QString &cid)
    {
        Client *c = client();
        if (!c)
            return;
        ++proxyQueriesInFlight;
        auto *task = new JT_S5B(c->rootTask());
        QObject::connect(task, &Task::finished, q, [this, cid, task]() { onProxyInfo(cid, task); });
        task->requestProxyInfo(proxy);
        task->go(true);
    }

    void onProxyInfo(const QString &cid, JT_S5B *task)
    {
        // After a timeout, or once a better type has won, answers are ignored. The counter no
        // longer matters then, as nothing waits for it.
        if (!proxyDiscoInProgress)
            return;
        bool madeNew = false;
        Candidate c = localCandidates.value(cid);
        // Still Probing means nobody has given the candidate up; a discarded one must not come
        // back to life through a late answer.
        if (c && c.state() == CandidateState::Probing) {
            const StreamHost host = task->proxyInfo();
            // The port is checked before it is narrowed to 16 bits: 65536 would otherwise turn
            // into 0.
            if (task->success() && !host.host().isEmpty() && host.port() > 0 && host.port() <= 0xffff) {
                c.setHost(host.host());
                c.setPort(quint16(host.port()));
                c.setState(CandidateState::New);
                addAction(NewCandidate);
                madeNew = true;
            } else {
                c.setState(CandidateState::Discarded);
            }
        }
        // Gathering ends with the last answer, and not before the search itself has: the
        // user's proxy may well answer first.
        if (--proxyQueriesInFlight <= 0) {
            proxyQueriesInFlight = 0;
            if (!serviceSearchPending)
                proxyDiscoInProgress = false;
        }
        gatheringProgressed();
        // A candidate that has just become New must go out first; the acknowledgement of the offer
        // then runs the check.
        if (!madeNew && proxyQueriesInFlight == 0)
            checkAndFinishNegotiation();
    }

    // Local servers are known and every proxy answered or was given up.
    bool gatheringDone() const
    {
        if (proxyDiscoInProgress || (discoverer && !discoverer->isExhausted()))
            return false;
        // A proxy without an address yet holds the offer back; onGatheringTimeout() keeps that
        // from lasting.
        for (const Candidate &c : localCandidates) {
            if (c.state() == CandidateState::Probing)
                return false;
        }
        return true;
    }

    // The offer or answer goes out once every own candidate is known.
    void gatheringProgressed()
    {
        // Only the first offer or answer depends on gathering. Emitting updated() makes the owner
        // ask again, and hasUpdates() then says yes.
        if (offerSent || q->state() != State::Prepared || !gatheringDone())
            return;
        gatheringTimer.stop();
        emit q->updated();
    }

    // Nothing joins the candidates after this: proxies still silent are given up.
    void endGathering()
    {
        gatheringTimer.stop();
        proxyDiscoInProgress = false;
        serviceSearchPending = false;
        // The loop variable is a copy, but copies share their record, so the new state is also
        // seen through the map. The other loops here that change states rely on the same.
        for (Candidate c : std::as_const(localCandidates)) {
            if (c.state() == CandidateState::Probing) {
                qCDebug(lcJingleS5b, "giving up local candidate: %s", qPrintable(c.toString()));
                c.setState(CandidateState::Discarded);
            }
        }
        dropDiscoverer();
    }

    void onGatheringTimeout()
    {
        if (offerSent)
            return;
        qCDebug(lcJingleS5b, "candidate gathering took too long; offering what is known");
        endGathering();
        // With the silent proxies discarded, gatheringDone() now holds and the offer is announced
        // with whatever is known, possibly no candidate at all.
        gatheringProgressed();
    }

    void limitLocalDiscovery(int preference)
    {
        // The preference is the high half of a priority. With a direct candidate at 8257536 it is
        // 126, above the 10 of a proxy, so further proxies could not win. With a proxy itself at
        // 10 the search goes on.
        if (proxyDiscoInProgress && preference > Candidate::typePreference(CandidateType::Proxy))
            proxyDiscoInProgress = false;
        if (!discoverer)
            return;
        int mask = TcpPortServer::Direct;
        if (preference >= Candidate::typePreference(CandidateType::Tunnel))
            mask |= TcpPortServer::Tunnel;
        if (preference >= Candidate::typePreference(CandidateType::Assisted))
            mask |= TcpPortServer::Assisted;
        discoverer->restrictTypes(mask);
        if (discoverer->isExhausted())
            dropDiscoverer();
    }

    // ---- dialling and accepting

    void tryConnectToRemoteCandidate()
    {
        // Candidates from an offer are kept as New until the transport is accepted; start() then
        // calls this again.
        if (q->state() < State::Accepted)
            return;
        qCDebug(lcJingleS5b, "tryConnectToRemoteCandidate()");
        // The untried candidates of the highest priority, dialled together. Lower ones stay New
        // and wait for a later round.
        QList<Candidate> batch;
        quint32 batchPriority = 0;
        bool probing = false;
        quint32 probingPriority = 0;
        for (const Candidate &c : std::as_const(remoteCandidates)) {
            if (c.state() == CandidateState::New) {
                if (batch.isEmpty() || c.priority() > batchPriority) {
                    batch = { c };
                    batchPriority = c.priority();
                } else if (c.priority() == batchPriority) {
                    batch.append(c);
                }
            } else if (c.state() == CandidateState::Probing) {
                probingPriority = probing ? qMax(probingPriority, c.priority()) : c.priority();
                probing = true;
            }
        }
        if (batch.isEmpty()) {
            qCDebug(lcJingleS5b, "  tryConnectToRemoteCandidate() no maxNew candidates");
            return;
        }
        // Only a batch worse than a running attempt is held back. One that is as good or better
        // starts at once.
        if (probing && batchPriority < probingPriority) {
            if (connectTimer.isActive()) {
                qCDebug(lcJingleS5b, "  tryConnectToRemoteCandidate() timer is already active. let's wait");
                return;
            }
            // With the last dial 50 ms ago, the timer runs for the remaining 150 ms. If nothing
            // has been dialled yet, the full interval counts as passed.
            const qint64 passed = lastConnectStart.isValid() ? lastConnectStart.elapsed() : connectPacingMs;
            if (passed < connectPacingMs) {
                connectTimer.start(int(connectPacingMs - passed));
                qCDebug(lcJingleS5b, "  tryConnectToRemoteCandidate() too early. timer started. let's wait");
                return;
            }
        }
        // Drives the next round. It runs even if the whole batch is refused below, so lower
        // candidates still get their turn.
        connectTimer.start(connectPacingMs);
        const bool loopbackAllowed = manager && manager->isLoopbackAllowed();
        for (Candidate c : std::as_const(batch)) {
            if (!isDiallable(c.host(), loopbackAllowed) || c.port() == 0) {
                qCDebug(lcJingleS5b, "not dialling %s: not an address to dial", qPrintable(c.toString()));
                c.setState(CandidateState::Discarded);
                continue;
            }
            // Bounds the connections a peer can cause by listing many candidates. The rest are
            // discarded, not left New, since an untried candidate would keep the negotiation
            // waiting.
            if (connectAttempts >= Transport::maxConnectAttempts) {
                qCDebug(lcJingleS5b, "not dialling %s: too many attempts", qPrintable(c.toString()));
                c.setState(CandidateState::Discarded);
                continue;
            }
            ++connectAttempts;
            lastConnectStart.restart();
            c.setState(CandidateState::Probing);
            // At the peer's proxy both parties must name the same destination, the one the peer
            // announced. At its own servers the transport's common key is used.
            const QString key = c.type() == CandidateType::Proxy ? peerDstAddr : dstAddr;
            c.connectSocks(key, CandidateState::Pending, q, [this, c](bool success) { onConnectResult(c, success); });
        }
        // Candidates refused above may have been the last ones to wait for.
        QTimer::singleShot(0, q, [this]() { checkAndFinishNegotiation(); });
    }

    void onConnectResult(const Candidate &connected, bool success)
    {
        if (success) {
            bool betterLeft = false;
            for (Candidate c : std::as_const(remoteCandidates)) {
                if (c.state() != CandidateState::New)
                    continue;
                // Candidates no better than the connected one are not worth dialling any more.
                // With a stream at 8257536, a New candidate at 7864320 is discarded, while one at
                // a higher priority stays to be tried.
                if (c.priority() <= connected.priority())
                    c.setState(CandidateState::Discarded);
                else
                    betterLeft = true;
            }
            if (!betterLeft)
                pendingActions &= ~quint16(NewCandidate);
            limitLocalDiscovery(int(connected.priority() >> 16));
            // connectSocks() has already set the connected candidate to Pending, so its priority
            // counts towards the floor.
            raisePriorityFloor();
        }
        checkAndFinishNegotiation();
    }

    void onIncomingSocksConnection(const QString &cid, S5BServer *server, SocksClient *client, const QString &key)
    {
        Candidate c = localCandidates.value(cid);
        const bool hasClient = connection->socksClient() != nullptr;
        // Unacked is enough: the peer may connect as soon as it has read the offer, before its
        // acknowledgement arrives here. The key must be this transport's own, because a server can
        // announce streams meant for others.
        if (!hasClient && c && key == dstAddr
            && (c.state() == CandidateState::Pending || c.state() == CandidateState::Unacked)) {
            qCDebug(lcJingleS5b, "incoming connection on %s candidate with socks client %p", qPrintable(cid),
                static_cast<void *>(client));
            c.adoptIncomingClient(client);
            // One stream is enough for this candidate, so this server's later connections are no
            // longer listened to.
            QObject::disconnect(server, nullptr, q, nullptr);
            // Granted only after the candidate has taken the client, so the client has an owner
            // when the peer may proceed.
            client->grantConnect();
            return;
        }
        // The server refuses what nobody granted: other streams may share this server.
        qCDebug(lcJingleS5b, "Reject incoming socks5 connection with key %s (%s)", qPrintable(key),
            hasClient ? "already has connection" : "key mismatch");
    }

    // ---- outgoing

    OutgoingTransportInfoUpdate wrapUpdate(
        const QDomElement &element, bool initial, bool ackRequired, std::function<void(bool)> inner)
    {
        // Holds the negotiation until the callback below runs.
        waitingAck = true;
        if (initial)
            setStateSilently(State::Sent);
        QPointer<Transport> self(q);
        return { element, [self, initial, ackRequired, inner](Task *task) {
                    // The reply can come after the transport is gone. The inner callbacks rely on
                    // this check, which lets them use a plain Private pointer.
                    if (!self)
                        return;
                    Private *d = self->d.get();
                    d->waitingAck = false;
                    const bool ok = task && task->success();
                    // For the later steps a refusal leaves the two sides with different views, so
                    // the transport ends. The first offer passes false and handles a refusal
                    // itself.
                    if (ackRequired && !ok) {
                        d->localCandidates.clear();
                        d->remoteCandidates.clear();
                        self->onFinish(Reason::FailedTransport, QStringLiteral("iq error"));
                        return;
                    }
                    if (!inner)
                        return;
                    // An acknowledged offer waits for the peer's answer as Pending; an
                    // acknowledged answer completes the exchange as Accepted. This comes before
                    // inner(), whose checks look at the state.
                    if (initial && ok)
                        d->setStateSilently(d->isOwn() ? State::Pending : State::Accepted);
                    inner(ok);
                } };
    }

    // The negotiation moves through some states without telling anyone.
    void setStateSilently(State state)
    {
        const QSignalBlocker blocker(q);
        q->setState(state);
    }

    bool isInitialOffer() const { return q->state() == State::Prepared && !offerSent && gatheringDone(); }

    // ---- the peer's elements

    bool handleCandidates(const QDomElement &transportEl, std::optional<Stanza::Error> *error)
    {
        QDomElement e = transportEl.firstChildElement(QStringLiteral("candidate"));
        // False means the element is not here and the next handler may look; true with an error
        // set means it was here but not acceptable.
        if (e.isNull())
            return false;
        for (; !e.isNull(); e = e.nextSiblingElement(QStringLiteral("candidate"))) {
            Candidate c(q, e);
            if (!c) {
                *error = Stanza::Error(Stanza::Error::Cancel, Stanza::Error::BadRequest);
                return true;
            }
            qCDebug(lcJingleS5b, "new remote candidate: %s", qPrintable(c.toString()));
            // The first candidate with a cid is kept, so a repeated cid cannot replace one that is
            // already being tried.
            if (!remoteCandidates.contains(c.cid()))
                remoteCandidates.insert(c.cid(), c);
        }
        // New candidates are a new chance, so an earlier conclusion that none of the peer's can be
        // used is withdrawn.
        pendingActions &= ~quint16(CandidateError);
        ownCandidateError = false;
        // Queued, because update() may still move the state to Accepted after this handler, and
        // dialling needs that state.
        QTimer::singleShot(0, q, [this]() { tryConnectToRemoteCandidate(); });
        return true;
    }

    bool handleCandidateUsed(const QDomElement &transportEl, std::optional<Stanza::Error> *error)
    {
        const QDomElement e = transportEl.firstChildElement(QStringLiteral("candidate-used"));
        if (e.isNull())
            return false;
        const QString cid = e.attribute(QStringLiteral("cid"));
        Candidate c = localCandidates.value(cid);
        if (!c) {
            if (!discardedLocalCids.contains(cid))
                *error = Stanza::Error(Stanza::Error::Cancel, Stanza::Error::ItemNotFound,
                    QStringLiteral("failed to find incoming candidate-used candidate %1").arg(cid));
            return true;
        }
        if (c.state() == CandidateState::Pending) {
            // To use a candidate that is not a proxy, the peer must already have connected to it,
            // and that stream is kept in the candidate. For a proxy there is no stream yet: this
            // side connects once both sides have finished.
            if (c.type() != CandidateType::Proxy && !c.socksClient()) {
                *error = Stanza::Error(Stanza::Error::Cancel, Stanza::Error::NotAcceptable,
                    QStringLiteral("incoming candidate-used refers a candidate w/o active socks connection: %1")
                        .arg(c.toString()));
                return true;
            }
            c.setState(CandidateState::Accepted);
            localUsedCandidate = c;
            raisePriorityFloor();
            QTimer::singleShot(0, q, [this]() { checkAndFinishNegotiation(); });
        } else {
            // The candidate was ruled out in the meantime, for example by a higher priority floor.
            // The peer's choice then counts as no choice.
            localUsedCandidate = Candidate();
            peerCandidateError = true;
        }
        return true;
    }

    bool handleCandidateError(const QDomElement &transportEl)
    {
        if (transportEl.firstChildElement(QStringLiteral("candidate-error")).isNull())
            return false;
        peerCandidateError = true;
        // Pending ones are those the peer knew and could have chosen; it has now said that it will
        // use none.
        for (Candidate c : std::as_const(localCandidates)) {
            if (c.state() == CandidateState::Pending)
                c.setState(CandidateState::Discarded);
        }
        qCDebug(lcJingleS5b, "recv candidate-error: all local pending candidates were discarded");
        QTimer::singleShot(0, q, [this]() { checkAndFinishNegotiation(); });
        return true;
    }

    bool handleActivated(const QDomElement &transportEl, std::optional<Stanza::Error> *error)
    {
        const QDomElement e = transportEl.firstChildElement(QStringLiteral("activated"));
        if (e.isNull())
            return false;
        const QString cid = e.attribute(QStringLiteral("cid"));
        if (cid.isEmpty()) {
            *error = Stanza::Error(Stanza::Error::Cancel, Stanza::Error::ItemNotFound,
                QStringLiteral("failed to find incoming activated candidate"));
            return true;
        }
        Candidate c = remoteUsedCandidate;
        // Only the peer can activate its own proxy. Until it says so, the stream to that proxy
        // leads nowhere, so this is where a chosen remote proxy becomes usable.
        if (c && c.cid() == cid && c.type() == CandidateType::Proxy && c.state() == CandidateState::Accepted) {
            c.setState(CandidateState::Active);
            useCandidateConnection(c);
        } else {
            qCDebug(lcJingleS5b, "Received <activated> on a candidate in an inappropriate state. Ignored.");
        }
        return true;
    }

    bool handleProxyError(const QDomElement &transportEl, std::optional<Stanza::Error> *error)
    {
        const QDomElement e = transportEl.firstChildElement(QStringLiteral("proxy-error"));
        if (e.isNull())
            return false;
        Candidate c = localCandidates.value(e.attribute(QStringLiteral("cid")));
        if (!c) {
            *error = Stanza::Error(Stanza::Error::Cancel, Stanza::Error::ItemNotFound,
                QStringLiteral("failed to find incoming proxy-error candidate"));
            return true;
        }
        if (c != localUsedCandidate || c.state() != CandidateState::Accepted) {
            qCDebug(lcJingleS5b, "Received <proxy-error> on a candidate in an inappropriate state. Ignored.");
            return true;
        }
        for (Candidate l : std::as_const(localCandidates))
            l.setState(CandidateState::Discarded);
        for (Candidate r : std::as_const(remoteCandidates))
            r.setState(CandidateState::Discarded);
        proxyDiscoInProgress = false;
        dropDiscoverer();
        QTimer::singleShot(0, q,
            [this]() { q->onFinish(Reason::ConnectivityError, QStringLiteral("got proxy error from the peer")); });
        return true;
    }

    // ---- completion

    bool hasUnacknowledgedLocalCandidates() const
    {
        if (proxyDiscoInProgress || (discoverer && !discoverer->isExhausted())) {
            qCDebug(lcJingleS5b, "still has: either s5b proxy or host candidates disco in progress");
            return true;
        }
        // Candidates in these states may still be chosen by the peer, so ending now would ignore
        // its answer. Pending and later states do not block here.
        for (const Candidate &c : localCandidates) {
            const CandidateState s = c.state();
            if (s == CandidateState::New || s == CandidateState::Probing || s == CandidateState::Unacked) {
                qCDebug(lcJingleS5b, "still has: a local candidate cid=%s in %s state", qPrintable(c.cid()),
                    qPrintable(Candidate::stateName(s)));
                return true;
            }
        }
        return false;
    }

    // Called after each event that could complete the negotiation, and harmless when nothing has
    // changed. It does nothing outside the Connecting state.
    void checkAndFinishNegotiation()
    {
        if (q->state() != State::Connecting) {
            qCDebug(lcJingleS5b, "checkAndFinishNegotiation not finished: q->_state != State::Connecting");
            return;
        }
        // Waits for a reply, an unsent action or an open candidate: each of them can still change
        // the result.
        if (waitingAck || pendingActions || hasUnacknowledgedLocalCandidates()) {
            qCDebug(lcJingleS5b,
                "checkAndFinishNegotiation not finished: waitingAck=%d || pendingActions=%x || "
                "hasUnacknowledgedLocalCandidates()=%d",
                int(waitingAck), pendingActions, int(hasUnacknowledgedLocalCandidates()));
            return;
        }
        // A side is finished once it has named a candidate of the other or reported that it can
        // use none. Local here means this side's choice among the peer's candidates, remote the
        // peer's choice among ours.
        const bool localFinished = ownCandidateError || remoteUsedCandidate;
        const bool remoteFinished = peerCandidateError || localUsedCandidate;
        if (localFinished && remoteFinished) {
            onBothSidesFinished();
            return;
        }
        qCDebug(lcJingleS5b, "checkAndFinishNegotiation: local=%s remote=%s",
            localFinished ? "finished" : "in-progress", remoteFinished ? "finished" : "in-progress");
        if (!localFinished)
            sendCandidateUsedOrError();
    }

    void sendCandidateUsedOrError()
    {
        qCDebug(lcJingleS5b, "checkAndFinishNegotiation not finished: trying to send candidate-used/error if any");
        QString dump;
        for (const Candidate &c : std::as_const(remoteCandidates))
            dump += QStringLiteral("\n%1").arg(c.toString());
        qCDebug(lcJingleS5b).noquote() << "Candidates dump:" << dump;
        bool pending = false;
        bool untried = false;
        // Any connected candidate is reported as used. Otherwise one that is not discarded means
        // an attempt is still open and nothing is sent. If the peer offered none, both flags stay
        // false and an error goes out.
        for (const Candidate &c : std::as_const(remoteCandidates)) {
            pending |= c.state() == CandidateState::Pending;
            untried |= c.state() != CandidateState::Discarded;
        }
        if (pending) {
            addAction(CandidateUsed);
            qCDebug(lcJingleS5b, "sendCandidateUsedOrError: sending used");
            emit q->updated();
        } else if (untried) {
            qCDebug(lcJingleS5b, "checkAndFinishNegotiation not finished: there are more remote candidates to try");
        } else {
            addAction(CandidateError);
            qCDebug(lcJingleS5b, "sendCandidateUsedOrError: sending error");
            emit q->updated();
        }
    }

    // Discards every candidate worse than the best one already connected or chosen, on both sides,
    // and then makes sure at most one chosen candidate is left. With a peer's direct candidate
    // connected at 8257536, an own proxy at 655360 is dropped.
    void raisePriorityFloor()
    {
        quint32 floor = 0;
        if (localUsedCandidate && localUsedCandidate.state() != CandidateState::Discarded)
            floor = localUsedCandidate.priority();
        for (const Candidate &c : std::as_const(remoteCandidates)) {
            const CandidateState s = c.state();
            // Relies on the order of CandidateState: Pending, Unacked, Accepted, Activating and
            // Active all stand for a working connection, and Discarded, which comes last, is
            // excluded by name.
            if (s != CandidateState::Discarded && s >= CandidateState::Pending)
                floor = qMax(floor, c.priority());
        }
        for (Candidate c : std::as_const(localCandidates)) {
            if (c.priority() < floor && c.state() != CandidateState::Discarded)
                c.setState(CandidateState::Discarded);
        }
        for (Candidate c : std::as_const(remoteCandidates)) {
            if (c.priority() < floor && c.state() != CandidateState::Discarded)
                c.setState(CandidateState::Discarded);
        }
        limitLocalDiscovery(int(floor >> 16));
        // A choice that fell below the floor is forgotten, so onBothSidesFinished() cannot select
        // it.
        if (localUsedCandidate && localUsedCandidate.state() == CandidateState::Discarded)
            localUsedCandidate = Candidate();
        if (remoteUsedCandidate && remoteUsedCandidate.state() == CandidateState::Discarded)
            remoteUsedCandidate = Candidate();
        // Lower choices are gone by now, so both that remain have the same priority. Each side
        // keeps the one the initiator chose: the initiator drops its own candidate, the responder
        // the peer's. The error flag then marks the dropped choice as finished.
        if (localUsedCandidate && remoteUsedCandidate) {
            if (session()->role() == Origin::Initiator) {
                localUsedCandidate.setState(CandidateState::Discarded);
                localUsedCandidate = Candidate();
                peerCandidateError = true;
            } else {
                remoteUsedCandidate.setState(CandidateState::Discarded);
                remoteUsedCandidate = Candidate();
                ownCandidateError = true;
            }
        }
        bool anyNew = false;
        for (const Candidate &c : std::as_const(remoteCandidates))
            anyNew |= c.state() == CandidateState::New;
        if (!anyNew)
            pendingActions &= ~quint16(NewCandidate);
        // Restarts the deadline, so each step forward gets the full waiting time again.
        negotiationTimer.start();
    }

    void onBothSidesFinished()
    {
        // With one choice, that one is taken; with two, the higher priority. On a tie the
        // initiator's choice wins, which is remoteUsedCandidate for the initiator and
        // localUsedCandidate for the responder, so both ends arrive at the same candidate.
        Candidate selected;
        if (!localUsedCandidate) {
            selected = remoteUsedCandidate;
        } else if (!remoteUsedCandidate) {
            selected = localUsedCandidate;
        } else if (localUsedCandidate.priority() != remoteUsedCandidate.priority()) {
            selected = localUsedCandidate.priority() > remoteUsedCandidate.priority() ? localUsedCandidate
                                                                                      : remoteUsedCandidate;
        } else if (session()->role() == Origin::Initiator) {
            qCDebug(lcJingleS5b,
                "Both sides have candidate-used with same priority. Our (initiator) selection is preferred");
            selected = remoteUsedCandidate;
        } else {
            qCDebug(lcJingleS5b,
                "Both sides have candidate-used with same priority. Remote (initiator) selection is preferred");
            selected = localUsedCandidate;
        }
        if ((ownCandidateError && peerCandidateError) || !selected) {
            q->onFinish(Reason::ConnectivityError, QStringLiteral("both sides reported candidate error"));
            return;
        }
        if (selected.state() != CandidateState::Active) {
            // A candidate that is not a proxy already has its stream. An own proxy must first be
            // connected to and activated from here; a proxy of the peer stays as it is until the
            // peer sends activated.
            if (selected.type() != CandidateType::Proxy) {
                selected.setState(CandidateState::Active);
            } else if (selected == localUsedCandidate) {
                // A check that comes in while the proxy is being connected must not start a second
                // connection to it.
                if (selected.state() == CandidateState::Activating) {
                    qCDebug(lcJingleS5b, "The proxy cid=%s is still activating", qPrintable(selected.cid()));
                    return;
                }
                // Made from the same parts as the dstaddr sent with the offer, which the peer
                // names at this proxy. With different keys the proxy could not join the two
                // streams.
                const QString key = makeDstAddr(sid, ownJid(), session()->peer());
                qCDebug(lcJingleS5b, "Connect to proxy offered by local side (cid=%s) and activate it",
                    qPrintable(selected.cid()));
                // Set before dialling and kept on success, because a connected proxy still needs
                // its activation before it can carry data.
                selected.setState(CandidateState::Activating);
                selected.connectSocks(
                    key, CandidateState::Activating, q, [this](bool success) { onProxyConnected(success); });
            }
        }
        if (selected.state() == CandidateState::Active)
            useCandidateConnection(selected);
        else
            qCDebug(lcJingleS5b, "checkAndFinishNegotiation not finished: preferred is not Active");
    }

    void onProxyConnected(bool success)
    {
        Client *c = client();
        if (!success || !c || !localUsedCandidate) {
            addAction(ProxyError);
            emit q->updated();
            return;
        }
        auto *task = new JT_S5B(c->rootTask());
        QObject::connect(task, &Task::finished, q, [this, task]() { onProxyActivated(task); });
        // The peer has connected to the proxy already, as it named it as used; with this side
        // connected too, the proxy can be asked to join both.
        task->requestActivation(localUsedCandidate.jid(), sid, session()->peer());
        task->go(true);
    }

    void onProxyActivated(Task *task)
    {
        if (!localUsedCandidate)
            return;
        if (localUsedCandidate.state() != CandidateState::Activating) {
            qCDebug(lcJingleS5b,
                "Proxy candidate cid=%s changed its state while we were activating it; ignored"
                "the result",
                qPrintable(localUsedCandidate.cid()));
            return;
        }
        if (task->success()) {
            addAction(Activated);
            // Active before updated() is emitted and before the stream is taken, so whoever reacts
            // to the signal sees the final state. The peer learns of it through the activated
            // element.
            localUsedCandidate.setState(CandidateState::Active);
            emit q->updated();
            useCandidateConnection(localUsedCandidate);
        } else {
            addAction(ProxyError);
            emit q->updated();
        }
    }

    void useCandidateConnection(Candidate c)
    {
        qCDebug(lcJingleS5b, "taking socks client %p from %s candidate", static_cast<void *>(c.socksClient()),
            qPrintable(c.cid()));
        // Moves the stream's ownership from the candidate to the connection, so clearing the maps
        // below does not close it.
        connection->attachSocksClient(c.takeSocksClient());
        connectTimer.stop();
        negotiationTimer.stop();
        proxyDiscoInProgress = false;
        for (Candidate r : std::as_const(remoteCandidates)) {
            // Attempts still running have lost; deleting their clients ends them without a
            // callback.
            if (r != c && r.state() == CandidateState::Probing)
                r.deleteSocksClient();
        }
        // Deferred until the callers have returned, as they may still be working with these
        // candidates. Clearing the maps releases the records, which frees leftover clients and
        // unregisters keys, except for those still held by the two chosen candidates.
        QTimer::singleShot(0, q, [this]() {
            for (const Candidate &l : std::as_const(localCandidates)) {
                if (l.state() == CandidateState::Discarded)
                    discardedLocalCids.append(l.cid());
            }
            localCandidates.clear();
            remoteCandidates.clear();
            q->setState(State::Active);
        });
    }

    // Gives up what is still open but keeps what is connected or chosen. The check then either
    // reports a Pending candidate as used or, with none left, sends candidate-error. Attempts
    // still running find their candidate Discarded and stay silent.
    void onNegotiationTimeout()
    {
        proxyDiscoInProgress = false;
        for (Candidate c : std::as_const(remoteCandidates)) {
            if (c.state() == CandidateState::New || c.state() == CandidateState::Probing)
                c.setState(CandidateState::Discarded);
        }
        for (Candidate c : std::as_const(localCandidates)) {
            if (c.state() == CandidateState::New || c.state() == CandidateState::Probing)
                c.setState(CandidateState::Discarded);
        }
        checkAndFinishNegotiation();
    }
};

Transport::Transport(const TransportManagerPad::Ptr &pad, Origin creator)
    : XMPP::Jingle::Transport(pad, creator)
    , d(new Private)
{
    d->q = this;
    d->manager = qobject_cast<Manager *>(pad->manager());
    d->connection = Connection::Ptr::create();
    d->connectTimer.setSingleShot(true);
    d->negotiationTimer.setSingleShot(true);
    // Read once here; raisePriorityFloor() later restarts the timer with this same interval.
    d->negotiationTimer.setInterval(d->manager ? d->manager->negotiationTimeoutMs() : 5000);
    connect(&d->connectTimer, &QTimer::timeout, this, [this]() { d->tryConnectToRemoteCandidate(); });
    connect(&d->negotiationTimer, &QTimer::timeout, this, [this]() { d->onNegotiationTimeout(); });
    d->gatheringTimer.setSingleShot(true);
    connect(&d->gatheringTimer, &QTimer::timeout, this, [this]() { d->onGatheringTimeout(); });
    if (d->manager)
        connect(d->manager, &Manager::abortAllRequested, this, [this]() { onFinish(Reason::Cancel); });
}

Transport::~Transport()
{
    // The clients' handlers call into this transport, so the clients go before it does.
    for (Candidate c : std::as_const(d->remoteCandidates))
        c.deleteSocksClient();
    d->dropDiscoverer();
}

void Transport::prepare()
{
    qCDebug(lcJingleS5b, "Prepare local offer");
    // Set first, because gatheringProgressed() only announces an offer in this state.
    setState(State::Prepared);
    // The creator makes the sid; the other side has already taken it from the peer's element in
    // update().
    if (d->isOwn() && d->manager)
        d->sid = d->manager->newSid(d->session()->peer());
    if (d->manager)
        d->manager->reserveSid(d->session()->peer(), d->sid);
    // Always in the order initiator, responder, so both ends compute the same key. The sid must be
    // known by now, and discovery needs the result to register it on the servers.
    d->dstAddr = makeDstAddr(d->sid, d->session()->initiator(), d->session()->responder());
    d->startDiscovery();
    if (!d->isOwn()) {
        d->connection->setIncoming(true);
        // For a transport the peer created, the application must agree to take the connection; if
        // it does not, there is no other one to offer.
        if (!notifyIncomingConnection(d->connection)) {
            onFinish(Reason::IncompatibleParameters,
                QStringLiteral("Application didn't accept the only incoming connection"));
            return;
        }
    }
    emit updated();
}

void Transport::start()
{
    qCDebug(lcJingleS5b, "Starting connecting");
    // Connecting comes first: dialling needs at least Accepted, and the check below works in no
    // other state.
    setState(State::Connecting);
    // The deadline runs from here too: a proxy search that never answers must not hold
    // the negotiation for ever.
    d->negotiationTimer.start();
    d->tryConnectToRemoteCandidate();
    d->checkAndFinishNegotiation();
}

bool Transport::update(const QDomElement &transportEl)
{
    const QString blockText = transportEl.attribute(QStringLiteral("block-size"));
    if (!blockText.isEmpty()) {
        bool ok = false;
        const quint64 size = blockText.toULongLong(&ok);
        // The size can only go down: from 8192, a peer's 4096 is taken, while 16384, 0 or text
        // that is no number changes nothing.
        if (ok && size && size <= d->blockSize)
            d->blockSize = size;
    }
    bool firstPeerUpdate = false;
    if (state() == State::Created && isRemote()) {
        // The first element for a transport the peer created; its sid becomes the sid of both
        // sides.
        if (d->sid.isEmpty())
            d->sid = transportEl.attribute(QStringLiteral("sid"));
        firstPeerUpdate = true;
    }
    const QString dstaddr = transportEl.attribute(QStringLiteral("dstaddr"));
    if (!dstaddr.isEmpty())
        d->peerDstAddr = dstaddr;

    std::optional<Stanza::Error> error;
    // At most one kind is handled per element: the first handler that finds its child ends the
    // chain, even if it then reports an error.
    const bool handled = d->handleCandidates(transportEl, &error) || d->handleCandidateUsed(transportEl, &error)
        || d->handleCandidateError(transportEl) || d->handleActivated(transportEl, &error)
        || d->handleProxyError(transportEl, &error);
    // Returned before any state is changed below, so a refused element does not move the
    // negotiation on.
    if (error) {
        qWarning("Transport updated failed: %s", qPrintable(error->text));
        setLastError(*error);
        return false;
    }
    if (!handled) {
        QTimer::singleShot(0, this, [this]() { d->checkAndFinishNegotiation(); });
        return true;
    }
    if (firstPeerUpdate) {
        d->connection->setIncoming(true);
        setState(State::Pending);
    }
    // Our offer was acknowledged and this is the peer's answer to it.
    if (state() == State::Pending && d->isOwn())
        setState(State::Accepted);
    return true;
}

bool Transport::hasUpdates() const
{
    if (!isValid())
        return false;
    // The offer or answer waits for every own candidate, and goes out without any when
    // gathering found nothing.
    if (state() == State::Prepared && !d->offerSent)
        return d->gatheringDone();
    return d->pendingActions != 0;
}

// Builds one update per call. The first one carries the own candidates; later ones each take a
// single action, in the order used, error, activated, proxy error. Bits left over keep
// hasUpdates() true for the next call.
OutgoingTransportInfoUpdate Transport::takeOutgoingUpdate(bool ensureTransportElement)
{
    qCDebug(lcJingleS5b, "taking outgoing update");
    if (!isValid())
        return {};
    // Asked before offerSent is set below, because the answer depends on it.
    const bool initial = d->isInitialOffer();
    QDomDocument *doc = pad()->doc();
    QDomElement tel = doc->createElementNS(transportNS, QStringLiteral("transport"));
    tel.setAttribute(QStringLiteral("sid"), d->sid);
    if (initial) {
        tel.setAttribute(QStringLiteral("block-size"), QString::number(d->blockSize));
        d->offerSent = true;
    }

    OutgoingTransportInfoUpdate result;
    // Own candidates travel in the offer or answer and never in a later transport-info,
    // which carries only the negotiation's outcome.
    d->pendingActions &= ~quint16(NewCandidate);
    if (initial) {
        // From here on the set of own candidates is fixed; proxies that have not answered are
        // discarded before the loop looks at them.
        d->endGathering();
        QList<Candidate> sent;
        bool hasProxy = false;
        for (Candidate c : std::as_const(d->localCandidates)) {
            if (c.state() != CandidateState::New)
                continue;
            qCDebug(lcJingleS5b, "sending local candidate: cid=%s", qPrintable(c.cid()));
            tel.appendChild(c.toXml(doc));
            sent.append(c);
            // Unacked until the peer replies, which also makes checkAndFinishNegotiation() wait
            // for that reply.
            c.setState(CandidateState::Unacked);
            hasProxy |= c.type() == CandidateType::Proxy;
        }
        // The destination under which both sides meet at one of our proxies; onBothSidesFinished()
        // uses the same key to connect.
        if (hasProxy)
            tel.setAttribute(QStringLiteral("dstaddr"), makeDstAddr(d->sid, d->ownJid(), d->session()->peer()));
        if (sent.isEmpty()) {
            qCDebug(lcJingleS5b, "sending the offer without candidates");
            QPointer<Transport> self(this);
            result = d->wrapUpdate(tel, true, false, [self](bool ok) {
                if (!ok && self)
                    self->onFinish(Reason::FailedTransport, QStringLiteral("got it error for initial"));
            });
        } else {
            // A plain pointer is enough, since wrapUpdate() calls this only while the transport
            // still exists.
            Private *p = d.get();
            result = d->wrapUpdate(tel, initial, false, [p, sent](bool ok) {
                for (Candidate c : sent) {
                    // The candidate may have moved on before the reply, for example discarded by a
                    // higher floor; such a state must not be overwritten.
                    if (c.state() != CandidateState::Unacked)
                        continue;
                    if (ok) {
                        c.setState(CandidateState::Pending);
                        qCDebug(lcJingleS5b, "ack: remote side accepted local candidate: cid=%s", qPrintable(c.cid()));
                    } else {
                        c.setState(CandidateState::Discarded);
                        qCDebug(lcJingleS5b, "ack: remote side discarded local candidate: cid=%s", qPrintable(c.cid()));
                    }
                }
                if (!ok)
                    p->raisePriorityFloor();
                p->checkAndFinishNegotiation();
            });
        }
    } else if (d->pendingActions & CandidateUsed) {
        d->pendingActions &= ~quint16(CandidateUsed);
        Candidate used;
        // raisePriorityFloor() has discarded worse candidates, so those still Pending share the
        // best priority and the first of them will do.
        for (const Candidate &c : std::as_const(d->remoteCandidates)) {
            if (c.state() == CandidateState::Pending) {
                used = c;
                break;
            }
        }
        if (used) {
            qCDebug(lcJingleS5b, "sending candidate-used: cid=%s", qPrintable(used.cid()));
            QDomElement e = doc->createElement(QStringLiteral("candidate-used"));
            e.setAttribute(QStringLiteral("cid"), used.cid());
            tel.appendChild(e);
            used.setState(CandidateState::Unacked);
            Private *p = d.get();
            result = d->wrapUpdate(tel, initial, true, [p, used](bool) mutable {
                // A better candidate may have connected while the reply was under way and
                // discarded this one. It then does not become the choice, and the check below can
                // report the better one.
                if (used.state() == CandidateState::Unacked) {
                    used.setState(CandidateState::Accepted);
                    qCDebug(lcJingleS5b, "ack: sending candidate-used: cid=%s", qPrintable(used.cid()));
                    p->remoteUsedCandidate = used;
                }
                p->checkAndFinishNegotiation();
            });
        } else {
            qWarning("Got CandidateUsed pending action but no pending candidates");
        }
    } else if (d->pendingActions & CandidateError) {
        d->pendingActions &= ~quint16(CandidateError);
        qCDebug(lcJingleS5b, "sending candidate-error");
        tel.appendChild(doc->createElement(QStringLiteral("candidate-error")));
        Private *p = d.get();
        result = d->wrapUpdate(tel, initial, true, [p](bool) {
            // Only now is this side finished, since the peer is known to have received the error.
            p->ownCandidateError = true;
            p->checkAndFinishNegotiation();
        });
    } else if (d->pendingActions & Activated) {
        d->pendingActions &= ~quint16(Activated);
        if (d->localUsedCandidate) {
            qCDebug(lcJingleS5b, "sending activated: cid=%s", qPrintable(d->localUsedCandidate.cid()));
            QDomElement e = doc->createElement(QStringLiteral("activated"));
            e.setAttribute(QStringLiteral("cid"), d->localUsedCandidate.cid());
            tel.appendChild(e);
            // No callback of its own: the stream is already in use, and only a refused request
            // matters, which ends the transport.
            result = d->wrapUpdate(tel, initial, true, {});
        }
    } else if (!(d->pendingActions & ProxyError)) {
        qCDebug(lcJingleS5b, "sending empty transport-info");
        QPointer<Transport> self(this);
        result = d->wrapUpdate(tel, false, false, [](bool ok) {
            if (!ok)
                qWarning("Ignored failed IQ response");
        });
    } else {
        d->pendingActions &= ~quint16(ProxyError);
        if (d->localUsedCandidate) {
            Candidate used = d->localUsedCandidate;
            tel.appendChild(doc->createElement(QStringLiteral("proxy-error")));
            qCDebug(lcJingleS5b, "sending proxy error: cid=%s", qPrintable(used.cid()));
            QPointer<Transport> self(this);
            result = d->wrapUpdate(tel, initial, true, [self, used](bool) mutable {
                qCDebug(lcJingleS5b, "ack: sending proxy error: cid=%s", qPrintable(used.cid()));
                Private *p = self->d.get();
                // The proxy failed while it was being connected or activated, so by now it
                // is rarely still Accepted: only another candidate taken meanwhile keeps
                // the transport going.
                if ((p->localUsedCandidate && p->localUsedCandidate != used) || used.state() == CandidateState::Active
                    || self->state() == State::Finished)
                    return;
                used.setState(CandidateState::Discarded);
                p->localUsedCandidate = Candidate();
                // The end is told like any other, with its reason.
                self->onFinish(Reason::ConnectivityError, QStringLiteral("failed to activate own proxy"));
            });
        } else {
            qWarning("Got ProxyError pending action but no local used candidate is not set");
        }
    }

    // The caller needs an element even if there is nothing to say, so it gets the bare one with
    // the sid, and an empty callback.
    if (result.first.isNull() && ensureTransportElement)
        return { tel, TaskCallback() };
    return result;
}

bool Transport::isValid() const
{
    return bool(d);
}

TransportFeatures Transport::features() const
{
    // The fallback is the same set of flags that Manager::features() returns.
    return d->manager ? d->manager->features() : TransportFeatures(0x0868);
}

int Transport::maxChannelsPerComponent(TransportFeatures) const
{
    return 1;
}

QSharedPointer<XMPP::Jingle::Connection> Transport::addChannel(TransportFeatures, const QString &channelId, int)
{
    // There is one stream only: a further call returns the same connection and replaces its
    // channel id.
    d->connection->setChannelId(channelId);
    return d->connection;
}

QList<QSharedPointer<XMPP::Jingle::Connection>> Transport::channels() const
{
    return { d->connection };
}

QString Transport::sid() const
{
    return d->sid;
}

QString Transport::dstAddr() const
{
    return d->dstAddr;
}

quint64 Transport::blockSize() const
{
    return d->blockSize;
}

} // namespace S5B
} // namespace Jingle
} // namespace XMPP
