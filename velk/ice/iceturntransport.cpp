#include "iceturntransport.h"

#include "iceturntransport_p.h"
#include "stunallocate.h"

#include <QtCore/QThread>

namespace XMPP {

IceTurnTransport::Private::Private(IceTurnTransport *q)
    : QObject(q)
    , q(q)
{
    connect(&turn, &TurnClient::connected, this, &Private::turn_connected);
    connect(&turn, &TurnClient::tlsHandshaken, this, &Private::turn_tlsHandshaken);
    connect(&turn, &TurnClient::closed, this, &Private::turn_closed);
    connect(&turn, &TurnClient::needAuthParams, this, &Private::turn_needAuthParams);
    connect(&turn, &TurnClient::activated, this, &Private::turn_activated);
    connect(&turn, &TurnClient::readyRead, this, &Private::turn_readyRead);
    connect(&turn, &TurnClient::packetsWritten, this, &Private::turn_packetsWritten);
    connect(&turn, &TurnClient::error, this, &Private::turn_error);
    connect(&turn, &TurnClient::debugLine, this, &Private::turn_debugLine);
}

void IceTurnTransport::Private::turn_connected()
{
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("turn_connected"));
}

void IceTurnTransport::Private::turn_tlsHandshaken()
{
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("turn_tlsHandshaken"));
}

void IceTurnTransport::Private::turn_closed()
{
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("turn_closed"));
    emit q->stopped();
}

void IceTurnTransport::Private::turn_needAuthParams(const TransportAddress &addr)
{
    // The credentials were handed over before connecting.
    turn.continueAfterParams(addr);
}

void IceTurnTransport::Private::turn_activated()
{
    StunAllocate *allocate = turn.stunAllocate();
    const TransportAddress reflexive = allocate->reflexiveAddress();
    const TransportAddress relayed = allocate->relayedAddress();
    if (debugLevel >= DL_Packet) {
        emit q->debugLine(QStringLiteral("Server says we are ") + reflexive.toString());
        emit q->debugLine(QStringLiteral("Server relays via ") + relayed.toString());
    }
    relayedAddress = relayed;
    reflexiveAddress = reflexive;
    started = true;
    emit q->started();
}

void IceTurnTransport::Private::turn_readyRead()
{
    // A peer must not be able to grow our memory: past the limit the oldest go.
    int dropped = 0;
    while (turn.pendingPacketCount() > MaxQueuedDatagrams) {
        TransportAddress from;
        turn.read(&from);
        ++dropped;
    }
    if (dropped && debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("Warning: receive queue full, dropped %1 datagrams.").arg(dropped));
    emit q->readyRead(Direct);
}

void IceTurnTransport::Private::turn_packetsWritten(int count, const TransportAddress &addr)
{
    emit q->datagramsWritten(Direct, count, addr);
}

void IceTurnTransport::Private::turn_error(TurnClient::Error e)
{
    Q_UNUSED(e)
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("turn_error: ") + turn.errorString());
    emit q->error(ErrorTurn);
}

void IceTurnTransport::Private::turn_debugLine(const QString &line)
{
    emit q->debugLine(line);
}

IceTurnTransport::IceTurnTransport(QObject *parent)
    : IceTransport(parent)
    , d(new Private(this))
{
}

IceTurnTransport::~IceTurnTransport()
{
    delete d;
}

void IceTurnTransport::setClientSoftwareNameAndVersion(const QString &text)
{
    d->turn.setClientSoftwareNameAndVersion(text);
}

void IceTurnTransport::setProxy(const TurnClient::Proxy &proxy)
{
    d->turn.setProxy(proxy);
}

void IceTurnTransport::setUsername(const QString &user)
{
    d->user = user;
}

void IceTurnTransport::setPassword(const QCA::SecureArray &password)
{
    d->password = password;
}

void IceTurnTransport::start(const TransportAddress &server, TurnClient::Mode mode)
{
    d->server = server;
    d->mode = mode;
    d->turn.setUsername(d->user);
    d->turn.setPassword(d->password);
    d->turn.connectToHost(server, mode);
}

TransportAddress IceTurnTransport::relayedAddress() const
{
    return d->relayedAddress;
}

TransportAddress IceTurnTransport::reflexiveAddress() const
{
    return d->reflexiveAddress;
}

bool IceTurnTransport::isStarted() const
{
    return d->started;
}

void IceTurnTransport::stop()
{
    d->turn.close();
}

bool IceTurnTransport::hasPendingDatagrams(int path) const
{
    Q_UNUSED(path)
    return d->turn.pendingPacketCount() > 0;
}

QByteArray IceTurnTransport::readDatagram(int path, TransportAddress *from)
{
    Q_UNUSED(path)
    return d->turn.read(from);
}

void IceTurnTransport::writeDatagram(int path, const QByteArray &data, const TransportAddress &to)
{
    Q_UNUSED(path)
    d->turn.write(data, to);
}

void IceTurnTransport::addChannelPeer(const TransportAddress &peer)
{
    d->turn.addChannelPeer(peer);
}

void IceTurnTransport::setDebugLevel(int level)
{
    d->debugLevel = level;
    d->turn.setDebugLevel(TurnClient::DebugLevel(qBound(0, level, 2)));
}

void IceTurnTransport::changeThread(QThread *thread)
{
    d->turn.changeThread(thread);
    moveToThread(thread);
}

} // namespace XMPP
