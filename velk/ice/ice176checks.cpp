#include "ice176_p.h"
#include "stunbinding.h"
#include "stunmessage.h"
#include "stuntypes.h"

#include <algorithm>

namespace XMPP {

static QString pairTypeText(IceCandidateType type)
{
    switch (type) {
    case HostType:
        return QStringLiteral("host");
    case PeerReflexiveType:
        return QStringLiteral("prflx");
    case ServerReflexiveType:
        return QStringLiteral("srflx");
    case RelayedType:
        return QStringLiteral("relay");
    }
    return QString();
}

static bool isPairLinkLocal(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR a = address.toIPv6Address();
    return ((quint16((a[0] << 8) | a[1])) & 0xFFC0) == 0xFE80;
}

static bool isSamePair(
    const CandidatePair::Ptr &pair, const IceCandidateInfo::Ptr &local, const IceCandidateInfo::Ptr &remote)
{
    return pair->local->addr == local->addr && pair->local->componentId == local->componentId
        && pair->remote->addr == remote->addr && pair->remote->componentId == remote->componentId;
}

const IceComponent::Candidate *Ice176::Private::findLocalCandidate(const TransportAddress &addr) const
{
    for (const IceComponent::Candidate &lc : localCandidates)
        if (lc.info->addr == addr)
            return &lc;
    return nullptr;
}

void Ice176::Private::addRemoteCandidates(const QList<Candidate> &list)
{
    QList<IceCandidateInfo::Ptr> added;
    for (const Candidate &c : list) {
        bool known = false;
        IceCandidateInfo::Ptr record = fromCandidate(c, &known);
        if (!known) {
            // Only the four ICE types can be paired; anything else is a peer we do not speak with.
            info(QStringLiteral("Skipping remote candidate of unknown type %1").arg(c.type));
            continue;
        }
        IceCandidateInfo::Ptr existing;
        for (const IceCandidateInfo::Ptr &r : std::as_const(remoteCandidates))
            if (r->addr == record->addr && r->componentId == record->componentId) {
                existing = r;
                break;
            }
        if (existing && existing->type == PeerReflexiveType) {
            existing->type = record->type;
            existing->foundation = record->foundation;
            existing->related = record->related;
            existing->network = record->network;
            existing->id = record->id;
            info(QStringLiteral("Previously known remote prflx was updated from signalling: %1")
                     .arg(existing->addr.toString()));
            continue;
        }
        added.append(record);
    }
    remoteCandidates += added;
    info(QStringLiteral("adding %1 remote candidates. total=%2").arg(added.size()).arg(remoteCandidates.size()));
    pair(localCandidates, added);
}

void Ice176::Private::pair(const QList<IceComponent::Candidate> &locals, const QList<IceCandidateInfo::Ptr> &remotes)
{
    QList<CandidatePair::Ptr> built;
    for (const IceComponent::Candidate &lc : locals) {
        if (lc.info->type == PeerReflexiveType) {
            info(QStringLiteral("not pairing local prflx. %1").arg(lc.info->addr.toString()));
            continue;
        }
        for (const IceCandidateInfo::Ptr &r : remotes)
            if (CandidatePair::Ptr p = buildPair(lc.info, r))
                built.append(p);
    }
    if (built.isEmpty())
        return;
    addPairs(built);
    if (checksStarted)
        startCheckTimer();
}

namespace IceCheckList {

qint64 pairPriority(quint32 local, quint32 remote, bool localControlling)
{
    const qint64 g = qint32(localControlling ? local : remote);
    const qint64 d = qint32(localControlling ? remote : local);
    return std::min(g, d) * (qint64(1) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

CandidatePair::Ptr buildPair(
    const IceCandidateInfo::Ptr &local, const IceCandidateInfo::Ptr &remote, bool localControlling, const Log &log)
{
    if (local->componentId != remote->componentId)
        return {};
    if (local->addr.address().protocol() != remote->addr.address().protocol()) {
        log(QStringLiteral("Skip building pair: %1 - %2 (protocol mismatch)")
                .arg(local->addr.toString(), remote->addr.toString()));
        return {};
    }
    // A relay reaches the peer's loopback address only when it relays on loopback itself.
    if (local->type == RelayedType && remote->addr.address().isLoopback() && !local->addr.address().isLoopback()) {
        log(QStringLiteral("Skip building pair: %1 - %2 (relay to localhost)")
                .arg(local->addr.toString(), remote->addr.toString()));
        return {};
    }
    auto pair = CandidatePair::Ptr::create();
    pair->local = local;
    pair->remote = remote;
    pair->foundation = local->foundation + remote->foundation;
    if (isPairLinkLocal(local->addr.address())) {
        QHostAddress scoped = remote->addr.address();
        scoped.setScopeId(local->addr.address().scopeId());
        remote->addr = TransportAddress(scoped, remote->addr.port());
    }
    pair->priority = pairPriority(local->priority, remote->priority, localControlling);
    return pair;
}

void addPairs(
    QList<CandidatePair::Ptr> *list, const QList<CandidatePair::Ptr> &pairs, int componentCount, const Log &log)
{
    QList<CandidatePair::Ptr> &checkList = *list;
    log(QStringLiteral("%1 new pairs").arg(pairs.size()));
    for (const CandidatePair::Ptr &p : pairs) {
        p->isNew = true;
        checkList.append(p);
    }
    std::stable_sort(checkList.begin(), checkList.end(), [](const CandidatePair::Ptr &a, const CandidatePair::Ptr &b) {
        if (a->priority != b->priority)
            return a->priority > b->priority;
        return a->local->componentId < b->local->componentId;
    });
    for (qsizetype i = 0; i < checkList.size();) {
        const CandidatePair::Ptr current = checkList.at(i);
        if (current->isNew)
            log(QStringLiteral("C%1, %2").arg(current->local->componentId).arg(pairText(current)));
        bool redundant = false;
        for (qsizetype j = i - 1; j >= 0; --j) {
            const CandidatePair::Ptr &earlier = checkList.at(j);
            if (earlier->local->componentId == current->local->componentId
                && earlier->local->base == current->local->base && earlier->remote->addr == current->remote->addr) {
                redundant = true;
                break;
            }
        }
        if (redundant) {
            current->releaseCheck();
            checkList.removeAt(i);
        } else {
            ++i;
        }
    }
    const qsizetype limit = qsizetype(100) * componentCount;
    while (checkList.size() > limit)
        checkList.takeLast()->releaseCheck();
    log(QStringLiteral("%1 after pruning (just new below):").arg(checkList.size()));
    for (const CandidatePair::Ptr &p : std::as_const(checkList)) {
        if (!p->isNew)
            continue;
        log(QStringLiteral("C%1, %2").arg(p->local->componentId).arg(pairText(p)));
        p->isNew = false;
    }
}

QString pairText(const CandidatePair::Ptr &pair)
{
    if (!pair || pair->local->addr.isNull() || pair->remote->addr.isNull())
        return QStringLiteral("null pair");
    return QStringLiteral("L:%1 %2 - R:%3 %4 (prio:%5)")
        .arg(pairTypeText(pair->local->type), pair->local->addr.toString(), pairTypeText(pair->remote->type),
            pair->remote->addr.toString())
        .arg(pair->priority);
}

} // namespace IceCheckList

CandidatePair::Ptr Ice176::Private::buildPair(const IceCandidateInfo::Ptr &local, const IceCandidateInfo::Ptr &remote)
{
    return IceCheckList::buildPair(local, remote, mode == Initiator, [this](const QString &line) { info(line); });
}

void Ice176::Private::addPairs(const QList<CandidatePair::Ptr> &pairs)
{
    IceCheckList::addPairs(&checkList, pairs, components.size(), [this](const QString &line) { info(line); });
}

QString Ice176::Private::pairText(const CandidatePair::Ptr &pair)
{
    return IceCheckList::pairText(pair);
}

void Ice176::Private::startCheckTimer()
{
    if (!checkTimer->isActive())
        checkTimer->start();
}

void Ice176::Private::checkTimerTick()
{
    CandidatePair::Ptr next;
    while (!triggeredQueue.isEmpty()) {
        CandidatePair::Ptr p = triggeredQueue.takeFirst().toStrongRef();
        if (!p || p->state == CandidatePair::Failed)
            continue;
        next = p;
        next->isTriggered = true;
        packet(QStringLiteral("next check from triggered list: %1").arg(pairText(next)));
        break;
    }
    if (!next) {
        CandidatePair::Ptr frozen;
        for (const CandidatePair::Ptr &p : std::as_const(checkList)) {
            if (p->state == CandidatePair::Frozen && !frozen)
                frozen = p;
            if (p->state == CandidatePair::Waiting) {
                next = p;
                packet(QStringLiteral("next check for already waiting: %1").arg(pairText(next)));
                break;
            }
        }
        if (!next && frozen) {
            next = frozen;
            packet(QStringLiteral("next check for a frozen pair: %1").arg(pairText(next)));
        }
        if (next)
            next->isTriggered = false;
    }
    if (!next)
        return;
    checkTimer->start();
    startCheck(next);
}

void Ice176::Private::startCheck(const CandidatePair::Ptr &pair)
{
    pair->foundation = pair->local->foundation + pair->remote->foundation;
    pair->state = CandidatePair::InProgress;
    const IceComponent::Candidate *lc = findLocalCandidate(pair->local->addr);
    Component *c = componentById(pair->local->componentId);
    if (!lc || !c) {
        // Its local candidate went away: nothing can be sent for it any more.
        pair->state = CandidatePair::Failed;
        info(QStringLiteral("Failed to find local candidate %1").arg(pair->local->addr.toString()));
        return;
    }
    const quint32 prflxPriority = c->ic->peerReflexivePriority(lc->iceTransport, lc->path);

    pair->releaseCheck();
    pair->pool = StunTransactionPool::Ptr::create(StunTransaction::Udp);
    pair->pool->setDebugLevel(debugLevel);
    pair->pool->setClock(clock);
    const QWeakPointer<CandidatePair> weak = pair;
    connect(pair->pool.data(), &StunTransactionPool::outgoingMessage, this,
        [this, weak](const QByteArray &packet, const TransportAddress &) { checkSend(weak, packet); });
    auto *binding = new StunBinding(pair->pool.data());
    pair->binding = binding;
    connect(binding, &StunBinding::success, this, [this, weak] { checkSuccess(weak); });
    connect(binding, &StunBinding::error, this, [this, weak](StunBinding::Error) { checkFailure(weak); });

    binding->setPriority(prflxPriority);
    if (mode == Initiator) {
        binding->setIceControlling(0);
        binding->setUseCandidate((localFeatures & AggressiveNominationFeature) || pair->finalNomination);
    } else {
        binding->setIceControlled(0);
    }
    binding->setShortTermUsername(remoteUser + QLatin1Char(':') + localUser);
    binding->setShortTermPassword(remotePass);
    binding->start();
}

void Ice176::Private::checkSend(const QWeakPointer<CandidatePair> &weak, const QByteArray &datagram)
{
    const CandidatePair::Ptr pair = weak.toStrongRef();
    if (!pair)
        return;
    const IceComponent::Candidate *lc = findLocalCandidate(pair->local->addr);
    if (!lc) {
        info(QStringLiteral("Failed to find local candidate %1").arg(pair->local->addr.toString()));
        return;
    }
    QString suffix;
    if (mode == Responder) {
        if (pair->triggeredForNominated)
            suffix = QStringLiteral(" (triggered check for nominated)");
    } else if (pair->binding && pair->binding->useCandidate()) {
        suffix = QStringLiteral(" (nominating)");
    }
    packet(QStringLiteral("send connectivity check for pair %1%2").arg(pairText(pair), suffix));
    lc->iceTransport->writeDatagram(lc->path, datagram, pair->remote->addr);
}

void Ice176::Private::it_readyRead(IceTransport *transport, int path)
{
    const IceComponent::Candidate *found = nullptr;
    for (const IceComponent::Candidate &lc : std::as_const(localCandidates))
        if (lc.iceTransport.data() == transport && lc.path == path
            && (lc.info->type == HostType || lc.info->type == RelayedType)) {
            found = &lc;
            break;
        }
    // A copy: handling a datagram may change the candidate list.
    const IceComponent::Candidate receiver = found ? *found : IceComponent::Candidate();
    QPointer<Private> self(this);
    const QSharedPointer<IceTransport> keep = receiver.iceTransport;
    while (self && transport->hasPendingDatagrams(path)) {
        TransportAddress from;
        const QByteArray datagram = transport->readDatagram(path, &from);
        if (!found) {
            packet(QStringLiteral("the local transport does not seem to be associated with a candidate?!"));
            continue;
        }
        const int flags = StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity;
        StunMessage::DecodeResult result;
        StunMessage message = StunMessage::decode(datagram, &result, flags, localPass.toUtf8());
        if (!message.isNull() && result == StunMessage::DecodeOk
            && (message.messageClass() == StunMessage::Request || message.messageClass() == StunMessage::Indication)) {
            handleRequest(transport, path, receiver, message, from);
            continue;
        }
        message = StunMessage::decode(datagram, &result, flags, remotePass.toUtf8());
        if (!message.isNull() && result == StunMessage::DecodeOk
            && (message.messageClass() == StunMessage::SuccessResponse
                || message.messageClass() == StunMessage::ErrorResponse)) {
            packet(QStringLiteral("received validated response from %1 to %2")
                       .arg(from.toString(), receiver.info->addr.toString()));
            // By base, not address: a pair on a peer-reflexive local candidate is answered on
            // its host candidate's socket. Such a pair lives in the valid list only, and its
            // nominating check must hear back too. The transaction id picks the one check.
            QList<CandidatePair::Ptr> pairs = checkList;
            for (const CandidatePair::Ptr &p : std::as_const(validList))
                if (!pairs.contains(p))
                    pairs.append(p);
            for (const CandidatePair::Ptr &p : std::as_const(pairs))
                if (p->state == CandidatePair::InProgress && p->pool && p->local->base == receiver.info->base)
                    p->pool->processIncomingMessage(message);
            continue;
        }
        if (StunMessage::looksLikeStun(datagram)) {
            packet(QStringLiteral("unexpected stun packet (loopback?), skipping."));
            continue;
        }
        applicationData(receiver, datagram);
    }
}

void Ice176::Private::handleRequest(IceTransport *transport, int path, const IceComponent::Candidate &receiver,
    const StunMessage &message, const TransportAddress &from)
{
    packet(QStringLiteral("received validated request or indication from %1").arg(from.toString()));
    QString user;
    StunCodec::parseStringValue(message.attributeValue(StunCodec::USERNAME), &user);
    const QString expected = localUser + QLatin1Char(':') + remoteUser;
    if (user != expected) {
        packet(QStringLiteral("user [%1] is wrong.  it should be [%2].  skipping").arg(user, expected));
        return;
    }
    if (message.method() != StunCodec::Binding) {
        packet(QStringLiteral("not a binding request.  skipping"));
        return;
    }

    StunMessage response;
    response.setMessageClass(StunMessage::SuccessResponse);
    response.setMethod(StunCodec::Binding);
    response.setMagic(message.magic());
    response.setId(message.id());
    response.appendAttribute(
        StunCodec::XOR_MAPPED_ADDRESS, StunCodec::makeXorAddressValue(from, message.magic(), message.id()));
    const QByteArray packetBytes
        = response.encode(StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, localPass.toUtf8());
    transport->writeDatagram(path, packetBytes, from);

    if (state != Started)
        return;

    const bool useCandidate = mode == Responder && message.hasAttribute(StunCodec::USE_CANDIDATE);
    const int componentId = receiver.info->componentId;
    IceCandidateInfo::Ptr remote;
    for (const IceCandidateInfo::Ptr &r : std::as_const(remoteCandidates))
        if (r->componentId == componentId && r->addr == from) {
            remote = r;
            break;
        }
    if (!remote) {
        info(QStringLiteral("found NEW remote prflx! %1").arg(from.toString()));
        // Without PRIORITY the peer gets what a peer-reflexive candidate of ours would.
        quint32 priority = (110u << 24) | (65535u << 8) | quint32(256 - componentId);
        StunCodec::parseU32Value(message.attributeValue(StunCodec::PRIORITY), &priority);
        remote = IceComponent::makeRemotePeerReflexive(componentId, from, priority);
        remoteCandidates.append(remote);
    }
    triggeredCheck(receiver.info, remote, useCandidate);
}

void Ice176::Private::triggeredCheck(
    const IceCandidateInfo::Ptr &local, const IceCandidateInfo::Ptr &remote, bool useCandidate)
{
    Component *c = componentById(local->componentId);
    if (!c)
        return;
    CandidatePair::Ptr known;
    for (const CandidatePair::Ptr &p : std::as_const(checkList))
        if (isSamePair(p, local, remote)) {
            known = p;
            break;
        }
    const qint64 highest = c->highestPair ? c->highestPair->priority : 0;
    if (known) {
        if (known->priority < highest) {
            packet(QStringLiteral(
                "Don't do triggered check for known pair since the pair has lower priority than highest valid"));
            return;
        }
        if (known->state == CandidatePair::Succeeded) {
            packet(QStringLiteral("Don't do triggered check since pair is already in success state"));
            if (mode == Responder && useCandidate && !known->isNominated) {
                known->isNominated = true;
                processValidPair(known);
            }
            return;
        }
        known->isNominated = false;
        if (known->state == CandidatePair::InProgress) {
            if (known->isTriggered) {
                packet(QStringLiteral("Current in-progress check is already triggered. Don't cancel it while have "
                                      "to according to RFC8445\n"));
                // The running check carries the nomination on: otherwise the controlling
                // side has selected and we never would.
                if (useCandidate)
                    known->triggeredForNominated = true;
                return;
            }
            if (known->binding)
                known->binding->cancel();
        }
        enqueueTriggered(known, useCandidate);
        return;
    }
    CandidatePair::Ptr built = buildPair(local, remote);
    if (!built)
        return;
    if (built->priority >= highest) {
        addPairs({ built });
        enqueueTriggered(built, useCandidate);
    } else {
        packet(QStringLiteral(
            "Don't do triggered check for a new pair since the pair has lower priority than highest valid"));
    }
}

void Ice176::Private::enqueueTriggered(const CandidatePair::Ptr &pair, bool useCandidate)
{
    pair->state = CandidatePair::Waiting;
    pair->triggeredForNominated = useCandidate;
    triggeredQueue.append(pair);
    if (checksStarted)
        startCheckTimer();
}

void Ice176::Private::checkSuccess(const QWeakPointer<CandidatePair> &weak)
{
    const CandidatePair::Ptr pair = weak.toStrongRef();
    if (!pair || !pair->binding)
        return;
    pair->state = CandidatePair::Succeeded;
    const bool triggered = pair->triggeredForNominated;
    const bool finalNomination = pair->finalNomination;
    const bool nominatedHere = mode == Initiator && pair->binding->useCandidate();
    info(QStringLiteral("check success for %1").arg(pairText(pair)));

    const TransportAddress mapped = pair->binding->reflexiveAddress();
    const quint32 sentPriority = pair->binding->priority();
    CandidatePair::Ptr valid;
    if (mapped == pair->local->addr) {
        valid = pair;
    } else {
        const int componentId = pair->local->componentId;
        const IceComponent::Candidate *match = nullptr;
        for (const IceComponent::Candidate &lc : std::as_const(localCandidates))
            if (lc.info->componentId == componentId && (lc.info->base == mapped || lc.info->addr == mapped)) {
                match = &lc;
                break;
            }
        if (!match) {
            Component *c = componentById(componentId);
            if (c)
                c->ic->addLocalPeerReflexiveCandidate(mapped, pair->local, sentPriority);
            if (const IceComponent::Candidate *added = findLocalCandidate(mapped))
                valid = buildPair(added->info, pair->remote);
        } else {
            for (const CandidatePair::Ptr &p : std::as_const(checkList))
                if (p->local->addr == match->info->base && p->remote->addr == pair->remote->addr
                    && p->local->componentId == match->info->componentId) {
                    valid = p;
                    info(QStringLiteral("mapped address belongs to another pair on checklist %1").arg(pairText(p)));
                    break;
                }
            if (!valid)
                valid = buildPair(match->info, pair->remote);
        }
    }
    if (!valid) {
        info(QStringLiteral("binding success but failed to build a pair with mapped address %1!")
                 .arg(mapped.toString()));
        return;
    }
    valid->triggeredForNominated = triggered;
    valid->finalNomination = finalNomination;
    valid->isNominated = triggered || nominatedHere;
    processValidPair(valid);
}

void Ice176::Private::processValidPair(const CandidatePair::Ptr &pair)
{
    Component *c = componentById(pair->local->componentId);
    if (!c)
        return;
    const bool wasValid = pair->isValid;
    pair->isValid = true;
    pair->state = CandidatePair::Succeeded;
    c->hasValidPairs = true;

    for (const CandidatePair::Ptr &p : std::as_const(checkList))
        if (p->state == CandidatePair::Frozen && p->foundation == pair->foundation)
            p->state = CandidatePair::Waiting;

    if (!wasValid && !c->selectedPair) {
        auto at = std::upper_bound(
            validList.begin(), validList.end(), pair, [](const CandidatePair::Ptr &a, const CandidatePair::Ptr &b) {
                if (a->priority != b->priority)
                    return a->priority > b->priority;
                return a->local->componentId < b->local->componentId;
            });
        validList.insert(at, pair);
        bool highest = false;
        if (!c->highestPair || pair->priority > c->highestPair->priority) {
            c->highestPair = pair;
            highest = true;
        }
        info(QStringLiteral("C%1: insert to valid list %2%3")
                 .arg(c->id)
                 .arg(pairText(pair), highest ? QStringLiteral(" (as highest priority)") : QString()));
    }

    disableWorseChecks(*c);

    if (c->lowOverhead) {
        if (const IceComponent::Candidate *lc = findLocalCandidate(pair->local->addr)) {
            info(QStringLiteral("component is flagged for low overhead.  setting up for %1").arg(pairText(pair)));
            c->ic->markPathLowOverhead(lc->id, pair->remote->addr);
        }
    }

    nominationFollowUp(pair, c->id);
}

void Ice176::Private::disableWorseChecks(Component &c)
{
    if (!c.highestPair)
        return;
    const qint64 highest = c.highestPair->priority;
    for (const CandidatePair::Ptr &p : std::as_const(checkList)) {
        if (p->local->componentId != c.id || p->priority >= highest)
            continue;
        if (p->state == CandidatePair::Frozen || p->state == CandidatePair::Waiting) {
            p->state = CandidatePair::Failed;
            packet(QStringLiteral("Disable check for %1 since we already have better valid pairs").arg(pairText(p)));
        }
    }
    for (const QWeakPointer<CandidatePair> &weak : std::as_const(triggeredQueue)) {
        const CandidatePair::Ptr p = weak.toStrongRef();
        if (!p || p->local->componentId != c.id || p->priority >= highest || p->state == CandidatePair::Failed)
            continue;
        p->state = CandidatePair::Failed;
        packet(
            QStringLiteral("Disable triggered check for %1 since we already have better valid pairs").arg(pairText(p)));
    }
}

void Ice176::Private::checkFailure(const QWeakPointer<CandidatePair> &weak)
{
    const CandidatePair::Ptr pair = weak.toStrongRef();
    if (!pair)
        return;
    if (state == Stopping || state == Stopped)
        return;
    if (state == Active) {
        info(QStringLiteral("todo! binding error ignored in Active state"));
        return;
    }
    info(QStringLiteral("check failed for %1").arg(pairText(pair)));
    pair->state = CandidatePair::Failed;
    Component *c = componentById(pair->local->componentId);
    if (!c)
        return;
    if (pair->isValid) {
        validList.removeAll(pair);
        pair->isValid = false;
        if (c->highestPair == pair) {
            // The next valid pair of the component takes over, so writes and nomination go on.
            c->highestPair.reset();
            for (const CandidatePair::Ptr &p : std::as_const(validList))
                if (p->local->componentId == c->id) {
                    c->highestPair = p;
                    info(QStringLiteral("C%1: promoted to highest valid %2").arg(c->id).arg(pairText(p)));
                    break;
                }
        }
    }
    if ((c->nominating && pair->finalNomination)
        || (!(remoteFeatures & AggressiveNominationFeature) && pair->triggeredForNominated)) {
        info(pair->triggeredForNominated
                ? QStringLiteral("Failed to do triggered check for nominated selectedPair. set ICE status to failed")
                : QStringLiteral("Failed to nominate selected pair. set ICE status to failed"));
        fail(ErrorNominationFailed);
    }
}

} // namespace XMPP
