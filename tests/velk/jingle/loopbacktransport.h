/*
 * Provides an in-memory transport whose connections the test drives by hand instead of having a
 * real peer behind them. The manager makes a pad for each session and transports that share its
 * feature set; a transport hands out a new connection for each accepted addChannel() call. Bytes
 * passed to a connection's feed() come back out through its ordinary read path.
 */
#pragma once

#include "application.h"
#include "connection.h"
#include "jinglemanager.h"
#include "transport.h"

#include <QtCore/QPointer>

// A transport for the tests: its element carries a counter, its connections are buffers.
namespace KivoraTest {

// A connection with no other end. It starts closed, and feed() or markConnected() opens it.
class LoopbackConnection : public XMPP::Jingle::Connection {
    Q_OBJECT
public:
    LoopbackConnection(XMPP::Jingle::TransportFeatures features, int component = 0)
        : m_features(features)
        , m_component(component)
    {
    }

    XMPP::Jingle::TransportFeatures features() const override { return m_features; }
    int component() const override { return m_component; }
    void feed(const QByteArray &bytes)
    {
        // Data may be fed without markConnected() first; the device is then opened here, and
        // connected() is not emitted.
        if (!isOpen())
            open(QIODevice::ReadWrite);
        appendRead(bytes);
        emit readyRead();
    }
    void markConnected()
    {
        // Opened before the signal, so that a slot on connected() can already read and write.
        open(QIODevice::ReadWrite);
        emit connected();
    }
    // Only reports the error; the device stays open or closed as it was.
    void fail(int code) { emit error(code); }

protected:
    // Reads from the buffer that appendRead() fills in feed().
    qint64 readDataInternal(char *data, qint64 maxSize) override { return ByteStream::readData(data, maxSize); }

private:
    XMPP::Jingle::TransportFeatures m_features;
    int m_component;
};

class LoopbackTransport : public XMPP::Jingle::Transport {
    Q_OBJECT
public:
    LoopbackTransport(const XMPP::Jingle::TransportManagerPad::Ptr &pad, XMPP::Jingle::Origin creator,
        XMPP::Jingle::TransportFeatures features);

    void prepare() override;
    void start() override;
    bool update(const QDomElement &transportElement) override;
    bool hasUpdates() const override { return m_pending; }
    XMPP::Jingle::OutgoingTransportInfoUpdate takeOutgoingUpdate(bool ensureTransportElement) override;
    bool isValid() const override { return true; }
    XMPP::Jingle::TransportFeatures features() const override { return m_features; }
    QSharedPointer<XMPP::Jingle::Connection> addChannel(
        XMPP::Jingle::TransportFeatures features, const QString &channelId, int component) override;
    QList<QSharedPointer<XMPP::Jingle::Connection>> channels() const override { return m_channels; }

    // Something new to tell the peer: the next step sends a transport-info.
    void queueInfo();
    int infosReceived() const { return m_infosReceived; }

private:
    XMPP::Jingle::TransportFeatures m_features;
    QList<QSharedPointer<XMPP::Jingle::Connection>> m_channels;
    // Set by prepare() and queueInfo(), cleared when takeOutgoingUpdate() builds an element;
    // hasUpdates() reports it.
    bool m_pending = false;
    // Raised before it is written, so the first info element carries 1.
    int m_infosSent = 0;
    int m_infosReceived = 0;
};

// Declared ahead because the pad keeps a pointer to it; the pad methods that need the full type
// are defined in the source file.
class LoopbackTransportManager;

class LoopbackPad : public XMPP::Jingle::TransportManagerPad {
    Q_OBJECT
public:
    LoopbackPad(LoopbackTransportManager *manager, XMPP::Jingle::Session *session)
        : m_manager(manager)
        , m_session(session)
    {
    }
    QString ns() const override;
    XMPP::Jingle::Session *session() const override { return m_session; }
    XMPP::Jingle::TransportManager *manager() const override;

private:
    // Neither pointer is owned or guarded, so the manager must be alive whenever ns() is called.
    LoopbackTransportManager *m_manager;
    XMPP::Jingle::Session *m_session;
};

// One namespace with the features given; several managers stand for several transports.
class LoopbackTransportManager : public XMPP::Jingle::TransportManager {
    Q_OBJECT
public:
    LoopbackTransportManager(const QString &ns, XMPP::Jingle::TransportFeatures features, QObject *parent = nullptr);
    ~LoopbackTransportManager() override;

    XMPP::Jingle::TransportFeatures features() const override { return m_features; }
    void setJingleManager(XMPP::Jingle::Manager *manager) override { m_jingle = manager; }
    QSharedPointer<XMPP::Jingle::Transport> newTransport(
        const XMPP::Jingle::TransportManagerPad::Ptr &pad, XMPP::Jingle::Origin creator) override;
    XMPP::Jingle::TransportManagerPad *pad(XMPP::Jingle::Session *session) override
    {
        // Created without a parent, so its lifetime is up to the caller.
        return new LoopbackPad(this, session);
    }
    QStringList discoFeatures() const override { return { m_ns }; }
    QString ns() const { return m_ns; }

private:
    QString m_ns;
    XMPP::Jingle::TransportFeatures m_features;
    // Guarded because the destructor uses it to unregister, and the Jingle manager may be gone by
    // then.
    QPointer<XMPP::Jingle::Manager> m_jingle;
};

} // namespace KivoraTest
