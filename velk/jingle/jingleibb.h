#pragma once

#include "connection.h"
#include "jid.h"
#include "transport.h"

#include <QtCore/QPointer>

#include <memory>

namespace XMPP {

class Client;
class IBBConnection;

namespace Jingle {
namespace IBB {

inline const QString transportNS = QStringLiteral("urn:xmpp:jingle:transports:ibb:1");

class Manager;

// One Jingle connection, carried by one in-band bytestream once that stream exists.
class Connection : public XMPP::Jingle::Connection {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<Connection>;

    Connection(Client *client, const Jid &peer, const QString &sid, quint64 blockSize);
    ~Connection() override;

    Jid peer() const;
    QString sid() const;
    quint64 blockSize() const override;
    void setBlockSize(quint64 size);
    TransportFeatures features() const override;
    State state() const;
    void setState(State state);
    Origin creator() const;
    void setCreator(Origin creator);
    // Only a connection waiting for the peer's stream takes one that the peer opens.
    bool awaitsStream() const;
    void setAwaitsStream(bool awaits);
    IBBConnection *stream() const;
    void attachStream(IBBConnection *stream);

    void close() override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;

protected:
    qint64 readDataInternal(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void streamClosed();
    void streamFailed(int code);
    void finish();

    class Private;
    std::unique_ptr<Private> d;
};

// The transport of one content: its connections by stream id, each negotiated with one
// "transport" element.
class Transport : public XMPP::Jingle::Transport {
    Q_OBJECT
public:
    Transport(const TransportManagerPad::Ptr &pad, Origin creator);
    ~Transport() override;

    void prepare() override;
    void start() override;
    bool update(const QDomElement &transportElement) override;
    bool hasUpdates() const override;
    OutgoingTransportInfoUpdate takeOutgoingUpdate(bool ensureTransportElement = false) override;
    bool isValid() const override;
    TransportFeatures features() const override;
    int maxChannelsPerComponent(TransportFeatures features) const override;
    QSharedPointer<XMPP::Jingle::Connection> addChannel(
        TransportFeatures features, const QString &channelId, int component = -1) override;
    QList<QSharedPointer<XMPP::Jingle::Connection>> channels() const override;

    static constexpr quint64 defaultBlockSize = 65535;

private:
    class Private;
    std::unique_ptr<Private> d;
};

class Pad : public TransportManagerPad {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<Pad>;

    Pad(Manager *manager, Session *session);

    QString ns() const override;
    Session *session() const override;
    TransportManager *manager() const override;

private:
    Manager *m_manager;
    Session *m_session;
};

// The in-band transport of one client: makes transports and pads, and keeps every Jingle
// in-band connection by (peer, stream id) so that the peer's streams find theirs.
class Manager : public TransportManager {
    Q_OBJECT
public:
    explicit Manager(QObject *parent = nullptr);
    ~Manager() override;

    TransportFeatures features() const override;
    void setJingleManager(XMPP::Jingle::Manager *manager) override;
    XMPP::Jingle::Manager *jingleManager() const;
    QSharedPointer<XMPP::Jingle::Transport> newTransport(const TransportManagerPad::Ptr &pad, Origin creator) override;
    TransportManagerPad *pad(Session *session) override;
    QStringList discoFeatures() const override;

    // A null pointer when the peer's sid is taken; an empty sid draws a fresh one.
    Connection::Ptr registerConnection(const Jid &peer, const QString &sid, quint64 blockSize);
    // Takes an incoming in-band stream when a connection waits for exactly that peer and sid.
    bool handleIncoming(IBBConnection *stream);

    static QString generateSid();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace IBB
} // namespace Jingle
} // namespace XMPP
