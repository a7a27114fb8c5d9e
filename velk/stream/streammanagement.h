#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtXml/QDomElement>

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
    void setLocation(const QString &host, quint16 port);
    void resumed(quint32 handled);
    QDomElement nextUnacknowledged();
    QDomElement makeRequest(QDomDocument &doc);
    QDomElement makeAck(QDomDocument &doc);
    void processAck(quint32 handled);
    // memory: what e holds, as estimated by the caller.
    int addUnacknowledged(const QDomElement &e, qint64 memory = 0);
    qint64 unacknowledgedMemory() const { return m_state.heldMemory; }
    // Empties the queue of unacknowledged stanzas, for a session that cannot resume.
    QList<QDomElement> takeUnacknowledged();
    int secondsSinceRequest() const;
    qint64 msecsSinceRequest() const;
    void markStanzaHandled();
    int takeAckedCount();
    void noteIncomingBytes(int bytes);
    void reset();

private:
    void dropAcknowledged(quint32 handled);

    SmState m_state;
    bool m_started = false;
    bool m_wasResumed = false;
    int m_ackedCount = 0;
    int m_resendIndex = 0;
    QElapsedTimer m_ackTimer;
    bool m_awaitingAck = false;
};

} // namespace XMPP
