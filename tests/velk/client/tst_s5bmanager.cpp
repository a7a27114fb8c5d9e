/*
 * Feeds scripted XML stanzas into a client session and checks how the bytestream manager
 * negotiates: what it writes back, which state a connection reaches and which hosts it tries. No
 * XMPP server is involved. A test passes text to the stream's receive(), then takes the reply out
 * of the stream's written queue, which is shared by everything the client sends. Taking a stanza
 * empties the queue up to it, so checks for silence must come after the expected request has been
 * taken. Host attempts use real loopback sockets and need the event loop to run.
 */
#include "client.h"
#include "jid.h"
#include "s5bconnection.h"
#include "s5bkey.h"
#include "s5bmanager.h"
#include "sessionstream.h"
#include "socksclient.h"
#include "socksserver.h"
#include "testregistry.h"

#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

// Named, not anonymous: the unity build joins this file with the area's others.
namespace S5BNegotiationTest {

const QString romeo = QStringLiteral("romeo@example.net/orchard");

// A request from romeo as it appears on the wire.
QString requestFromRomeo(const QString &id, const QString &sid, const QString &hosts, bool fast = false)
{
    // The strings go in through a single arg() call, so a percent sign inside the host markup is
    // not taken for another placeholder. The hosts are inserted unescaped because they are XML
    // already.
    return QStringLiteral("<iq type='set' id='%1' from='%2' to='juliet@example.com/balcony'><query "
                          "xmlns='http://jabber.org/protocol/bytestreams' sid='%3'>%4%5</query></iq>")
        .arg(
            id, romeo, sid, hosts, fast ? QStringLiteral("<fast xmlns='http://kivora.im/jabber/stream'/>") : QString());
}

QString streamHost(const QString &jid, quint16 port, bool proxy = false)
{
    // Chained arg() calls each fill the lowest marker left, so a jid containing something like %2
    // would swallow the port.
    return QStringLiteral("<streamhost jid='%1' host='127.0.0.1' port='%2'>%3</streamhost>")
        .arg(jid)
        .arg(port)
        .arg(proxy ? QStringLiteral("<proxy xmlns='http://kivora.im/jabber/stream'/>") : QString());
}

// Discards stanzas until an iq of the wanted type turns up, and leaves those behind it queued.
// Without a match the queue ends up empty and the result is a null element, whose attributes read
// as empty strings.
QDomElement takeIq(SessionStream &stream, const QString &type)
{
    while (!stream.written.isEmpty()) {
        const QDomElement e = stream.takeWritten();
        if (e.tagName() == QLatin1String("iq") && e.attribute(QStringLiteral("type")) == type)
            return e;
    }
    return QDomElement();
}

// Joins the condition's tag name and the text, as in "not-acceptable Not acceptable". The
// condition has to be the first child of the error element, because its name is taken by position.
QString errorText(const QDomElement &iq)
{
    const QDomElement error = iq.firstChildElement(QStringLiteral("error"));
    return error.firstChildElement().tagName() + QLatin1Char(' ')
        + error.firstChildElement(QStringLiteral("text")).text();
}

// Port 0 lets the system pick a free port. The probe closes when the function returns, so a
// connection attempt to that port fails quickly instead of hanging.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

struct ManagerFixture {
    ManagerFixture()
        : manager(&f.client)
    {
        // Drops what session setup wrote, so that the first stanza a test takes comes from the
        // exchange under test.
        f.stream.written.clear();
    }

    S5BConnection *incoming(const QString &id, const QString &sid, const QString &hosts)
    {
        QSignalSpy ready(&manager, &BytestreamManager::incomingReady);
        f.stream.receive(requestFromRomeo(id, sid, hosts));
        // No event loop runs between receive() and this check, so the request must be announced
        // synchronously and exactly once. Otherwise the caller gets null. The callers take
        // ownership of the connection.
        return ready.count() == 1 ? manager.takeIncoming() : nullptr;
    }

