/*
 * Binds one UDP socket for each configured address and port and moves those sockets between this
 * object and borrowers. Changing the addresses or ports binds what is missing, then closes what is
 * no longer wanted. A request looks for a run of consecutive free ports and is split in halves
 * when none fits; returned sockets are emptied and closed if their port or address was dropped
 * meanwhile. All of this works on one list of port items, kept in ascending port order.
 */
#include "udpportreserver.h"

#include <QtNetwork/QUdpSocket>

#include <algorithm>

namespace XMPP {

class UdpPortReserver::Private : public QObject {
    Q_OBJECT
public:
    // lent stays true until lentAddresses is empty, so a port whose sockets come back one by one
    // is not offered again before the last has returned. Lent sockets stay listed in sockets as
    // plain pointers, so a borrower must hand them to release before destroying them.
    struct PortItem {
        int port = 0;
        bool lent = false;
        QList<QUdpSocket *> sockets;
        QList<QHostAddress> lentAddresses;
    };

    UdpPortReserver *q;
    QList<QHostAddress> addresses;
    QList<int> ports;
    QList<PortItem> items;

    explicit Private(UdpPortReserver *reserver)
        : q(reserver)
    {
    }

    void hold(QUdpSocket *socket)
    {
        socket->setParent(q);
        connect(socket, &QUdpSocket::readyRead, this, &Private::sock_readyRead);
    }

    void setPorts(const QList<int> &newPorts)
    {
        QList<int> added;
        for (int port : newPorts) {
            const bool exists
                = std::any_of(items.cbegin(), items.cend(), [port](const PortItem &item) { return item.port == port; });
            if (!exists)
                added += port;
        }
        ports = newPorts;
        std::sort(ports.begin(), ports.end());
        for (int port : std::as_const(added)) {
            PortItem item;
            item.port = port;
            // Inserting before the first larger port keeps items sorted, which findRun needs when
            // it compares neighbours: 5001 added to 5000 and 5002 lands between them.
            const auto at = std::find_if(
                items.begin(), items.end(), [port](const PortItem &existing) { return existing.port > port; });
            items.insert(at, item);
        }
        bindMissing();
        dropUnneeded();
    }

    // Every change of ports or addresses comes through here, so binds that failed earlier are
    // tried again. A failed bind raises no error; it leaves a gap that makes usable refuse the
    // port.
    void bindMissing()
    {
        for (PortItem &item : items) {
            if (!ports.contains(item.port))
                continue;
            for (const QHostAddress &address : std::as_const(addresses)) {
                const bool bound = std::any_of(item.sockets.cbegin(), item.sockets.cend(),
                    [&address](QUdpSocket *socket) { return socket->localAddress() == address; });
                if (bound)
                    continue;
                auto *socket = new QUdpSocket(q);
                if (!socket->bind(address, quint16(item.port))) {
                    delete socket;
                    continue;
                }
                connect(socket, &QUdpSocket::readyRead, this, &Private::sock_readyRead);
                item.sockets += socket;
            }
        }
    }

    // A lent port that is no longer wanted survives here until release calls this again. In an
    // item that stays, a socket goes only when its address is no longer configured and is not out
    // on loan.
    void dropUnneeded()
    {
        for (auto it = items.begin(); it != items.end();) {
            if (!it->lent && !ports.contains(it->port)) {
                for (QUdpSocket *socket : std::as_const(it->sockets))
                    socket->deleteLater();
                it = items.erase(it);
                continue;
            }
            for (auto s = it->sockets.begin(); s != it->sockets.end();) {
                const QHostAddress local = (*s)->localAddress();
                if (!addresses.contains(local) && !it->lentAddresses.contains(local)) {
                    (*s)->deleteLater();
                    s = it->sockets.erase(s);
                } else {
                    ++s;
                }
            }
            ++it;
        }
    }

    bool usable(const PortItem &item) const
    {
        // Without addresses the loop below would pass trivially and a port with no sockets would
        // be lent.
        if (item.lent || addresses.isEmpty())
            return false;
        for (const QHostAddress &address : addresses) {
            const bool bound = std::any_of(item.sockets.cbegin(), item.sockets.cend(),
                [&address](QUdpSocket *socket) { return socket->localAddress() == address; });
            if (!bound)
                return false;
        }
        return true;
    }

