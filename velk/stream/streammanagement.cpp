/*
 * Keeps both XEP-0198 counters of a session. Outgoing stanzas wait in a queue until processAck()
 * or resumed() passes the server's count to dropAcknowledged(). Incoming ones are numbered by
 * markStanzaHandled(), but the count reported back stops short of the earliest stanza that is
 * unread, being handled or held. What a resumption needs lives in m_state, which survives reset(),
 * while the other members describe the current connection. No reported count falls below the last
 * one sent.
 */
#include "streammanagement.h"

#include <QtXml/QDomDocument>

namespace XMPP {

static const QString smNamespace = QStringLiteral("urn:xmpp:sm:3");

StreamManagement::StreamManagement(QObject *parent)
    : QObject(parent)
{
}

// Shared by all instances, so a hold id is never reused by another session. Ids start at 1, which
// leaves 0 to mean that no hold was taken.
std::atomic<quint64> StreamManagement::s_nextHold { 0 };

void StreamManagement::start(const QString &resumptionId)
{
    // reset() clears only the connection's members; the session's own counters and queues are
    // cleared one by one below, and the allowed flag is kept.
    reset();
    m_state.receivedCount = 0;
    m_state.holds.clear();
    m_state.keptHolds.clear();
    m_state.haveCurrentStanza = false;
    m_state.handlingCurrent = false;
    m_state.unread.clear();
    m_state.repeatsToSkip = 0;
    m_state.lastAckSent = 0;
    m_state.ackOwed = false;
    // A new generation makes stanza numbers from the session before recognisable, so that
    // noteRead() and setCurrentStanza() don't apply them to this one.
    ++m_state.generation;
    m_state.serverLastHandled = 0;
    m_state.unacked.clear();
    m_state.unackedMemory.clear();
    m_state.heldMemory = 0;
    m_state.resumptionId = resumptionId;
    m_state.resumeSeconds = 0;
    m_state.locationHost.clear();
    m_state.locationPort = 0;
    m_started = true;
    m_ackTimer.start();
}

void StreamManagement::restore(
    const QString &resumptionId, const QString &host, quint16 port, quint32 handled, quint32 resumeSeconds)
{
    // Must come first, as it zeroes the fields filled in below. The session is then marked as not
    // started, since it only becomes active once resumed() is called.
    start(resumptionId);
    m_started = false;
    m_ackTimer.invalidate();
    m_state.locationHost = host;
    m_state.locationPort = port;
    m_state.resumeSeconds = resumeSeconds;
    m_state.receivedCount = handled;
    // The restored count was already reported, so later answers must not go below it.
    m_state.lastAckSent = handled;
}

void StreamManagement::setLocation(const QString &host, quint16 port)
{
    m_state.locationHost = host;
    m_state.locationPort = port;
}

void StreamManagement::resumed(quint32 handled)
{
    // The queue is to be sent again from its front, and a request made on the old connection will
    // get no answer on this one. What the server already handled is then dropped, so it isn't sent
    // twice.
    m_wasResumed = true;
    m_resendIndex = 0;
    m_awaitingAck = false;
    m_ackTimer.start();
    dropAcknowledged(handled);
}

QDomElement StreamManagement::nextUnacknowledged()
{
    if (m_resendIndex >= m_state.unacked.size())
        return QDomElement();
    // The stanza stays in the queue, as being sent again doesn't acknowledge it; only the index
    // moves on. A null element marks the end.
    return m_state.unacked.at(m_resendIndex++);
}

QDomElement StreamManagement::makeRequest(QDomDocument &doc)
{
    // One request at a time: a null element tells the caller that an answer is still awaited.
    if (m_awaitingAck)
        return QDomElement();
    m_awaitingAck = true;
    m_ackTimer.start();
    return doc.createElementNS(smNamespace, QStringLiteral("r"));
}

QDomElement StreamManagement::makeAck(QDomDocument &doc)
{
    QDomElement a = doc.createElementNS(smNamespace, QStringLiteral("a"));
    const quint32 h = notBelowLastSent(acknowledgeableCount(), "an answer");
    a.setAttribute(QStringLiteral("h"), QString::number(h));
    m_state.lastAckSent = h;
    // An answer that had to stop short leaves a debt. release() and endHandling() later return
    // true when a further answer could report more.
    m_state.ackOwed = h != m_state.receivedCount;
    return a;
}

QDomElement StreamManagement::makeClosingAck(QDomDocument &doc)
{
    // A hold still open is a store still at work: the program has the stanza, and the
    // close ends the session for good.
    quint32 behind = 0;
    if (!m_state.unread.isEmpty())
        behind = m_state.receivedCount - (m_state.unread.first() - 1);
    // Only holds marked by keepHeld() keep the count back here, along with unread stanzas. With 10
    // received and a kept hold on stanza 8, its limit is 7, so behind is 3 and the answer counts
    // 7.
    for (const quint64 id : std::as_const(m_state.keptHolds))
        behind = qMax(behind, quint32(m_state.receivedCount - m_state.holds.value(id)));
    const quint32 h = notBelowLastSent(m_state.receivedCount - behind, "the closing answer");
    QDomElement a = doc.createElementNS(smNamespace, QStringLiteral("a"));
    a.setAttribute(QStringLiteral("h"), QString::number(h));
    m_state.lastAckSent = h;
    return a;
}

void StreamManagement::processAck(quint32 handled)
{
    m_awaitingAck = false;
    m_ackTimer.start();
    dropAcknowledged(handled);
}

int StreamManagement::addUnacknowledged(const QDomElement &e, qint64 memory)
{
    m_state.unacked.append(e);
    m_state.unackedMemory.append(memory);
    // The two lists run in parallel and heldMemory is their sum, so every change to the queue must
    // update all three.
    m_state.heldMemory += memory;
    return m_state.unacked.size();
}

QList<QDomElement> StreamManagement::takeUnacknowledged()
{
    QList<QDomElement> out;
    out.swap(m_state.unacked);
    m_state.unackedMemory.clear();
    m_state.heldMemory = 0;
    // What the server acknowledges from now on is not in the queue.
    m_state.serverLastHandled += quint32(out.size());
    m_resendIndex = 0;
    return out;
}

void StreamManagement::removeUnacknowledged(const QDomElement &e)
{
    // QDomElement compares by node, not by content, so the caller needs a handle to the very
    // element that was queued.
    const qsizetype i = m_state.unacked.indexOf(e);
    if (i < 0)
        return;
    m_state.unacked.removeAt(i);
    m_state.heldMemory -= m_state.unackedMemory.takeAt(i);
    // An entry before the resend position has gone; without this step the next stanza would be
    // passed over.
    if (m_resendIndex > i)
        --m_resendIndex;
}

int StreamManagement::secondsSinceRequest() const
{
    // Rounds up, so 1 ms already counts as one second and 1001 ms as two.
    return int((msecsSinceRequest() + 999) / 1000);
}

qint64 StreamManagement::msecsSinceRequest() const
{
    return m_ackTimer.isValid() ? m_ackTimer.elapsed() : 0;
}

quint32 StreamManagement::markStanzaHandled()
{
    // quint32 arithmetic wraps at 2^32, as XEP-0198 counters do.
    return ++m_state.receivedCount;
}

// With 10 received, a hold on stanza 8 (limit 7) gives behind 3 and a first unread stanza 6 gives
// 5; the larger wins and the result is 5.
quint32 StreamManagement::acknowledgeableCount() const
{
    // The earliest hold is the one furthest behind the count, modulo 2^32.
    quint32 behind = 0;
    for (const quint32 limit : m_state.holds)
        behind = qMax(behind, quint32(m_state.receivedCount - limit));
    if (!m_state.unread.isEmpty())
        behind = qMax(behind, quint32(m_state.receivedCount - (m_state.unread.first() - 1)));
    if (m_state.handlingCurrent)
        behind = qMax(behind, quint32(m_state.receivedCount - (m_state.currentStanza - 1)));
    return m_state.receivedCount - behind;
}

void StreamManagement::noteRead(quint32 generation, quint32 number)
{
    // A stanza of an earlier session has no number in this one, so it must neither touch the
    // unread list nor be held.
    if (generation != m_state.generation) {
        clearCurrentStanza();
        return;
    }
    m_state.unread.removeOne(number);
    setCurrentStanza(generation, number);
    // Set last, because setCurrentStanza() clears it.
    m_state.handlingCurrent = true;
}

// The figure takeResumeCount() would report, worked out without changing any state or logging a
// warning.
quint32 StreamManagement::resumableCount() const
{
    const quint32 h = acknowledgeableCount();
    const quint32 short_ = m_state.lastAckSent - h;
    return short_ == 0 || short_ >= 0x80000000u ? h : m_state.lastAckSent;
}

bool StreamManagement::endHandling()
{
    if (!m_state.handlingCurrent)
        return false;
    m_state.handlingCurrent = false;
    // True only if an earlier answer stopped short and the count has moved since, so the caller
    // doesn't repeat the same figure.
    return m_state.ackOwed && acknowledgeableCount() != m_state.lastAckSent;
}

quint32 StreamManagement::notBelowLastSent(quint32 h, const char *what) const
{
    // Modulo 2^32: h is below when the distance up to the last count is under half the range.
    const quint32 short_ = m_state.lastAckSent - h;
    if (short_ == 0 || short_ >= 0x80000000u)
        return h;
    qWarning("Stream management: %s would have counted %u received stanzas after %u already; it counts %u", what, h,
        m_state.lastAckSent, m_state.lastAckSent);
    return m_state.lastAckSent;
}

void StreamManagement::setCurrentStanza(quint32 generation, quint32 number)
{
    m_state.haveCurrentStanza = generation == m_state.generation;
    m_state.currentStanza = number;
    m_state.handlingCurrent = false;
}

quint64 StreamManagement::hold()
{
    if (!m_state.haveCurrentStanza)
        return 0;
    const quint64 id = ++s_nextHold;
    // Stores the highest count that may be reported while the hold lasts: the stanza just before
    // the held one.
    m_state.holds.insert(id, m_state.currentStanza - 1);
    return id;
}

bool StreamManagement::release(quint64 hold)
{
    // Releasing an unknown id, 0 or the same hold twice does nothing.
    if (m_state.holds.remove(hold) == 0)
        return false;
    m_state.keptHolds.remove(hold);
    return m_state.ackOwed && acknowledgeableCount() != m_state.lastAckSent;
}

void StreamManagement::keepHeld(quint64 hold)
{
    // An id already released is ignored, so keptHolds stays a subset of holds and makeClosingAck()
    // finds a limit for each.
    if (m_state.holds.contains(hold))
        m_state.keptHolds.insert(hold);
}

quint32 StreamManagement::takeResumeCount()
{
    const quint32 h = notBelowLastSent(acknowledgeableCount(), "the resumption");
    // The server sends again what lies above h. With 10 received and h = 7, three repeats are
    // expected, and takeRepeat() returns true once for each. This needs the old receivedCount, so
    // it precedes the rewind below.
    m_state.repeatsToSkip += m_state.receivedCount - h;
    m_state.ackOwed = m_state.receivedCount != h;
    m_state.receivedCount = h;
    m_state.lastAckSent = h;
    return h;
}

bool StreamManagement::takeRepeat()
{
    if (m_state.repeatsToSkip == 0)
        return false;
    --m_state.repeatsToSkip;
    return true;
}

int StreamManagement::takeAckedCount()
{
    // Reading clears the figure, so each acknowledged stanza is reported once.
    const int n = m_ackedCount;
    m_ackedCount = 0;
    return n;
}

void StreamManagement::noteIncomingBytes(int bytes)
{
    // Incoming data shows the connection is alive, so the wait for an answer starts afresh; reads
    // of one or two bytes don't count.
    if (m_awaitingAck && bytes > 2)
        m_ackTimer.start();
}

void StreamManagement::reset()
{
    m_started = false;
    m_wasResumed = false;
    m_ackedCount = 0;
    m_resendIndex = 0;
    m_ackTimer.invalidate();
    m_awaitingAck = false;
}

void StreamManagement::dropAcknowledged(quint32 handled)
{
    // Counters compare modulo 2^32: quint32 equality and increment already wrap.
    while (!m_state.unacked.isEmpty() && handled != m_state.serverLastHandled) {
        // With serverLastHandled 3 and handled 5, the two oldest stanzas leave the queue.
        m_state.unacked.removeFirst();
        m_state.heldMemory -= m_state.unackedMemory.takeFirst();
        ++m_state.serverLastHandled;
        ++m_ackedCount;
    }
    // Nothing left to count against: a session taken up from an earlier process, whose
    // queue went with it, counts on from the server's figure.
    if (m_state.unacked.isEmpty())
        m_state.serverLastHandled = handled;
}

} // namespace XMPP
