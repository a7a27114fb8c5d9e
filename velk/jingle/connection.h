#pragma once

#include "bytestream.h"
#include "jingle.h"

#include <QtCore/QSharedPointer>
#include <QtNetwork/QNetworkDatagram>

#include <functional>

namespace XMPP {
namespace Jingle {

// The byte stream or datagram channel a transport hands to an application.
class Connection : public ByteStream {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<Connection>;
    using ReadCallback = std::function<void(char *, qint64)>;

    using ByteStream::ByteStream;

    virtual bool hasPendingDatagrams() const;
    virtual QNetworkDatagram receiveDatagram(qint64 maxSize = -1);
    virtual bool sendDatagram(const QNetworkDatagram &datagram);
    virtual quint64 blockSize() const;
    virtual int component() const;
    // Nothing more will be written. A socket ends its sending half once its queue is out,
    // so the far end, or a relay in between, sees the end; reading goes on.
    virtual void endWrites();
    virtual TransportFeatures features() const = 0;

    bool isIncoming() const { return m_incoming; }
    void setIncoming(bool incoming) { m_incoming = incoming; }
    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &id) { m_channelId = id; }
    // Called after every successful read with the bytes just read.
    void setReadCallback(ReadCallback &&callback) { m_readCallback = std::move(callback); }

signals:
    void connected();
    void disconnected();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;
    virtual qint64 readDataInternal(char *data, qint64 maxSize) = 0;

private:
    bool m_incoming = false;
    QString m_channelId;
    ReadCallback m_readCallback;
};

} // namespace Jingle
} // namespace XMPP
