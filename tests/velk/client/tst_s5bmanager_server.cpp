#include "clientaccount.h"
#include "prosodyserver.h"
#include "s5bconnection.h"
#include "s5bkey.h"
#include "s5bmanager.h"
#include "s5bprotocol.h"
#include "s5bpushtask.h"
#include "s5bserver.h"
#include "s5btask.h"
#include "socksclient.h"
#include "socksserver.h"
#include "stanza.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

// Named, not anonymous: the unity build joins this file with the area's others.
namespace S5BSessionTest {

QString newSid()
{
    return QStringLiteral("s5b_%1%2")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

QByteArray patternBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A logged-in session with its own SOCKS5 bytestream manager and, when asked, one
// listening server on loopback that every offer publishes.
struct Peer {
    ClientAccount account;
    std::unique_ptr<S5BManager> manager;
    TcpPortReserver reserver;
    S5BServersProducer *scope = nullptr;
    TcpPortServerPtr listener;

    Peer(const KivoraTest::ProsodyServer &server, const QString &user)
        : account(server, server.account(user).password)
    {
    }

    bool login(const KivoraTest::ProsodyServer &server, const QString &user)
    {
        if (!account.login(Jid(user, server.domain(), QStringLiteral("desk"))))
            return false;
        manager = std::make_unique<S5BManager>(&account.client);
        return true;
    }

    void publishLocalServer()
    {
        scope = new S5BServersProducer;
        reserver.registerScope(QStringLiteral("s5b"), scope);
        listener = scope->bindServer(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&reserver, &TcpPortReserver::newDiscoverer, &reserver, [this](TcpPortDiscoverer *disco) {
            disco->addExternalMapping(QStringLiteral("127.0.0.1"), listener->localPort(),
                QHostAddress(QHostAddress::LocalHost), listener->localPort());
        });
        account.client.setTcpPortReserver(&reserver);
    }

    S5BServer *localServer() const { return qobject_cast<S5BServer *>(listener.data()); }
    Jid jid() const { return account.client.jid(); }
};

// Everything a connection reports, for checks of order and outcome.
struct ConnectionLog {
    QStringList events;
    int errorCode = 0;
    StreamHostList tried;

    explicit ConnectionLog(S5BConnection *c)
    {
        QObject::connect(c, &S5BConnection::proxyQuery, c, [this] { events << QStringLiteral("proxyQuery"); });
        QObject::connect(c, &S5BConnection::requesting, c, [this] { events << QStringLiteral("requesting"); });
        QObject::connect(c, &S5BConnection::accepted, c, [this] { events << QStringLiteral("accepted"); });
        QObject::connect(c, &S5BConnection::tryingHosts, c, [this](const StreamHostList &hosts) {
            events << QStringLiteral("tryingHosts");
            tried = hosts;
        });
        QObject::connect(c, &S5BConnection::proxyConnect, c, [this] { events << QStringLiteral("proxyConnect"); });
        QObject::connect(c, &BSConnection::connected, c, [this] { events << QStringLiteral("connected"); });
        QObject::connect(c, &ByteStream::error, c, [this](int code) {
            events << QStringLiteral("error");
            errorCode = code;
        });
    }

    bool has(const QString &event) const { return events.contains(event); }
};

// Reads a stream until it holds that many bytes or nothing more comes.
QByteArray readUntil(QIODevice *device, qint64 size, int ms = 20000)
{
    QByteArray received = device->readAll();
    QSignalSpy ready(device, &QIODevice::readyRead);
    while (received.size() < size && (device->bytesAvailable() > 0 || ready.wait(ms)))
        received += device->readAll();
    return received;
}

// Writes all of data, a window at a time, as an application pumps a file; the rest
// goes out while the test waits on the reader.
class Pump : public QObject {
public:
    Pump(QIODevice *device, const QByteArray &data)
        : device(device)
        , data(data)
    {
        connect(device, &QIODevice::bytesWritten, this, &Pump::fill);
        fill();
    }

    void fill()
    {
        while (offset < data.size() && device->bytesToWrite() < 256 * 1024) {
            const qint64 n = device->write(data.constData() + offset, qMin<qint64>(64 * 1024, data.size() - offset));
            if (n <= 0)
                return;
            offset += n;
        }
    }

    QIODevice *device;
    QByteArray data;
    qint64 offset = 0;
};

// A SOCKS5 streamhost made by the test: it grants CONNECT requests at once or holds
// them without an answer, and keeps the accepted streams.
class TestStreamHost : public QObject {
public:
    explicit TestStreamHost(bool answers)
        : answers(answers)
    {
        auto *listener = new QTcpServer;
        listener->listen(QHostAddress(QHostAddress::LocalHost), 0);
        port = listener->serverPort();
        socks.setServer(listener);
        connect(&socks, &SocksServer::incomingReady, this, [this] {
            while (SocksClient *c = socks.takeIncoming()) {
                c->setParent(this);
                clients.append(c);
                connect(c, &SocksClient::incomingMethods, c, [c](int) { c->chooseMethod(SocksClient::MethodNoAuth); });
                connect(c, &SocksClient::incomingConnectRequest, c, [this, c](const QString &host, int) {
                    requested = host;
                    if (this->answers)
                        c->grantConnect();
                });
            }
        });
    }

    // Streams whose peer has not gone.
    int openStreams() const
    {
        int n = 0;
        for (const auto &c : clients)
            n += (c && c->isOpen()) ? 1 : 0;
        return n;
    }
    SocksClient *stream() const
    {
        for (const auto &c : clients)
            if (c && c->isOpen())
                return c;
        return nullptr;
    }

    bool answers;
    quint16 port = 0;
    SocksServer socks;
    QList<QPointer<SocksClient>> clients;
    QString requested;
};

class S5BManagerServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    KivoraTest::ProsodyServer *server = nullptr;

    // The incoming connection of the next request the peer makes.
    S5BConnection *nextIncoming(Peer &target)
    {
        QSignalSpy ready(target.manager.get(), &BytestreamManager::incomingReady);
        if (!ready.wait(10000))
            return nullptr;
        return target.manager->takeIncoming();
    }

    // Sends a request in this side's own words, outside any manager.
    JT_S5B *rawRequest(Peer &from, const Jid &to, const QString &sid, const StreamHostList &hosts, bool fast = false)
    {
        auto *task = new JT_S5B(from.account.client.rootTask());
        task->requestStream(to, sid, makeS5BKey(sid, from.jid(), to), hosts, fast, false);
        task->go(true);
        return task;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<SocksClient *>();
        server = new KivoraTest::ProsodyServer;
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        delete server;
        server = nullptr;
    }

    // Fast mode is this library's own extension, so both sides are velk clients.
    void carriesBytesBothWaysBetweenTwoOwnClients_data()
    {
        QTest::addColumn<bool>("targetOffers");
        QTest::newRow("initiator's server only") << false;
        QTest::newRow("both sides offer servers") << true;
    }

    void carriesBytesBothWaysBetweenTwoOwnClients()
    {
        QFETCH(bool, targetOffers);
        Peer alice(*server, QStringLiteral("alice"));
        Peer bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.login(*server, QStringLiteral("alice")));
        QVERIFY(bob.login(*server, QStringLiteral("bob")));
        alice.publishLocalServer();
        if (targetOffers)
            bob.publishLocalServer();

        std::unique_ptr<S5BConnection> out(alice.manager->newConnection());
        ConnectionLog outLog(out.get());
        const QString sid = newSid();
        out->connectToJid(bob.jid(), sid);
        QCOMPARE(out->state(), int(S5BConnection::Requesting));
        QVERIFY(!alice.manager->isStreamIdFree(bob.jid(), sid));

        std::unique_ptr<S5BConnection> in(nextIncoming(bob));
        QVERIFY(in);
        QCOMPARE(in->peer().full(), alice.jid().full());
        QCOMPARE(in->sid(), sid);
        QCOMPARE(in->state(), int(S5BConnection::AwaitingAccept));
        ConnectionLog inLog(in.get());
        in->accept();
        QVERIFY(KivoraTest::waitUntil([&] { return inLog.has("connected") && outLog.has("connected"); }, 15000));
        QCOMPARE(outLog.events.first(), QStringLiteral("requesting"));
        QVERIFY(outLog.has("accepted"));
        QCOMPARE(inLog.tried.value(0).port(), int(alice.listener->localPort()));

        const QByteArray there = patternBytes(1024 * 1024, 7);
        const QByteArray back = patternBytes(300 * 1024, 8);
        Pump toBob(out.get(), there);
        QCOMPARE(sha256(readUntil(in.get(), there.size())), sha256(there));
        Pump toAlice(in.get(), back);
        QCOMPARE(sha256(readUntil(out.get(), back.size())), sha256(back));

        // A close reaches the other side, and what it sent before stays readable.
        in->write("last words");
        in->close();
        QSignalSpy closed(out.get(), &ByteStream::connectionClosed);
        QVERIFY(closed.wait(5000) || out->state() == S5BConnection::Idle);
        QCOMPARE(out->readAll(), QByteArray("last words"));
        QCOMPARE(outLog.errorCode, 0);
        QCOMPARE(inLog.errorCode, 0);
    }
};

KIVORA_TEST(S5BManagerServerTest)

} // namespace S5BSessionTest
#include "tst_s5bmanager_server.moc"
