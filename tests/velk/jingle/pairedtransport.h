/*
 * Gives tests a working data path between two Jingle sessions without sockets. Each side registers
 * its own manager, and both managers refer to one hub. The creating transport sends a random key
 * in its element and the remote one adopts it, which lets the hub match the two after both have
 * started. Connections then hold weak pointers to each other and keep counters for a test to check
 * queueing, read sizes and progress.
 */
#pragma once

#include "connection.h"
#include "jinglemanager.h"
#include "transport.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QQueue>

#include <optional>

// A byte-stream transport for the tests whose two sides' connections are joined in
// memory: what one side writes reaches the other block by block on later event-loop turns.
namespace KivoraTest {

inline const QString pairedNS = QStringLiteral("urn:kivora:test:jingle-paired:0");

class PairedHub;

// One end of a joined pair. It is closed and refuses writes until join() has given it a peer, and
// refuses them again once either end has closed.
class PairedConnection : public XMPP::Jingle::Connection {
    Q_OBJECT
public:
    PairedConnection(PairedHub *hub, XMPP::Jingle::TransportFeatures features, quint64 blockSize);

    XMPP::Jingle::TransportFeatures features() const override { return m_features; }
    quint64 blockSize() const override { return m_blockSize; }
    qint64 bytesToWrite() const override;
    bool hasPendingDatagrams() const override { return !m_incomingDatagrams.isEmpty(); }
    QNetworkDatagram receiveDatagram(qint64 maxSize = -1) override;
    bool sendDatagram(const QNetworkDatagram &datagram) override;
    void close() override;

    void join(PairedConnection *peer);
    void setBlockSize(quint64 size) { m_blockSize = size; }
    // False before join() and again after a close from either side, even while data received
    // earlier can still be read.
    bool isJoined() const { return m_peer; }

    // What the tests look at.
    qint64 maxQueued = 0;
    // The largest size asked for in one read, whatever the read returned.
    qint64 maxReadRequest = 0;
    // Bytes handed to the peer, which also serves as the stream offset passed to tamper().
    qint64 bytesDelivered = 0;
    // Bytes the reader has taken, from the stream and from datagrams alike.
    qint64 bytesRead = 0;

protected:
    qint64 readDataInternal(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void scheduleFlush();
    void flush();
    void receive(const QByteArray &bytes);
    void receiveDatagramFromPeer(const QByteArray &bytes);
    void peerClosed();

    // Not owned and not guarded; the hub must outlive each connection that can still flush.
    PairedHub *m_hub;
    XMPP::Jingle::TransportFeatures m_features;
    quint64 m_blockSize;
    // Weak on both sides, so neither connection keeps the other alive.
    QPointer<PairedConnection> m_peer;
    QQueue<QByteArray> m_outgoingDatagrams;
    QQueue<QByteArray> m_incomingDatagrams;
    // Kept in step with m_outgoingDatagrams, so bytesToWrite() needn't walk the queue.
    qint64 m_queuedDatagramBytes = 0;
    bool m_flushScheduled = false;
    // A close was requested while data was queued; writes are refused until flush() has drained it
    // and completes the close.
    bool m_closing = false;
};

// Negotiates a key and a block size, then leaves the joining to the hub. Both sides must reach
// start(), since a transport that starts alone just waits.
class PairedTransport : public XMPP::Jingle::Transport {
    Q_OBJECT
public:
    PairedTransport(const XMPP::Jingle::TransportManagerPad::Ptr &pad, XMPP::Jingle::Origin creator, PairedHub *hub,
        XMPP::Jingle::TransportFeatures features, quint64 blockSize);

    void prepare() override;
    void start() override;
    void stop() override;
    bool update(const QDomElement &transportElement) override;
    bool hasUpdates() const override { return m_pending; }
    XMPP::Jingle::OutgoingTransportInfoUpdate takeOutgoingUpdate(bool ensureTransportElement) override;
    bool isValid() const override { return true; }
    XMPP::Jingle::TransportFeatures features() const override { return m_features; }
    QSharedPointer<XMPP::Jingle::Connection> addChannel(
        XMPP::Jingle::TransportFeatures features, const QString &channelId, int component) override;
    QList<QSharedPointer<XMPP::Jingle::Connection>> channels() const override;