    // Declared ahead of the manager because the manager is built on this session's client and must
    // be destroyed before it.
    SessionFixture f;
    S5BManager manager;
};

// A streamhost that grants UDP associations and reads the datagrams sent to its port,
// but never confirms them.
class SilentDatagramHost : public QObject {
public:
    SilentDatagramHost()
    {
        auto *listener = new QTcpServer;
        listener->listen(QHostAddress(QHostAddress::LocalHost), 0);
        port = listener->serverPort();
        // TCP and UDP ports are separate, so the datagram socket can take the listener's number.
        // The offer carries a single port for both.
        udp.bind(QHostAddress(QHostAddress::LocalHost), port);
        socks.setServer(listener);
        connect(&socks, &SocksServer::incomingReady, this, [this] {
            while (SocksClient *c = socks.takeIncoming()) {
                c->setParent(this);
                connect(c, &SocksClient::incomingMethods, c, [c](int) { c->chooseMethod(SocksClient::MethodNoAuth); });
                connect(c, &SocksClient::incomingUDPAssociateRequest, c,
                    [c] { c->grantUDPAssociate(QStringLiteral("127.0.0.1"), 0); });
            }
        });
        connect(&udp, &QUdpSocket::readyRead, this, [this] {
            // Reads until nothing is pending, since one readyRead may stand for several datagrams
            // and a skipped one could hold back the next signal.
            while (udp.hasPendingDatagrams()) {
                QByteArray datagram(int(udp.pendingDatagramSize()), Qt::Uninitialized);
                udp.readDatagram(datagram.data(), datagram.size());
                QString host;
                quint16 destPort = 0;
                QByteArray payload;
                if (SocksUDP::unframe(datagram, &host, &destPort, &payload))
                    inits << payload;
                // The address field of the SOCKS header carries the session key here, not a real
                // host name. The latest datagram's value is kept.
                key = host;
            }
        });
    }

    SocksServer socks;
    QUdpSocket udp;
    quint16 port = 0;
    QList<QByteArray> inits;
    QString key;
};

class S5BManagerTest : public QObject {
    Q_OBJECT

private slots:
    void closingAWaitingRequestRefusesIt()
    {
        ManagerFixture m;
        // The port is a dead one, but the request is turned down before accept() could start on
        // it.
        std::unique_ptr<S5BConnection> c(m.incoming("r1", "s5b_1", streamHost("host.example.org", closedPort())));
        QVERIFY(c);
        QCOMPARE(c->state(), int(S5BConnection::AwaitingAccept));
        QCOMPARE(c->peer().full(), romeo);
        c->close();
        const QDomElement refusal = takeIq(m.f.stream, QStringLiteral("error"));
        QCOMPARE(refusal.attribute(QStringLiteral("to")), romeo);
        // The refusal has to repeat the request's id, or the peer could not match it to what it
        // asked.
        QCOMPARE(refusal.attribute(QStringLiteral("id")), QStringLiteral("r1"));
        QCOMPARE(errorText(refusal), QStringLiteral("not-acceptable Not acceptable"));
        QCOMPARE(c->state(), int(S5BConnection::Idle));
    }

    void closingWhileTryingHostsRefusesTheRequest()
    {
        // A listener that never speaks SOCKS5 keeps the attempt open.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress(QHostAddress::LocalHost), 0));
        ManagerFixture m;
        std::unique_ptr<S5BConnection> c(m.incoming("r2", "s5b_2", streamHost("host.example.org", mute.serverPort())));
        QVERIFY(c);
        QSignalSpy trying(c.get(), &S5BConnection::tryingHosts);
        c->accept();
        QCOMPARE(c->state(), int(S5BConnection::Connecting));
        QCOMPARE(trying.count(), 1);
        // Waiting for the TCP connection proves that the attempt is really under way before
        // close() interrupts it.
        QVERIFY(mute.waitForNewConnection(5000));
        c->close();
        const QDomElement refusal = takeIq(m.f.stream, QStringLiteral("error"));
        QCOMPARE(refusal.attribute(QStringLiteral("id")), QStringLiteral("r2"));
        QCOMPARE(errorText(refusal), QStringLiteral("not-acceptable Not acceptable"));
    }

    void streamIdInUseLeavesTheSecondConnectionIdle()
    {
        ManagerFixture m;
        std::unique_ptr<S5BConnection> first(m.manager.newConnection());
        std::unique_ptr<S5BConnection> second(m.manager.newConnection());
        first->connectToJid(Jid(romeo), QStringLiteral("s5b_3"));
        QCOMPARE(first->state(), int(S5BConnection::Requesting));
        // Taking the first request also empties the queue, which lets the later isEmpty() checks
        // prove that the second connection sent nothing.
        const QDomElement request = takeIq(m.f.stream, QStringLiteral("set"));
        QCOMPARE(request.attribute(QStringLiteral("to")), romeo);
        QVERIFY(!m.manager.isStreamIdFree(Jid(romeo), QStringLiteral("s5b_3")));
        QVERIFY(m.manager.isStreamIdFree(Jid(romeo), QStringLiteral("s5b_4")));

        second->connectToJid(Jid(romeo), QStringLiteral("s5b_3"));
        QCOMPARE(second->state(), int(S5BConnection::Idle));
        QVERIFY(m.f.stream.written.isEmpty());
        // Neither writes nor acceptance do anything before the stream is up.
        QCOMPARE(first->write("early"), qint64(-1));
        second->accept();
        QCOMPARE(second->state(), int(S5BConnection::Idle));
        QVERIFY(m.f.stream.written.isEmpty());
    }

