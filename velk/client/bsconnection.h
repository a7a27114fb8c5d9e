#pragma once

#include "bytestream.h"

namespace XMPP {

class BytestreamManager;
class Jid;

// One negotiated byte-stream connection to a peer, of whatever transport.
class BSConnection : public ByteStream {
    Q_OBJECT
public:
    explicit BSConnection(QObject *parent = nullptr)
        : ByteStream(parent)
    {
    }

    virtual void connectToJid(const Jid &peer, const QString &sid) = 0;
    virtual void accept() = 0;
    virtual Jid peer() const = 0;
    virtual QString sid() const = 0;
    virtual BytestreamManager *manager() const = 0;

signals:
    // The stream is open both ways and carries data from now on.
    void connected();
};

} // namespace XMPP
