/*
 * Takes a session from its first connectivity checks to one selected pair per component, then
 * carries application datagrams over the result. A valid pair enters through nominationFollowUp,
 * which finalizes the component at once or arms a timer that later finalizes or nominates.
 * Finalizing locks in the pair, stops the component's other work and, once no component lacks a
 * pair, reports the end. Components are numbered from 1, while signals, queues and writeDatagram
 * use an index from 0. Signal receivers may delete the object, so a QPointer guards code that
 * continues after an emit.
 */
#include "ice176_p.h"
#include "stunbinding.h"
#include "stuntimer.h"

namespace XMPP {

void Ice176::Private::fail(Ice176::Error e)
{
    // stop() may end with this object deleted, so the guard decides whether q can still be
    // reached.
    QPointer<Private> self(this);
    stop();
    if (self)
        emit q->error(e);
}

void Ice176::Private::startChecks()
{
    // Deleting through the QPointer also nulls it, and deleting null does nothing, so a repeated
    // start leaves a single patience timer.
    delete patienceTimer.data();
    patienceTimer = new StunTimer(this);
    patienceTimer->setClock(clock);
    connect(patienceTimer.data(), &StunTimer::timeout, this, [this] {
        // The timer is still emitting here, so it is released with deleteLater; clearing the
        // pointer keeps later code from deleting it in mid-signal.
        if (patienceTimer)
            patienceTimer->deleteLater();
        patienceTimer.clear();
        info(QStringLiteral("Patiently Awaiting Connectivity timeout"));
        fail(ErrorGeneric);
    });
    info(QStringLiteral("Start Patiently Awaiting Connectivity timer"));
    checksStarted = true;
    patienceTimer->start(patiencePeriod);
    startCheckTimer();
}

void Ice176::Private::nominationFollowUp(const CandidatePair::Ptr &pair, int componentId)
{
    Component *c = componentById(componentId);
    if (!c)
        return;
    QPointer<Private> self(this);
    if (pair->isNominated) {
        c->nominated = true;
        // With aggressive nomination the first nominated pair need not be the best, so the timer
        // leaves room for a higher one before finalize() reads highestPair. Otherwise the
        // nomination is final at once.
        if (controllingFeatures() & AggressiveNominationFeature)
            startNominationTimer(componentId);
        else
            finalize(componentId);
    } else {
        startNominationTimer(componentId);
    }
    if (self)
        tryReadyToSendMedia();
}

// Arms one timer per component; calls made while it runs change nothing, so later valid pairs do
// not push the deadline back. A Responder without aggressive nomination gets no timer, because
// choosing the pair is then up to the other side.
void Ice176::Private::startNominationTimer(int componentId)
{
    Component *c = componentById(componentId);
    if (!c || c->nominationTimer)
        return;
    const bool aggressive = controllingFeatures() & AggressiveNominationFeature;
    if (mode == Responder && !aggressive)
        return;
    auto *timer = new StunTimer(this);
    timer->setClock(clock);
    c->nominationTimer = timer;
    connect(timer, &StunTimer::timeout, this, [this, timer, componentId, aggressive] {
        timer->deleteLater();
        Component *c = componentById(componentId);
        if (!c)
            return;
        // Must come before finalize() and nominate(), which delete whatever nominationTimer points
        // to; that would be the timer now emitting.
        c->nominationTimer.clear();
        if (c->stopped)
            return;
        if (aggressive)
            finalize(componentId);
        else if (!c->nominating && !c->selectedPair)
            nominate(componentId);
    });
    timer->start(nominationDelay);
}

void Ice176::Private::nominate(int componentId)
{
    Component *c = componentById(componentId);
    if (!c || !c->highestPair)
        return;
    delete c->nominationTimer.data();
    c->nominating = true;
    c->highestPair->finalNomination = true;
    info(QStringLiteral("Nominating valid pair: %1").arg(pairText(c->highestPair)));
    // At the head of the queue the pair goes ahead of other triggered checks, now with
    // finalNomination set. The nominating flag stays set so that neither the timer nor
    // setRemoteGatheringComplete() nominates again.
    triggeredQueue.prepend(c->highestPair);
    startCheckTimer();
}

void Ice176::Private::setRemoteGatheringComplete()
{
    info(QStringLiteral("Got remote gathering complete signal"));
    remoteGatheringComplete = true;
    if (!localGatheringComplete || state != Started)
        return;
    for (const Component &c : std::as_const(components)) {
        if (mode != Initiator || (localFeatures & AggressiveNominationFeature) || state != Started)
            continue;
        if (!c.highestPair || c.selectedPair || c.nominating)
            continue;
        // A relayed pair is the costly choice, so it is held back while a non-relayed pair in
        // checkList is neither Succeeded nor Failed. Other pairs are nominated straight away.
        if (c.highestPair->local->type == RelayedType) {
            if (!localGatheringComplete || !remoteGatheringComplete) {
                info(QStringLiteral("Waiting for gathering complete on both sides before nomination of relayed pair"));
                continue;
            }
            bool pending = false;
            for (const CandidatePair::Ptr &p : std::as_const(checkList))
                if (p->state != CandidatePair::Succeeded && p->state != CandidatePair::Failed
                    && p->local->type != RelayedType) {
                    pending = true;
                    break;
                }
            if (pending) {
                info(QStringLiteral("There are some non-relayed pairs to check before relayed nomination"));
                continue;
            }
        }
        nominate(c.id);
    }
}

void Ice176::Private::finalize(int componentId)
{
    Component *c = componentById(componentId);
    if (!c || c->selectedPair)
        return;
    info(QStringLiteral("Current valid list state:"));
    for (const CandidatePair::Ptr &p : std::as_const(validList))
        info(QStringLiteral("  C%1: %2").arg(p->local->componentId).arg(pairText(p)));
    delete c->nominationTimer.data();

    // The best valid pair at this moment wins, which need not be the one whose nomination led
    // here. From now on selectedPair makes further finalize() calls return early.
    c->selectedPair = c->highestPair;
    if (!c->selectedPair) {
        info(QStringLiteral("C%1: failed to find selected pair for previously nominated component. Candidates "
                            "removed without ICE restart?")
                 .arg(c->id));
        fail(ErrorGeneric);
        return;
    }
    const IceComponent::Candidate *lc = findLocalCandidate(c->selectedPair->local->addr);
    info(QStringLiteral("C%1: selected pair: %2 (base: %3)")
             .arg(c->id)
             .arg(pairText(c->selectedPair), lc ? lc->info->base.toString() : QString()));
    stopOtherChecks(*c);

    QPointer<Private> self(this);
    emit q->componentReady(componentId - 1);
    if (!self)
        return;

    // The session ends only with the last component: with two of them, finalizing the first stops
    // here and finalizing the second goes on to iceFinished.
    for (const Component &other : std::as_const(components))
        if (!other.selectedPair)
            return;
    tryReadyToSendMedia();
    if (!self)
        return;
    info(QStringLiteral("ICE selected final pairs!"));
    for (const Component &other : std::as_const(components))
        info(QStringLiteral("  C%1: %2").arg(other.id).arg(pairText(other.selectedPair)));
    info(QStringLiteral("Signalling iceFinished now"));
    // Left running, the patience timer would later fail a session that is already Active.
    delete patienceTimer.data();
    state = Active;
    emit q->iceFinished();
}

// Drops the component's remaining checks and transports once its pair is selected; other
// components keep theirs. Needs a non-null selectedPair.
void Ice176::Private::stopOtherChecks(Component &c)
{
    const CandidatePair::Ptr selected = c.selectedPair;
    QList<CandidatePair::Ptr> rebuilt { selected };
    for (const CandidatePair::Ptr &p : std::as_const(validList))
        if (p->local->componentId != c.id)
            rebuilt.append(p);
    validList = rebuilt;

    for (qsizetype i = 0; i < triggeredQueue.size();) {
        // The queue holds weak references, so entries whose pair is already gone are cleared out
        // on the way.
        const CandidatePair::Ptr p = triggeredQueue.at(i).toStrongRef();
        if (!p || p->local->componentId == c.id)
            triggeredQueue.removeAt(i);
        else
            ++i;
    }

    for (const CandidatePair::Ptr &p : std::as_const(checkList)) {
        if (p->local->componentId != c.id || p->state != CandidatePair::InProgress || p == selected)
            continue;
        if (p->binding)
            p->binding->cancel();
        p->state = CandidatePair::Failed;
        info(QStringLiteral("Cancel %1 setting it to failed state").arg(pairText(p)));
    }

    // The lookup goes by base because that is the address the selected pair really sends from; the
    // transport found there must survive the stop below.
    const IceComponent::Candidate *base = findLocalCandidate(selected->local->base);
    const QSharedPointer<IceTransport> keep = base ? base->iceTransport : QSharedPointer<IceTransport>();
    // Several candidates can share one transport, so each is collected once. Stopping happens in a
    // second loop, as it may change localCandidates.
    QList<QSharedPointer<IceTransport>> toStop;
    for (const IceComponent::Candidate &lc : std::as_const(localCandidates))
        if (lc.info->componentId == c.id && lc.iceTransport != keep && !toStop.contains(lc.iceTransport))
            toStop.append(lc.iceTransport);
    for (const QSharedPointer<IceTransport> &t : toStop)
        t->stop();
}

void Ice176::Private::tryReadyToSendMedia()
{
    if (readyToSendMediaSignalled)
        return;
    // Sending before nomination needs the feature on both sides. Then a component with valid pairs
    // is enough; otherwise a single component without nomination holds the signal back.
    const bool early = (localFeatures & DataBeforeNominationFeature) && (remoteFeatures & DataBeforeNominationFeature);
    for (const Component &c : std::as_const(components))
        if (!c.nominated && !(early && c.hasValidPairs))
            return;
    info(QStringLiteral("Ready to send media!"));
    for (const Component &c : std::as_const(components)) {
        if (c.selectedPair) {
            const IceComponent::Candidate *lc = findLocalCandidate(c.selectedPair->local->addr);
            info(QStringLiteral("  C%1: selected pair: %2 (base: %3)")
                     .arg(c.id)
                     .arg(pairText(c.selectedPair), lc ? lc->info->base.toString() : QString()));
        } else {
            info(QStringLiteral("  C%1: any pair from valid list").arg(c.id));
            if (c.highestPair)
                info(QStringLiteral("       highest: %1").arg(pairText(c.highestPair)));
        }
    }
    readyToSendMediaSignalled = true;
    emit q->readyToSendMedia();
}

void Ice176::Private::applicationData(const IceComponent::Candidate &receiver, const QByteArray &datagram)
{
    int componentId = 0;
    // The receiving address tells the component: a match with componentId 2 gives queue 1. Without
    // a match the id stays 0, the index becomes -1 and the datagram is dropped.
    for (const CandidatePair::Ptr &p : std::as_const(checkList))
        if (p->local->addr == receiver.info->addr) {
            componentId = p->local->componentId;
            break;
        }
    const int index = componentId - 1;
    if (index < 0 || index >= inQueues.size()) {
        packet(QStringLiteral("the local transport does not seem to be associated with a candidate?!"));
        return;
    }
    QQueue<QByteArray> &queue = inQueues[index];
    // A reader that falls behind loses the oldest datagrams, as a full socket buffer would.
    if (queue.size() >= iceReceiveQueueLimit)
        queue.dequeue();
    queue.enqueue(datagram);
    emit q->readyRead(index);
}

void Ice176::Private::writeDatagram(int componentIndex, const QByteArray &datagram)
{
    Component *c = componentById(componentIndex + 1);
    if (!c)
        return;
    // Before selection the best valid pair serves, which is what makes early media possible.
    const CandidatePair::Ptr pair = c->selectedPair ? c->selectedPair : c->highestPair;
    if (!pair) {
        packet(QStringLiteral("An attempt to write to an ICE component w/o valid sockets"));
        return;
    }
    const IceComponent::Candidate *lc = findLocalCandidate(pair->local->addr);
    if (!lc) {
        info(QStringLiteral("FIXME! Failed to find local candidate for componentId=%1, addr=%2")
                 .arg(componentIndex + 1)
                 .arg(pair->local->addr.toString()));
        return;
    }
    lc->iceTransport->writeDatagram(lc->path, datagram, pair->remote->addr);
    // Queued, so that the caller has returned from the write before receivers hear of it. The 1
    // counts datagrams, not bytes.
    QMetaObject::invokeMethod(
        q, [q = q, componentIndex] { emit q->datagramsWritten(componentIndex, 1); }, Qt::QueuedConnection);
}

} // namespace XMPP
