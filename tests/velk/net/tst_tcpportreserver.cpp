/*
 * Drives port discovery over real sockets: a scope hands out a discoverer, the discoverer
 * announces its listeners through portAvailable, and the test takes them as shared pointers. Two
 * small scopes cover two ways of owning a server object, as a child of the scope or without a
 * parent. A discoverer's start is queued, so spies are attached before the event loop runs again.
 * The lifetime tests skip the discoverer and call bindServer directly, then watch ports open and
 * close as the pointers come and go.
 */
#include "socksserver.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"
#include "tcpportscope.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

const QHostAddress reserverLoopback(QHostAddress::LocalHost);

// Plain listeners owned by the group.
class PlainScope : public TcpPortScope {
protected:
    // The scope is the parent, yet a server does not live as long as its scope:
    // sameAddressAndPortShareOneListener sees it deleted as soon as its last pointer is gone.
    TcpPortServer *createServerObject(QTcpServer *socket) override { return new TcpPortServer(socket, this); }
};

// As the SOCKS5 bytestream group does it: a parentless server object whose SOCKS5
// server owns the listening socket.
class SocksScope : public TcpPortScope {
protected:
    TcpPortServer *createServerObject(QTcpServer *socket) override
    {
        auto *server = new TcpPortServer(socket);
        auto *socks = new SocksServer(server);
        socks->setServer(socket);
        return server;
    }
};

// Addresses the discoverer is expected to listen on, with link-local scope.
QList<QHostAddress> usableAddresses()
{
    QList<QHostAddress> result;
    for (const QNetworkInterface &ni : QNetworkInterface::allInterfaces()) {
        // The mask test is nonzero when either flag is set, so an interface drops out here only if
        // it is neither up nor running, or if it is the loopback.
        if (!(ni.flags() & (QNetworkInterface::IsUp | QNetworkInterface::IsRunning))
            || (ni.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : ni.addressEntries()) {
            QHostAddress a = entry.ip();
            if (a.isLoopback() || result.contains(a))
                continue;
            // A link-local address is valid per link, so the interface name has to go with it, as
            // in fe80::1%eth0.
            if (a.protocol() == QAbstractSocket::IPv6Protocol && a.isLinkLocal())
                a.setScopeId(ni.name());
            result.append(a);
        }
    }
    return result;
}

bool canConnect(quint16 port)
{
    QTcpSocket probe;
    // A blocking attempt of at most one second, which needs no event loop. The probe closes again
    // on return, so no connection outlives the check.
    probe.connectToHost(reserverLoopback, port);
    return probe.waitForConnected(1000);
}

} // namespace

class TcpPortReserverTest : public QObject {
    Q_OBJECT

private slots:
    void discovererListensOnEveryUsableAddress()
    {
        TcpPortReserver reserver;
        auto *scope = new PlainScope;
        reserver.registerScope("s5b", scope);
        QCOMPARE(reserver.scope("s5b"), scope);
        QVERIFY(!reserver.scope("other"));

        // The caller owns the discoverer it is given, hence the scoped pointer.
        QScopedPointer<TcpPortDiscoverer> disco(scope->disco());
        QSignalSpy available(disco.data(), &TcpPortDiscoverer::portAvailable);
        // Not exhausted even on a machine without usable addresses, because the queued start has
        // not run yet.
        QVERIFY(!disco->isExhausted());

        const QList<QHostAddress> expected = usableAddresses();
        if (expected.isEmpty()) {
            // Waiting lets the queued start run. With no address to listen on the discoverer gives
            // no signal and just turns exhausted.
            KivoraTest::expectNothingFor(20);
            QCOMPARE(available.count(), 0);
            QVERIFY(disco->isExhausted());
            QSKIP("this machine has only loopback interfaces");
        }
        QVERIFY(available.wait(3000));
        // One signal stands for the whole set of listeners, not one signal per address.
        QCOMPARE(available.count(), 1);
        const QList<TcpPortServerPtr> servers = disco->takeServers();
        // Taking the servers empties the discoverer, and with nothing left to come it counts as
        // exhausted.
        QVERIFY(disco->isExhausted());
        QList<QHostAddress> listening;
        bool sawLinkLocal = false;
        for (const TcpPortServerPtr &server : servers) {
            QCOMPARE(server->portType(), int(TcpPortServer::Direct));
            QVERIFY(server->localPort() != 0);
            QCOMPARE(server->publishPort(), server->localPort());
            QHostAddress bare = server->localAddress();
            if (bare.isLinkLocal() && bare.protocol() == QAbstractSocket::IPv6Protocol) {
                sawLinkLocal = true;
                QVERIFY(!server->localAddress().scopeId().isEmpty());
            }
            bare.setScopeId(QString());
            // Peers get the address without the local interface name.
            QCOMPARE(server->publishHost(), bare.toString());
            QVERIFY(!server->publishHost().contains('%'));
            listening.append(server->localAddress());
        }
        // A link-local address is satisfied by any link-local listener seen above; other addresses
        // must be found exactly.
        for (const QHostAddress &a : expected) {
            if (a.isLinkLocal() && a.protocol() == QAbstractSocket::IPv6Protocol)
                QVERIFY2(sawLinkLocal, qPrintable(a.toString()));
            else
                QVERIFY2(listening.contains(a), qPrintable(a.toString()));
        }
        QCOMPARE(scope->liveServers().size(), servers.size());

        // A second discoverer opens listeners of its own.
        QScopedPointer<TcpPortDiscoverer> again(scope->disco());
        QSignalSpy againAvailable(again.data(), &TcpPortDiscoverer::portAvailable);
        QVERIFY(againAvailable.wait(3000));
        const QList<TcpPortServerPtr> more = again->takeServers();
        QCOMPARE(more.size(), servers.size());
        // The first set is still held here, so a match could not come from a freed object whose
        // memory was used again.
        for (const TcpPortServerPtr &s : more)
            QVERIFY(!servers.contains(s));
    }

