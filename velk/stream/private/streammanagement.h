#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtXml/QDomElement>

#include <atomic>

class QDomDocument;

namespace XMPP {

// Client state of XEP-0198 stream management: handled-stanza counters both ways,
// the queue of stanzas the server has not acknowledged, the resumption id and
// location, and how long an acknowledgement has been awaited.
class StreamManagement : public QObject {
    Q_OBJECT
public:
    // Kept across protocol resets so that a new connection can resume the session.
    struct SmState {
        bool allowed = false;
        quint32 receivedCount = 0;
        quint32 serverLastHandled = 0;
        QList<QDomElement> unacked;
        // What each of them holds in memory, estimated, and the sum.
        QList<qint64> unackedMemory;
        qint64 heldMemory = 0;
        QString resumptionId;
        QString locationHost;
        quint16 locationPort = 0;
        // Holds on received stanzas by id: the count each lets the server hear at most.
        QMap<quint64, quint32> holds;
        // Of those, the ones that stay until the session ends (see keepHeld()).
        QSet<quint64> keptHolds;
        // The number of the stanza the owner handles now (see setCurrentStanza()).
        quint32 currentStanza = 0;
        bool haveCurrentStanza = false;
        // Whether the owner still handles it: its hold, if it takes one, may still come.
        bool handlingCurrent = false;
        // Numbers of the stanzas counted and not yet read by the owner, in order: parsed
        // while the owner wrote, say. They cannot have a hold yet.
        QList<quint32> unread;
        // Received stanzas that a resumed session brings again, already delivered.
        quint32 repeatsToSkip = 0;
        // The count last sent, and whether an answer stopped short of what was handled.
        quint32 lastAckSent = 0;
        bool ackOwed = false;
        // Counts up with each session started: numbers from another are no use.
        quint32 generation = 0;
        // How long the server keeps the session for a resumption, in seconds; 0: not said.
        quint32 resumeSeconds = 0;
    };

    explicit StreamManagement(QObject *parent = nullptr);

    const SmState &state() const { return m_state; }
    void setAllowed(bool allowed) { m_state.allowed = allowed; }
    bool isAllowed() const { return m_state.allowed; }
    bool isStarted() const { return m_started; }
    bool isResumed() const { return m_wasResumed; }
    bool isActive() const { return m_started || m_wasResumed; }
    QString resumptionId() const { return m_state.resumptionId; }
    void clearResumptionId() { m_state.resumptionId.clear(); }
    QString locationHost() const { return m_state.locationHost; }
    quint16 locationPort() const { return m_state.locationPort; }
    quint32 receivedCount() const { return m_state.receivedCount; }

    void start(const QString &resumptionId);
    // Takes up a session that an earlier stream (of this process or another) left
    // resumable: handled is the count of what was received under it and kept.
    void restore(
        const QString &resumptionId, const QString &host, quint16 port, quint32 handled, quint32 resumeSeconds);
    void setLocation(const QString &host, quint16 port);
    void setResumeSeconds(quint32 seconds) { m_state.resumeSeconds = seconds; }
    quint32 resumeSeconds() const { return m_state.resumeSeconds; }
    void resumed(quint32 handled);
    QDomElement nextUnacknowledged();
    QDomElement makeRequest(QDomDocument &doc);
    // A request is out that the server has not answered yet.
    bool isAwaitingAck() const { return m_awaitingAck; }
    QDomElement makeAck(QDomDocument &doc);
    // The answer that ends the session: every stanza the owner took counts, short of
    // those whose holds were kept (see keepHeld()) and those it never read.
    QDomElement makeClosingAck(QDomDocument &doc);
    quint32 lastAckSent() const { return m_state.lastAckSent; }
    // The count a resumption would send: what may be acknowledged, never below the last sent.
    quint32 resumableCount() const;
    void processAck(quint32 handled);
    // memory: what e holds, as estimated by the caller.
    int addUnacknowledged(const QDomElement &e, qint64 memory = 0);
    qint64 unacknowledgedMemory() const { return m_state.heldMemory; }
    // Empties the queue of unacknowledged stanzas, for a session that cannot resume.
    QList<QDomElement> takeUnacknowledged();
    // A stanza that will not be written after all leaves the queue.
    void removeUnacknowledged(const QDomElement &e);
    int secondsSinceRequest() const;
    qint64 msecsSinceRequest() const;
    // Counts one more received stanza; returns its number, by which it can be held.
    quint32 markStanzaHandled();
    // The count the server may hear: what was handled, short of the earliest hold, of the
    // first stanza the owner has not read, and of the one it still handles.
    quint32 acknowledgeableCount() const;
    // The stanza with this number waits for the owner to read it.
    void noteUnread(quint32 number) { m_state.unread.append(number); }
    // The owner read the stanza with this number (of this generation) and handles it now.
    void noteRead(quint32 generation, quint32 number);
    // The owner is done with what it read; true when an answer sent meanwhile stopped
    // short of the count that may be sent now.
    bool endHandling();
    quint32 generation() const { return m_state.generation; }
    // The stanza with this number (of this generation) is the one the owner handles now.
    void setCurrentStanza(quint32 generation, quint32 number);
    void clearCurrentStanza() { m_state.haveCurrentStanza = false; }
    // The session ended for good: nothing received under it can be held any more.
    void dropHolds()
    {
        m_state.holds.clear();
        m_state.keptHolds.clear();
        m_state.haveCurrentStanza = false;
        m_state.handlingCurrent = false;
        m_state.unread.clear();
        m_state.ackOwed = false;
    }
    // Holds the current stanza and all after it back from the count; 0 when there is no
    // current stanza.
    quint64 hold();
    // Ends a hold; true when an answer sent meanwhile stopped short of the count that
    // may be sent now.
    bool release(quint64 hold);
    // The owner failed to keep what the hold covers: a close does not count it either,
    // so that the server sends it again.
    void keepHeld(quint64 hold);
    // Whether a stanza received now is one a resumed session brought again; it is
    // counted, and not to be delivered a second time.
    bool takeRepeat();
    // The count to resume with: what may be acknowledged. Stanzas counted beyond it will
    // come again, and are then skipped.
    quint32 takeResumeCount();
    int takeAckedCount();
    void noteIncomingBytes(int bytes);
    void reset();

private:
    void dropAcknowledged(quint32 handled);
    // A count never goes below one the server already heard: it would take that as an
    // error and end the session.
    quint32 notBelowLastSent(quint32 h, const char *what) const;

    SmState m_state;
    bool m_started = false;
    bool m_wasResumed = false;
    int m_ackedCount = 0;
    int m_resendIndex = 0;
    QElapsedTimer m_ackTimer;
    bool m_awaitingAck = false;
    // Ids of holds never repeat, so that one released late cannot end another.
    static std::atomic<quint64> s_nextHold;
};

} // namespace XMPP