    // Returns an index into items, or -1. align steps over positions in items, not port numbers:
    // with ports 5001 to 5004, count 2 and align 2, only the pairs starting at 5001 and 5003 are
    // tried.
    int findRun(int count, int align) const
    {
        const int total = int(items.size());
        for (int start = 0; start < total; start += align) {
            if (start + count > total)
                continue;
            bool ok = true;
            for (int n = start; n < start + count && ok; ++n) {
                ok = usable(items[n]) && (n == start || items[n].port == items[n - 1].port + 1);
            }
            if (ok)
                return start;
        }
        return -1;
    }

    QList<QUdpSocket *> lendItem(PortItem &item, QObject *newParent)
    {
        QList<QUdpSocket *> out;
        item.lent = true;
        for (QUdpSocket *socket : std::as_const(item.sockets)) {
            item.lentAddresses += socket->localAddress();
            // Without this, sock_readyRead would go on discarding datagrams meant for the
            // borrower.
            socket->disconnect(this);
            socket->setParent(newParent);
            out += socket;
        }
        return out;
    }

    QList<QUdpSocket *> lendRun(int start, int count, QObject *newParent)
    {
        QList<QUdpSocket *> out;
        for (int n = start; n < start + count; ++n)
            out += lendItem(items[n], newParent);
        return out;
    }

    QList<QUdpSocket *> acquire(int portCount, QObject *newParent)
    {
        if (portCount < 2) {
            const int start = findRun(1, 1);
            return start < 0 ? QList<QUdpSocket *>() : lendRun(start, 1, newParent);
        }
        // Coarse alignment comes first, to keep free blocks whole. For 4 ports out of 8 with the
        // first and last lent, align 4 fails at indexes 0 and 4, then align 2 finds indexes 2 to
        // 5.
        for (int align = portCount; align >= 2; align /= 2) {
            const int start = findRun(portCount, align);
            if (start >= 0)
                return lendRun(start, portCount, newParent);
        }
        // No run is long enough, so each half is sought alone: 3 becomes 2 and 1. A single port
        // that is not found adds nothing, which is how the result can be short.
        QList<QUdpSocket *> out = acquire((portCount + 1) / 2, newParent);
        out += acquire(portCount / 2, newParent);
        return out;
    }

    // Sockets that no item lists are skipped and keep their parent. Draining also matters for
    // later traffic: QUdpSocket does not signal readyRead again while an earlier datagram is
    // unread.
    void release(const QList<QUdpSocket *> &sockets)
    {
        for (QUdpSocket *socket : sockets) {
            const auto it = std::find_if(
                items.begin(), items.end(), [socket](const PortItem &item) { return item.sockets.contains(socket); });
            if (it == items.end())
                continue;
            const QHostAddress local = socket->localAddress();
            hold(socket);
            it->lentAddresses.removeAll(local);
            if (it->lentAddresses.isEmpty())
                it->lent = false;
            // What arrived while it was out is not ours to keep.
            drain(socket);
        }
        dropUnneeded();
    }

    static void drain(QUdpSocket *socket)
    {
        // A read of zero length still removes the whole datagram from the queue.
        while (socket->hasPendingDatagrams())
            socket->readDatagram(nullptr, 0);
    }

public slots:
    void sock_readyRead()
    {
        if (auto *socket = qobject_cast<QUdpSocket *>(sender()))
            drain(socket);
    }
};

UdpPortReserver::UdpPortReserver(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
}

UdpPortReserver::~UdpPortReserver()
{
    // Held sockets are children of the public object, so QObject deletes them after this; lent
    // ones belong to the borrower's parent.
    delete d;
}

void UdpPortReserver::setAddresses(const QList<QHostAddress> &addresses)
{
    d->addresses = addresses;
    d->bindMissing();
    d->dropUnneeded();
}

void UdpPortReserver::setPorts(int start, int len)
{
    // A start of 5000 and a len of 4 give 5000 to 5003. A len of zero or less gives an empty list,
    // which closes every port not on loan.
    QList<int> ports;
    for (int n = 0; n < len; ++n)
        ports += start + n;
    d->setPorts(ports);
}

void UdpPortReserver::setPorts(const QList<int> &ports)
{
    d->setPorts(ports);
}

QList<QUdpSocket *> UdpPortReserver::acquireSockets(int portCount, QObject *newParent)
{
    return d->acquire(portCount, newParent);
}

void UdpPortReserver::releaseSockets(const QList<QUdpSocket *> &sockets)
{
    d->release(sockets);
}

} // namespace XMPP

#include "udpportreserver.moc"