    void initiatorTriesTheTargetsProxyOnlyAfterItsDirectHostsFailed()
    {
        ManagerFixture m;
        std::unique_ptr<S5BConnection> c(m.manager.newConnection());
        QList<StreamHostList> tried;
        connect(c.get(), &S5BConnection::tryingHosts, this, [&tried](const StreamHostList &h) { tried << h; });
        QSignalSpy accepted(c.get(), &S5BConnection::accepted);
        c->connectToJid(Jid(romeo), QStringLiteral("s5b_5"));
        const QDomElement request = takeIq(m.f.stream, QStringLiteral("set"));
        QVERIFY(!request.firstChildElement(QStringLiteral("query")).firstChildElement(QStringLiteral("fast")).isNull());

        // The target's fast-mode offer: a direct host nobody listens on, and its proxy.
        m.f.stream.receive(requestFromRomeo(QStringLiteral("offer1"), QStringLiteral("s5b_5"),
            streamHost(romeo, closedPort()) + streamHost(QStringLiteral("proxy.example.net"), closedPort(), true)));
        // The offer comes from the peer already being asked and repeats the sid s5b_5, so it
        // counts as acceptance of the waiting connection. Its two hosts are split, and the first
        // round holds the direct one alone.
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(tried.size(), 1);
        QCOMPARE(tried.first().size(), 1);
        QCOMPARE(tried.first().first().jid().full(), romeo);

        // Whichever comes first, the direct host's failure or the refusal of this side's
        // request, the proxy is tried only once both are in.
        m.f.stream.receive(QStringLiteral("<iq type='error' id='%1' from='%2'><error type='cancel'>"
                                          "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                               .arg(request.attribute(QStringLiteral("id")), romeo));
        // The refusal was handled synchronously, but the failed connect is reported through the
        // event loop, so the second round has to be waited for.
        QTRY_COMPARE(tried.size(), 2);
        QCOMPARE(tried.last().size(), 1);
        QCOMPARE(tried.last().first().jid().full(), QStringLiteral("proxy.example.net"));
        QVERIFY(tried.last().first().isProxy());
    }

    // A session that ends before a disposed connection's delay is up takes it along.
    void connectionDisposedLaterGoesWithTheManager()
    {
        SessionFixture f;
        auto manager = std::make_unique<S5BManager>(&f.client);
        // A QPointer turns null when its object is deleted, which makes the deletion visible
        // below.
        QPointer<BSConnection> later = manager->makeConnection();
        // The delay of 60000 ms is far longer than the test, so the deletion seen after reset()
        // cannot come from the timer.
        manager->disposeConnection(later, 60000);
        QVERIFY(later);
        manager.reset();
        QVERIFY(!later);
    }

    // Datagram mode is this library's own extension; the test plays the streamhost.
    void unconfirmedDatagramPathIsAbandonedAfterFiveInitDatagrams()
    {
        SilentDatagramHost host;
        ManagerFixture m;
        // At 40 ms apart, five datagrams take about a fifth of a second, well inside the 5000 ms
        // allowed for the failure.
        m.manager.setInitDatagramIntervalMs(40);
        QSignalSpy ready(&m.manager, &BytestreamManager::incomingReady);
        m.f.stream.receive(
            QStringLiteral("<iq type='set' id='u1' from='%1' to='juliet@example.com/balcony'><query "
                           "xmlns='http://jabber.org/protocol/bytestreams' sid='s5b_6' mode='udp'>%2</query></iq>")
                .arg(romeo, streamHost(romeo, host.port)));
        QCOMPARE(ready.count(), 1);
        std::unique_ptr<S5BConnection> c(m.manager.takeIncoming());
        QCOMPARE(c->mode(), S5BConnection::Datagram);
        QSignalSpy failed(c.get(), &ByteStream::error);
        c->accept();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toInt(), int(ByteStream::StreamHostNotFound));
        QCOMPARE(host.inits.size(), 5);
        for (const QByteArray &init : std::as_const(host.inits))
            QCOMPARE(init, QByteArray("juliet@example.com/balcony"));
        // The key depends on the order of the two addresses: the requesting side goes first, here
        // romeo, and the target second.
        QCOMPARE(host.key, makeS5BKey(QStringLiteral("s5b_6"), Jid(romeo), m.f.client.jid()));
        const QDomElement refusal = takeIq(m.f.stream, QStringLiteral("error"));
        QCOMPARE(refusal.attribute(QStringLiteral("id")), QStringLiteral("u1"));
        QCOMPARE(errorText(refusal), QStringLiteral("remote-server-not-found Could not connect to given hosts"));
    }
};

KIVORA_TEST(S5BManagerTest)

} // namespace S5BNegotiationTest

#include "tst_s5bmanager.moc"
