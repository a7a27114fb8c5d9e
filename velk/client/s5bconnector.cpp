/*
 * Races SOCKS5 connections to several streamhosts and hands over the first one that succeeds.
 * connectToHosts() creates one Item per host and starts them together; item_result() keeps the
 * winner's socket and retires the rest. In datagram mode an open connection is not enough: the
 * Item repeats init datagrams until udpAcknowledged() confirms the path. A single timer limits the
 * whole race, and the caller collects the outcome with takeSocket() and takeUdpRelay().
 */
#include "s5bconnector.h"

#include "s5bconnectoritem.h"
#include "socksclient.h"

#include <QtCore/QCoreApplication>

namespace XMPP {

namespace {
const int connectorInitIntervalMs = 5000;
} // namespace

S5BConnector::Item::Item(
    const Jid &self, const StreamHost &host, const QString &key, bool datagram, int intervalMs, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_key(key)
    , m_datagram(datagram)
    , m_self(self)
{
    m_socket = new SocksClient(this);
    connect(m_socket, &SocksClient::connected, this, &Item::sc_connected);
    connect(m_socket, &ByteStream::error, this, &Item::sc_error);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &Item::trySendUDP);
}

S5BConnector::Item::~Item()
{
    drop();
}

void S5BConnector::Item::start()
{
    m_socket->connectToHost(m_host.host(), m_host.port(), m_key, 0, m_datagram);
}

void S5BConnector::Item::drop()
{
    m_timer.stop();
    // The relay is the socket's child; the socket may be the one reporting right now.
    m_relay = nullptr;
    if (m_socket) {
        // Disconnected before the deferred deletion, so that nothing the socket still emits comes
        // back to this attempt.
        m_socket->disconnect(this);
        // Deleted later, and with the application should that be the end: a socket let go
        // of as the program quits would be left over.
        m_socket->setParent(QCoreApplication::instance());
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

SocksClient *S5BConnector::Item::takeSocket()
{
    SocksClient *socket = m_socket;
    m_socket = nullptr;
    if (socket) {
        socket->disconnect(this);
        socket->setParent(nullptr);
    }
    return socket;
}

SocksUDP *S5BConnector::Item::takeRelay()
{
    SocksUDP *relay = m_relay;
    m_relay = nullptr;
    return relay;
}

void S5BConnector::Item::sc_connected()
{
    if (!m_datagram) {
        // From here on the attempt no longer listens: a later socket error must not add a failure
        // to the success reported next.
        m_socket->disconnect(this);
        emit result(true);
        return;
    }
    // Init datagrams go to port 1 of the key; data later to port 0.
    m_relay = m_socket->createUDP(m_key, 1, m_socket->peerAddress(), m_socket->peerPort());
    m_sent = 0;
    m_timer.start();
    trySendUDP();
}

void S5BConnector::Item::sc_error(int code)
{
    Q_UNUSED(code)
    drop();
    emit result(false);
}

void S5BConnector::Item::trySendUDP()
{
    // At the default interval, datagrams go out 0, 5, 10, 15 and 20 s after the association opens.
    // The tick at 25 s finds m_sent at 5 and fails the attempt.
    if (m_sent >= maxInitDatagrams) {
        drop();
        emit result(false);
        return;
    }
    if (m_relay)
        m_relay->writeFramed(m_self.full().toUtf8());
    ++m_sent;
}

void S5BConnector::Item::acknowledge()
{
    // Without this stop, a later tick could reach the limit and drop the socket that was just
    // confirmed.
    m_timer.stop();
    if (m_relay)
        m_relay->change(m_key, 0);
    if (m_socket)
        m_socket->disconnect(this);
    emit result(true);
}

class S5BConnector::Private {
public:
    SocksClient *socket = nullptr;
    SocksUDP *relay = nullptr;
    QList<Item *> items;
    StreamHost used;
    QTimer timer;
    int initIntervalMs = connectorInitIntervalMs;
};

S5BConnector::S5BConnector(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->timer.setSingleShot(true);
    connect(&d->timer, &QTimer::timeout, this, &S5BConnector::t_timeout);
}

S5BConnector::~S5BConnector()
{
    reset();
    delete d;
}

void S5BConnector::setInitDatagramIntervalMs(int msecs)
{
    d->initIntervalMs = msecs;
}

void S5BConnector::connectToHosts(
    const Jid &self, const StreamHostList &hosts, const QString &key, bool datagram, int seconds)
{
    reset();
    for (const StreamHost &host : hosts) {
        auto *item = new Item(self, host, key, datagram, d->initIntervalMs, this);
        connect(item, &Item::result, this, &S5BConnector::item_result);
        d->items.append(item);
    }
    // Started once the list is complete, because item_result() takes an empty list to mean that
    // every attempt has failed.
    for (Item *item : std::as_const(d->items))
        item->start();
    d->timer.start(seconds * 1000);
}

SocksClient *S5BConnector::takeSocket()
{
    SocksClient *socket = d->socket;
    d->socket = nullptr;
    return socket;
}

SocksUDP *S5BConnector::takeUdpRelay()
{
    SocksUDP *relay = d->relay;
    d->relay = nullptr;
    return relay;
}

StreamHost S5BConnector::usedHost() const
{
    return d->used;
}

void S5BConnector::udpAcknowledged(const Jid &jid)
{
    for (Item *item : std::as_const(d->items)) {
        // An attempt without a relay is still connecting and has sent no init datagram that could
        // be confirmed.
        if (item->host().jid().compare(jid) && item->hasRelay()) {
            item->acknowledge();
            return;
        }
    }
}

void S5BConnector::reset()
{
    d->timer.stop();
    // The relay goes first because it is the socket's child: deleting the socket would delete it
    // too and leave d->relay dangling.
    delete d->relay;
    d->relay = nullptr;
    delete d->socket;
    d->socket = nullptr;
    const QList<Item *> items = d->items;
    d->items.clear();
    qDeleteAll(items);
}

void S5BConnector::item_result(bool success)
{
    auto *item = qobject_cast<Item *>(sender());
    if (!item || !d->items.contains(item))
        return;
    if (success) {
        delete d->relay;
        delete d->socket;
        // The relay belongs to the socket; both leave the attempt together.
        d->relay = item->takeRelay();
        d->socket = item->takeSocket();
        d->used = item->host();
        const QList<Item *> items = d->items;
        d->items.clear();
        // The winner is retired along with the others; its socket and relay have left it by now,
        // so its destructor finds nothing to drop.
        for (Item *other : items)
            retire(other);
        d->timer.stop();
        emit result(true);
        return;
    }
    d->items.removeOne(item);
    retire(item);
    // Failure is reported with the last attempt: of three hosts, the first two to fail pass
    // without a signal.
    if (d->items.isEmpty()) {
        d->timer.stop();
        emit result(false);
    }
}

void S5BConnector::retire(Item *item)
{
    // Whoever hears result() may delete this connector; the attempt on the stack must
    // outlive that.
    item->disconnect(this);
    // The application's until then, so that one retired as the program quits goes with it.
    item->setParent(QCoreApplication::instance());
    item->deleteLater();
}

void S5BConnector::t_timeout()
{
    reset();
    emit result(false);
}

} // namespace XMPP
