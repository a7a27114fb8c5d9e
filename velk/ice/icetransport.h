#pragma once

#include "transportaddress.h"

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>

class QThread;

namespace XMPP {

// A datagram transport of ICE. Path 0 goes straight between our socket or connection and
// the peer; path 1 goes through a TURN allocation, addressed to and from the peer.
class IceTransport : public QObject {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<IceTransport>;

    enum Path { Direct = 0, Relayed = 1 };
    enum Error { ErrorGeneric = 0, ErrorCustom = 1 };
    // 0 nothing, 1 state lines, 2 also packets and addresses.
    enum DebugLevel { DL_None = 0, DL_Info = 1, DL_Packet = 2 };

    explicit IceTransport(QObject *parent = nullptr);
    ~IceTransport() override;

    virtual void stop() = 0;
    virtual bool hasPendingDatagrams(int path) const = 0;
    virtual QByteArray readDatagram(int path, TransportAddress *from) = 0;
    virtual void writeDatagram(int path, const QByteArray &data, const TransportAddress &to) = 0;
    virtual void addChannelPeer(const TransportAddress &peer) = 0;
    virtual void setDebugLevel(int level) = 0;
    virtual void changeThread(QThread *thread) = 0;

signals:
    void started();
    void stopped();
    void error(int e);
    void readyRead(int path);
    void datagramsWritten(int path, int count, const XMPP::TransportAddress &addr);
    void debugLine(const QString &line);
};

} // namespace XMPP