    // Empty on the remote side until update() has read the peer's element.
    QString key() const { return m_key; }
    // Null until addChannel() is called, either by the application or by the hub while joining.
    QSharedPointer<PairedConnection> pairedConnection() const { return m_connection; }
    bool isStarted() const { return m_started; }
    // Called by the hub after joining; m_connection must exist by then.
    void deliverConnection();

private:
    PairedHub *m_hub;
    XMPP::Jingle::TransportFeatures m_features;
    // Starts as the manager's value and can only shrink in update(). The hub levels the two
    // connections once more when it joins them.
    quint64 m_blockSize;
    QString m_key;
    QSharedPointer<PairedConnection> m_connection;
    bool m_pending = false;
    bool m_started = false;
};

// Joins the two transports that share a key once both have started; also where a test
// changes what travels.
class PairedHub : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Called from each transport's start(). The first caller for a key waits, and the second
    // triggers the join.
    void started(PairedTransport *transport);

    // When set, the byte at this offset of the stream is flipped on its way.
    std::optional<qint64> tamperOffset;

    // Works on its own copy of the bytes. Offsets count per sending connection, so a set offset
    // applies to each direction separately.
    QByteArray tamper(qint64 offset, QByteArray bytes) const;

private:
    // Transports that have started but have no partner yet, by key; the entry is removed when a
    // pair is found.
    QHash<QString, QList<QPointer<PairedTransport>>> m_waiting;
};

class PairedTransportManager;

class PairedPad : public XMPP::Jingle::TransportManagerPad {
    Q_OBJECT
public:
    PairedPad(PairedTransportManager *manager, XMPP::Jingle::Session *session)
        : m_manager(manager)
        , m_session(session)
    {
    }
    QString ns() const override { return pairedNS; }
    XMPP::Jingle::Session *session() const override { return m_session; }
    XMPP::Jingle::TransportManager *manager() const override;

private:
    // Plain pointers that the pad does not own; both objects are expected to outlive their use
    // through it.
    PairedTransportManager *m_manager;
    XMPP::Jingle::Session *m_session;
};

// Passes the same hub, features and block size to each transport it makes. Two managers can offer
// different block sizes, and the pair then settles on the smaller.
class PairedTransportManager : public XMPP::Jingle::TransportManager {
    Q_OBJECT
public:
    // Both sides of a test share one hub; features 0x0400 make datagram connections.
    PairedTransportManager(PairedHub *hub,
        XMPP::Jingle::TransportFeatures features = XMPP::Jingle::TransportFeatures(0x0868), quint64 blockSize = 4096,
        QObject *parent = nullptr);
    ~PairedTransportManager() override;

    XMPP::Jingle::TransportFeatures features() const override { return m_features; }
    void setJingleManager(XMPP::Jingle::Manager *manager) override { m_jingle = manager; }
    QSharedPointer<XMPP::Jingle::Transport> newTransport(
        const XMPP::Jingle::TransportManagerPad::Ptr &pad, XMPP::Jingle::Origin creator) override;
    XMPP::Jingle::TransportManagerPad *pad(XMPP::Jingle::Session *session) override
    {
        // Created without a parent, so its lifetime is up to the caller.
        return new PairedPad(this, session);
    }
    QStringList discoFeatures() const override { return { pairedNS }; }

    // The transports made so far, newest last.
    QList<QPointer<PairedTransport>> transports;

private:
    PairedHub *m_hub;
    XMPP::Jingle::TransportFeatures m_features;
    quint64 m_blockSize;
    // Becomes null when the Jingle manager is destroyed, in which case the destructor has nothing
    // to unregister from.
    QPointer<XMPP::Jingle::Manager> m_jingle;
};

} // namespace KivoraTest
