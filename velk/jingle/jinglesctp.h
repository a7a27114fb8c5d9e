#pragma once

#include "connection.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

namespace XMPP {
namespace Jingle {
namespace SCTP {

enum class Reliability { Reliable = 0, PartialRetransmits = 1, PartialTimed = 2 };

// "urn:xmpp:jingle:transports:dtls-sctp:1"
QString ns();
// "urn:xmpp:jingle:transports:webrtc-datachannel:0"
QString webrtcDcNs();

class AssociationPrivate;

// The SCTP side of one ICE component's data channels: raw SCTP packets go to and come
// from the transport, WebRTC data channels are handed to applications.
class Association : public QObject {
    Q_OBJECT
public:
    explicit Association(QObject *parent = nullptr);
    ~Association() override;

    // False when the SCTP association could not be created; every channel then fails.
    bool isValid() const;

    void setStreamIdParity(bool localIsDtlsClient);
    void onTransportConnected();
    void onTransportError(int error);
    void onTransportClosed();

    void writeIncoming(const QByteArray &packet);
    QByteArray readOutgoing();

    // channelType without the unordered bit 0x80; null when no stream id is left.
    Connection::Ptr newChannel(quint8 channelType = 0, bool unordered = false, quint32 reliability = 0,
        quint16 priority = 256, const QString &label = QString(), const QString &protocol = QString());
    Connection::Ptr nextChannel();
    QList<Connection::Ptr> channels() const;

    AssociationPrivate *privateObject() const { return d.get(); }

signals:
    void readyReadOutgoing();
    void newIncomingChannel();

private:
    std::unique_ptr<AssociationPrivate> d;
};

} // namespace SCTP
} // namespace Jingle
} // namespace XMPP