    void sameAddressAndPortShareOneListener()
    {
        PlainScope scope;
        // Port 0 lets the system pick a free port, which is then asked for by number to reach the
        // same listener.
        TcpPortServerPtr first = scope.bindServer(reserverLoopback, 0);
        QVERIFY(first);
        const quint16 port = first->localPort();
        TcpPortServerPtr second = scope.bindServer(reserverLoopback, port);
        QCOMPARE(second.data(), first.data());
        // A request for port 0 wants a fresh port, so it must not be given the open listener. The
        // temporary pointer ends with this statement, and its listener with it, or liveServers()
        // would not be empty below.
        QVERIFY(scope.bindServer(reserverLoopback, 0) != first);

        // QPointer turns null when the object is deleted but does not keep it alive, so it shows
        // the moment of deletion: not at the first reset, but at the second, with no event loop
        // run in between.
        QPointer<TcpPortServer> watch(first.data());
        first.reset();
        QVERIFY(watch);
        second.reset();
        QVERIFY(!watch);
        QVERIFY(scope.liveServers().isEmpty());
        QVERIFY(!canConnect(port));

        // The number just given up can be bound again at once, so no stale entry for it is left in
        // the scope.
        TcpPortServerPtr reopened = scope.bindServer(reserverLoopback, port);
        QVERIFY(reopened);
        QVERIFY(canConnect(port));
    }

    void releasingParentlessServerClosesItsPort()
    {
        SocksScope scope;
        TcpPortServerPtr server = scope.bindServer(reserverLoopback, 0);
        QVERIFY(server);
        const quint16 port = server->localPort();
        QVERIFY(canConnect(port));
        server.reset();
        // Polled, unlike the check for the plain server above, so the close may take some turns of
        // the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!canConnect(port), 3000);
        QVERIFY(scope.liveServers().isEmpty());
    }

    void mappingsFollowTheAllowedTypes()
    {
        TcpPortReserver reserver;
        auto *scope = new PlainScope;
        reserver.registerScope("s5b", scope);
        // A mapping added by a handler is announced together with the local listeners.
        connect(&reserver, &TcpPortReserver::newDiscoverer, this,
            [](TcpPortDiscoverer *d) { QVERIFY(d->addExternalMapping("203.0.113.9", 7777, reserverLoopback, 0)); });
        // The handler has to be connected before this call, since newDiscoverer is its only chance
        // to add the mapping ahead of the first announcement. That is why a single signal covers
        // both kinds below.
        QScopedPointer<TcpPortDiscoverer> disco(scope->disco());
        QSignalSpy available(disco.data(), &TcpPortDiscoverer::portAvailable);
        QVERIFY(available.wait(3000));
        QCOMPARE(available.count(), 1);

        const int hasDirect = usableAddresses().isEmpty() ? 0 : int(TcpPortServer::Direct);
        // The result is the set of types still to be had, not the mask passed in: 7 sets three
        // bits, but only the types with a server behind them come back.
        QCOMPARE(disco->restrictTypes(7), hasDirect | int(TcpPortServer::Assisted));
        QCOMPARE(disco->restrictTypes(TcpPortServer::Direct), hasDirect);
        // With only Direct allowed, an external mapping is refused and the call returns false.
        QVERIFY(!disco->addExternalMapping("203.0.113.9", 7778, reserverLoopback, 0));
        // Allowing nothing also drops servers that were already announced but not yet taken.
        QCOMPARE(disco->restrictTypes(0), 0);
        QVERIFY(disco->takeServers().isEmpty());
        QVERIFY(disco->isExhausted());

        QScopedPointer<TcpPortDiscoverer> later(scope->disco());
        disconnect(&reserver, nullptr, this, nullptr);
        // Its start is queued; from then on a new mapping is announced at once.
        QCoreApplication::processEvents();
        // Attached after the start has run, so the first announcement is not counted. The count
        // below is read without waiting, which requires the signal to come from inside
        // addExternalMapping.
        QSignalSpy more(later.data(), &TcpPortDiscoverer::portAvailable);
        QVERIFY(later->addExternalMapping("203.0.113.9", 7779, reserverLoopback, 0));
        QCOMPARE(more.count(), 1);
        const QList<TcpPortServerPtr> servers = later->takeServers();
        // The newest mapping sits at the end of the list; local listeners may stand before it.
        const TcpPortServerPtr assisted = servers.last();
        QCOMPARE(assisted->portType(), int(TcpPortServer::Assisted));
        QCOMPARE(assisted->publishHost(), QString("203.0.113.9"));
        QCOMPARE(assisted->publishPort(), quint16(7779));
        QCOMPARE(assisted->localAddress(), reserverLoopback);
    }

    void discovererWithNothingAllowedIsExhausted()
    {
        PlainScope scope;
        QScopedPointer<TcpPortDiscoverer> disco(scope.disco());
        // Restricted before the queued start runs, so the discoverer is exhausted at once and has
        // to stay silent when the start does come.
        disco->restrictTypes(0);
        QVERIFY(disco->isExhausted());
        QSignalSpy available(disco.data(), &TcpPortDiscoverer::portAvailable);
        KivoraTest::expectNothingFor(20);
        QCOMPARE(available.count(), 0);
        QVERIFY(disco->isExhausted());
    }
};

KIVORA_TEST(TcpPortReserverTest)

#include "tst_tcpportreserver.moc"
