/*
 * Runs a TURN client against live servers, proxies and echoing peers on loopback, and checks both
 * the outcome and the packets that produced it. The servers are started once in initTestCase and
 * shared by the tests, while the clients, allocations and sockets are local to a test. In the UDP
 * tests a TurnUdpOwner carries the traffic and records what was sent, and the small helpers below
 * decode those records. In the stream tests the client opens its own connection, directly, through
 * a proxy or through a relay that cuts the stream. One test leaves TurnClient out and drives
 * StunAllocate with its own transaction pool and socket.
 */
#include "stunallocate.h"
#include "stunmessage.h"
#include "stuntransaction.h"
#include "stuntypes.h"
#include "stunutil.h"
#include "turnclient.h"
#include "turnudpowner.h"

#include <faultyrelay.h>
#include <proxyserver.h>
#include <testcertificateauthority.h>
#include <testregistry.h>
#include <testwait.h>
#include <turnpeer.h>
#include <turnserver.h>

#include <QtCore/QDateTime>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCrypto>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::StunAllocate;
using XMPP::StunMessage;
using XMPP::TransportAddress;
using XMPP::TurnClient;
using namespace XMPP::StunCodec;

namespace {

StunMessage decoded(const QByteArray &packet)
{
    return StunMessage::decode(packet);
}

// Lists the types in the order the message holds them, so comparing the result checks the position
// of an attribute as well as its presence.
QList<quint16> attributeTypes(const StunMessage &message)
{
    QList<quint16> types;
    for (const StunMessage::Attribute &attribute : message.attributes())
        types.append(attribute.type);
    return types;
}

// Copies the 12 bytes of the STUN transaction id (96 bits). The bytes are binary and may contain
// zeros, so the length has to be given explicitly.
QByteArray idOf(const StunMessage &message)
{
    return QByteArray(reinterpret_cast<const char *>(message.id()), 12);
}

quint32 lifetimeOf(const StunMessage &message)
{
    // Starts from a value other than 0, because 0 is what marks a release and is what the caller
    // compares with.
    quint32 lifetime = 0xffffffff;
    parseU32Value(message.attributeValue(LIFETIME), &lifetime);
    return lifetime;
}

// The address is stored XORed with the magic cookie and, for IPv6, with the transaction id too, so
// it can be decoded only together with the message it came in.
TransportAddress peerOf(const StunMessage &message)
{
    TransportAddress peer;
    parseXorAddressValue(message.attributeValue(XOR_PEER_ADDRESS), message.magic(), message.id(), &peer);
    return peer;
}

TransportAddress address(const QString &host, quint16 port)
{
    return TransportAddress(QHostAddress(host), port);
}

} // namespace

// Allocations, relaying, TCP, TLS and proxies against a private coturn, with
// turnutils_peer as the peer on the far side of the relay.
class TurnServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Members are constructed in the order of declaration and destroyed in reverse, so QCA is
    // initialised by the member above before the authority exists and is still there when it is
    // destroyed.
    KivoraTest::TestCertificateAuthority authority;
    // Has a long-term user with a fixed name and password, plus a TLS certificate. Most tests use
    // this server through useAlice.
    KivoraTest::TurnServer turn;
    KivoraTest::TurnServer strictTurn; // shared-secret users, without loopback peers
    KivoraTest::TurnPeer peerA;
    KivoraTest::TurnPeer peerB;
    KivoraTest::ProxyServer httpProxy { KivoraTest::ProxyServer::HttpConnect };
    // Differs from httpProxy in that initTestCase gives it credentials. It serves the failure case
    // in which the client offers none.
    KivoraTest::ProxyServer authProxy { KivoraTest::ProxyServer::HttpConnect };
    KivoraTest::ProxyServer socksProxy { KivoraTest::ProxyServer::Socks5 };

    // Builds a collection that holds just the test authority, so a server certificate is accepted
    // because that authority issued it and not because of the system's store.
    QCA::CertificateCollection trusted() const
    {
        QCA::CertificateCollection collection;
        collection.addCertificate(QCA::Certificate::fromPEM(QString::fromLatin1(authority.certificatePem())));
        return collection;
    }

    // Derives a time-limited login from the secret shared with strictTurn. The user name is an
    // expiry time in seconds, a colon and a name; at time 1000 it would be "4600:kivora", valid
    // for one hour. The password is the HMAC-SHA1 of that name, keyed with the secret. The 20 raw
    // bytes are sent through Base64, so the password is 28 characters of text. Name and password
    // must come from the same call, since the hash covers the expiry time.
    void useSharedSecretUser(TurnClient *client) const
    {
        const QString user = QStringLiteral("%1:kivora").arg(QDateTime::currentSecsSinceEpoch() + 3600);
        const QByteArray password
            = QMessageAuthenticationCode::hash(user.toUtf8(), strictTurn.secret().toUtf8(), QCryptographicHash::Sha1)
                  .toBase64();
        client->setUsername(user);
        client->setPassword(QCA::SecureArray(password));
    }

    void useAlice(TurnClient *client) const
    {
        client->setUsername(turn.userName());
        client->setPassword(QCA::SecureArray(turn.password().toUtf8()));
    }

    TransportAddress peerAddressA() const { return address(peerA.host(), peerA.port()); }
    TransportAddress peerAddressB() const { return address(peerB.host(), peerB.port()); }

private slots:
    // Configures the servers before starting them and stops at the first one that fails, with its
    // error text. A failure here makes Qt Test skip the test functions, so they can rely on
    // running servers.
    void initTestCase()
    {
        QVERIFY2(authority.isValid(), qPrintable(authority.errorString()));
        // The certificate is issued for a host name and for 127.0.0.1. The stream tests need both:
        // one TLS route sets the server name, the other leaves it empty and connects by address.
        const auto certificate = authority.issue(QStringLiteral("turn.example.org"),
            { QStringLiteral("turn.example.org") }, { QStringLiteral("127.0.0.1") });
        QVERIFY(!certificate.isNull());
        turn.setTlsCertificate(certificate.certificateFile, certificate.keyFile);
        turn.setLongTermUser(true);
        strictTurn.setAllowLoopbackPeers(false);
        authProxy.setCredentials(QStringLiteral("kivora"), QStringLiteral("proxy-secret"));
        QString error;
        QVERIFY2(turn.start(&error), qPrintable(error));
        QVERIFY2(strictTurn.start(&error), qPrintable(error));
        QVERIFY2(peerA.start(&error), qPrintable(error));
        QVERIFY2(peerB.start(&error), qPrintable(error));
        QVERIFY2(httpProxy.start(&error), qPrintable(error));
        QVERIFY2(authProxy.start(&error), qPrintable(error));
        QVERIFY2(socksProxy.start(&error), qPrintable(error));
    }

    void longTermUserAllocatesAndReleasesOverUdp()
    {
        TurnClient client;
        useAlice(&client);
        client.setClientSoftwareNameAndVersion(QStringLiteral("Kivora"));
        TurnUdpOwner owner(&client, address(turn.host(), turn.port()));
        // A spy records only what is emitted after its creation, so both are in place before
        // start() sends the first request.
        QSignalSpy activated(&client, &TurnClient::activated);
        QSignalSpy failed(&client, &TurnClient::error);
        owner.start();
        QVERIFY2(activated.wait(5000), qPrintable(client.errorString()));
        QCOMPARE(failed.count(), 0);

        const TransportAddress relayed = client.stunAllocate()->relayedAddress();
        QCOMPARE(relayed.address(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(relayed.port() >= turn.minRelayPort() && relayed.port() <= turn.maxRelayPort());
        // No address translation lies between client and server on loopback, so the address the
        // server saw must be the one the owner's socket is bound to.
        QCOMPARE(client.stunAllocate()->reflexiveAddress(), address(turn.host(), owner.socket.localPort()));

        // First without credentials, then again after the 401 with a new id and signed.
        QVERIFY(owner.sent.size() >= 2);
        const StunMessage first = decoded(owner.sent[0]);
        const StunMessage second = decoded(owner.sent[1]);
        QCOMPARE(first.method(), quint16(Allocate));
        QVERIFY(!first.hasAttribute(MESSAGE_INTEGRITY));
        // The exact list matters: the first request has no USERNAME, REALM or NONCE, because the
        // realm and nonce come from the server's 401 answer.
        QCOMPARE(attributeTypes(first),
            QList<quint16>({ SOFTWARE, LIFETIME, REQUESTED_TRANSPORT, DONT_FRAGMENT, FINGERPRINT }));
        QCOMPARE(second.method(), quint16(Allocate));
        QVERIFY(idOf(first) != idOf(second));
        // Only the last five are compared. MESSAGE_INTEGRITY covers what stands before it, so the
        // credentials must precede it, and FINGERPRINT must be the last attribute of a STUN
        // message.
        const QList<quint16> types = attributeTypes(second);
        QCOMPARE(
            types.mid(types.size() - 5), QList<quint16>({ USERNAME, REALM, NONCE, MESSAGE_INTEGRITY, FINGERPRINT }));
        QString realm;
        QVERIFY(parseStringValue(second.attributeValue(REALM), &realm));
        QCOMPARE(realm, turn.realm());

        QSignalSpy closed(&client, &TurnClient::closed);
        // Remembers where the packets of close() will begin in the record. With, say, 2 packets
        // sent so far, the release is expected at index 2. value() returns an empty array if
        // nothing was sent, so the test then fails in the comparison instead of on a bad index.
        const int before = int(owner.sent.size());
        client.close();
        QVERIFY(closed.wait(5000));
        const StunMessage release = decoded(owner.sent.value(before));
        QCOMPARE(release.method(), quint16(Refresh));
        // A Refresh with lifetime 0 is how TURN deletes an allocation; another value would extend
        // it.
        QCOMPARE(lifetimeOf(release), 0u);
        QCOMPARE(failed.count(), 0);
    }

    void sharedSecretUserAllocates()
    {
        TurnClient client;
        useSharedSecretUser(&client);
        TurnUdpOwner owner(&client, address(strictTurn.host(), strictTurn.port()));
        QSignalSpy activated(&client, &TurnClient::activated);
        owner.start();
        QVERIFY2(activated.wait(5000), qPrintable(client.errorString()));
        QVERIFY(client.stunAllocate()->relayedAddress().port() >= strictTurn.minRelayPort());
    }

    // The server rejects the signed request, and the client must report that as an authentication
    // error and not as a general one. By the time the error signal has arrived, the allocation
    // must be gone from the client.
    void wrongPasswordIsAnAuthenticationError()
    {
        TurnClient client;
        client.setUsername(turn.userName());
        client.setPassword(QCA::SecureArray("not-the-secret"));
        TurnUdpOwner owner(&client, address(turn.host(), turn.port()));
        QSignalSpy failed(&client, &TurnClient::error);
        owner.start();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().value<TurnClient::Error>(), TurnClient::ErrorAuth);
        QVERIFY(!client.stunAllocate());
    }

    // Follows one allocation through both ways of relaying. Without a channel the data travels in
    // Send indications; once the peers have channels, it travels in ChannelData frames with a
    // four-byte header. The second half depends on the first, because the permission created for
    // the first write is the one the channels share.
    void relaysBySendIndicationsUntilAChannelIsBound()
    {
        TurnClient client;
        useAlice(&client);
        TurnUdpOwner owner(&client, address(turn.host(), turn.port()));
        QSignalSpy activated(&client, &TurnClient::activated);
        QSignalSpy received(&owner, &TurnUdpOwner::dataReceived);
        QSignalSpy written(&client, &TurnClient::packetsWritten);
        owner.start();
        QVERIFY2(activated.wait(5000), qPrintable(client.errorString()));

        int sentBefore = int(owner.sent.size());
        client.write("before the channel", peerAddressA());
        QVERIFY(received.wait(5000));
        QCOMPARE(received.last().at(0).toByteArray(), QByteArray("before the channel"));
        QCOMPARE(received.last().at(1).value<TransportAddress>(), peerAddressA());
        bool sawSend = false;
        // The slice starts at the first packet the write caused, which leaves out the allocation.
        // It may also hold the permission requests, so the loop picks out the Send indications and
        // sawSend proves that there was one.
        for (const QByteArray &packet : owner.sent.mid(sentBefore)) {
            const StunMessage message = decoded(packet);
            if (message.method() == Send && message.messageClass() == StunMessage::Indication) {
                sawSend = true;
                // An indication gets no answer, so it could not be repeated after a 401, and TURN
                // sends it without credentials.
                QVERIFY(!message.hasAttribute(MESSAGE_INTEGRITY));
                QVERIFY(!message.hasAttribute(FINGERPRINT));
                QCOMPARE(message.attributeValue(DATA), QByteArray("before the channel"));
                QCOMPARE(peerOf(message), peerAddressA());
            }
        }
        QVERIFY(sawSend);

        // Two peers on one host: one permission (port 0), two channels.
        QSignalSpy channels(client.stunAllocate(), &StunAllocate::channelsChanged);
        client.addChannelPeer(peerAddressA());
        client.addChannelPeer(peerAddressB());
        QTRY_COMPARE_WITH_TIMEOUT(client.stunAllocate()->channels().size(), 2, 5000);
        QList<QPair<int, TransportAddress>> binds;
        int permissionRequests = 0;
        for (const QByteArray &packet : std::as_const(owner.sent)) {
            const StunMessage message = decoded(packet);
            // The server challenges a request that is not signed, and the signed repeat follows.
            // Skipping unsigned ones counts such a pair as one request.
            if (message.method() == CreatePermission && !message.hasAttribute(MESSAGE_INTEGRITY))
                continue;
            if (message.method() == CreatePermission) {
                // A permission applies to an IP address whatever the port, so peers A and B on the
                // same host are covered by a single request with port 0.
                QCOMPARE(peerOf(message), address(peerA.host(), 0));
                ++permissionRequests;
            }
            if (message.method() == ChannelBind)
                binds.append({ int(readBe16(reinterpret_cast<const quint8 *>(
                                   message.attributeValue(CHANNEL_NUMBER).constData()))),
                    peerOf(message) });
        }
        // The binds were collected without a filter for signatures, so an extra unsigned attempt
        // would show up as a third entry. Channel numbers are handed out upwards from 0x4000 in
        // the order in which the peers were added.
        QCOMPARE(permissionRequests, 1);
        QCOMPARE(
            binds, (QList<QPair<int, TransportAddress>>({ { 0x4000, peerAddressA() }, { 0x4001, peerAddressB() } })));

        // Now as ChannelData, and written packets reported per peer in order.
        sentBefore = int(owner.sent.size());
        written.clear();
        received.clear();
        // The four writes run without returning to the event loop, so the owner reports them
        // together as 4 datagrams. The client has to split that count by peer: 3 for A, then 1 for
        // B, which makes two signals.
        client.write("one", peerAddressA());
        client.write("two", peerAddressA());
        client.write("three", peerAddressA());
        client.write("four", peerAddressB());
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 4, 5000);
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(0).at(0).toInt(), 3);
        QCOMPARE(written.at(0).at(1).value<TransportAddress>(), peerAddressA());
        QCOMPARE(written.at(1).at(0).toInt(), 1);
        QCOMPARE(written.at(1).at(1).value<TransportAddress>(), peerAddressB());
        const QByteArray frame = owner.sent.value(sentBefore);
        // The header is the channel number 0x4000 and the length 3, followed directly by the text.
        // Over UDP the frame is 7 bytes long here, without padding to a multiple of four.
        QCOMPARE(frame.toHex(), QByteArray("40000003") + QByteArray("one").toHex());
        QCOMPARE(owner.sent.value(sentBefore + 3).left(2).toHex(), QByteArray("4001"));
        QStringList texts;
        for (const QList<QVariant> &row : std::as_const(received))
            texts.append(row.at(0).toString());
        // UDP and two separate peers give no guaranteed order of arrival, so the texts are sorted
        // before they are compared.
        texts.sort();
        QCOMPARE(texts, QStringList({ "four", "one", "three", "two" }));
    }

    // Replaces the channels {A, B} by {B, third} on one allocation. A has 0x4000 and B has 0x4001;
    // B keeps its number, and the newcomer must get 0x4002 although 0x4000 has just become unused
    // on the client's side. The ChannelBind requests are captured on their way out, so the number
    // can be read from the packet itself.
    void numberOfARemovedChannelIsNotBoundToAnotherPeer()
    {
        auto pool = QSharedPointer<XMPP::StunTransactionPool>::create(XMPP::StunTransaction::Udp);
        pool->setLongTermAuthEnabled(true);
        pool->setUsername(turn.userName());
        pool->setPassword(QCA::SecureArray(turn.password().toUtf8()));
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        const TransportAddress server = address(turn.host(), turn.port());
        QList<StunMessage> binds;
        connect(pool.data(), &XMPP::StunTransactionPool::outgoingMessage, &socket,
            [&](const QByteArray &packet, const TransportAddress &to) {
                const StunMessage message = decoded(packet);
                if (message.method() == ChannelBind)
                    binds.append(message);
                socket.writeDatagram(packet, to.address(), to.port());
            });
        connect(&socket, &QUdpSocket::readyRead, pool.data(), [&]() {
            while (socket.hasPendingDatagrams()) {
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(datagram.data(), datagram.size());
                // The server's address is passed as the source without reading the real one, since
                // this socket exchanges packets with that server alone.
                pool->processIncomingPacket(datagram, nullptr, server);
            }
        });

        auto *allocate = new StunAllocate(pool.data());
        QSignalSpy started(allocate, &StunAllocate::started);
        allocate->start(server);
        QVERIFY2(started.wait(5000), qPrintable(allocate->errorString()));
        // The permission is awaited before channels are set, so the steps below deal with channel
        // binding only.
        allocate->setPermissions({ QHostAddress(peerA.host()) });
        QTRY_COMPARE_WITH_TIMEOUT(allocate->permissions().size(), 1, 5000);
        // Shares the host with A and B, so the existing permission covers it. No data is sent to
        // this port, so it does not matter whether something listens there.
        const TransportAddress third = address(peerA.host(), quint16(peerB.port() + 1));
        allocate->setChannels({ peerAddressA(), peerAddressB() });
        QTRY_COMPARE_WITH_TIMEOUT(allocate->channels().size(), 2, 5000);
        allocate->setChannels({ peerAddressB(), third });
        QSignalSpy failed(allocate, &StunAllocate::error);
        // Waits for success or an error, so a refused bind ends the wait at once and the next line
        // can show the reason.
        QTRY_VERIFY_WITH_TIMEOUT(
            allocate->channels() == QList<TransportAddress>({ peerAddressB(), third }) || !failed.isEmpty(), 5000);
        QVERIFY2(failed.isEmpty(), qPrintable(allocate->errorString()));
        // coturn refuses to bind 0x4000 to another peer while it still holds it for A.
        const StunMessage last = binds.last();
        QCOMPARE(peerOf(last), third);
        // The attribute value is four bytes: the channel number in the first two and two reserved
        // zero bytes.
        QCOMPARE(last.attributeValue(CHANNEL_NUMBER).toHex(), QByteArray("40020000"));
        // Deleted here, while the pool and the socket it works through still exist; those go at
        // the end of the function.
        delete allocate;
    }

    // strictTurn refuses loopback peers, so the permission for peer A is rejected. That must cost
    // just the permission: the client emits no error and keeps its allocation. As there is no
    // error signal to wait for, the test waits for the warning among the debug lines, which is why
    // the debug level is raised.
    void forbiddenPeerOnlyDropsThePermission()
    {
        TurnClient client;
        useSharedSecretUser(&client);
        client.setDebugLevel(TurnClient::DebugInfo);
        TurnUdpOwner owner(&client, address(strictTurn.host(), strictTurn.port()));
        QSignalSpy activated(&client, &TurnClient::activated);
        QSignalSpy failed(&client, &TurnClient::error);
        QStringList lines;
        connect(&client, &TurnClient::debugLine, this, [&lines](const QString &line) { lines.append(line); });
        owner.start();
        QVERIFY2(activated.wait(5000), qPrintable(client.errorString()));
        client.write("to a loopback peer", peerAddressA());
        const QString warning = QStringLiteral("Warning: permission forbidden to %1").arg(peerA.host());
        QTRY_VERIFY_WITH_TIMEOUT(lines.contains(warning), 5000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(client.stunAllocate());
        QVERIFY(client.stunAllocate()->permissions().isEmpty());
    }

    // The number selects transport and proxy together: 1 and 4 use TLS, 2 goes through the HTTP
    // proxy, 3 and 4 through the SOCKS5 proxy, and 0 is plain TCP without a proxy.
    void allocatesAndRelaysOverStreams_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("tcp") << 0;
        QTest::newRow("tls") << 1;
        QTest::newRow("http-connect") << 2;
        QTest::newRow("socks5") << 3;
        QTest::newRow("tls-through-socks5") << 4;
    }

    void allocatesAndRelaysOverStreams()
    {
        QFETCH(int, route);
        const bool tls = route == 1 || route == 4;
        TurnClient client;
        useAlice(&client);
        TurnClient::Proxy proxy;
        if (route == 2)
            proxy.setHttpConnect(httpProxy.host(), httpProxy.port());
        if (route == 3 || route == 4)
            proxy.setSocks(socksProxy.host(), socksProxy.port());
        client.setProxy(proxy);
        client.setTrustedCertificates(trusted());
        // Through the proxy the name is checked, on the other routes the name stays empty. The
        // certificate was issued for both the name and the address, so both TLS routes can pass.
        client.setTlsServerName(tls && route == 4 ? QStringLiteral("turn.example.org") : QString());
        client.setDebugLevel(TurnClient::DebugPacket);
        QStringList lines;
        connect(&client, &TurnClient::debugLine, this, [&lines](const QString &line) { lines.append(line); });
        QSignalSpy connectedSpy(&client, &TurnClient::connected);
        QSignalSpy handshaken(&client, &TurnClient::tlsHandshaken);
        QSignalSpy activated(&client, &TurnClient::activated);
        QSignalSpy readable(&client, &TurnClient::readyRead);
        QSignalSpy written(&client, &TurnClient::packetsWritten);
        client.connectToHost(address(turn.host(), tls ? turn.tlsPort() : turn.port()),
            tls ? TurnClient::TlsMode : TurnClient::PlainMode);
        QVERIFY2(activated.wait(10000), qPrintable(client.errorString()));
        QCOMPARE(connectedSpy.count(), 1);
        QCOMPARE(handshaken.count(), tls ? 1 : 0);
        QVERIFY(client.stunAllocate()->relayedAddress().port() >= turn.minRelayPort());

        client.addChannelPeer(peerAddressA());
        client.write("hello", peerAddressA());
        QVERIFY(readable.wait(5000));
        TransportAddress from;
        QCOMPARE(client.read(&from), QByteArray("hello"));
        QCOMPARE(from, peerAddressA());
        // Compared without waiting: the channel must already be bound when the echoed data becomes
        // readable.
        QCOMPARE(client.stunAllocate()->channels(), QList<TransportAddress>({ peerAddressA() }));
        QTRY_VERIFY_WITH_TIMEOUT(!written.isEmpty(), 5000);
        QCOMPARE(written.first().at(1).value<TransportAddress>(), peerAddressA());

        QSignalSpy closed(&client, &TurnClient::closed);
        client.close();
        QVERIFY(closed.wait(5000));

        // Packet dumps show the user but never the password.
        QVERIFY(lines.contains(QStringLiteral("Received ChannelData-based data packet")));
        // Finding the user name proves that the dumps contain the credentials part of the
        // requests; without this, the search for the password below could pass on lines that show
        // nothing.
        QVERIFY(lines.join(QLatin1Char('\n')).contains(turn.userName()));
        for (const QString &line : std::as_const(lines))
            QVERIFY2(!line.contains(turn.password()), qPrintable(line));
    }

    void relaysOverAStreamThatArrivesInPieces_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("pieceSize");
        // One byte at a time cuts even the four-byte ChannelData header. Seven is not a multiple
        // of four, so cuts fall inside fields. Twenty is the size of the STUN header, so the
        // reader first gets a complete header and none of the body.
        QTest::newRow("tcp byte by byte") << false << 1;
        QTest::newRow("tcp in pieces of 7") << false << 7;
        QTest::newRow("tcp header apart from the body") << false << 20;
        QTest::newRow("tls in pieces of 7") << true << 7;
    }

    // Messages and frames that the network cuts anywhere are waited for.
    void relaysOverAStreamThatArrivesInPieces()
    {
        QFETCH(bool, tls);
        QFETCH(int, pieceSize);
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(turn.host(), tls ? turn.tlsPort() : turn.port()));
        // Only towards the client, whose reading is tested: coturn now and then never
        // answers a TLS hello that comes in small pieces.
        relay.setPieceSize(KivoraTest::FaultyRelay::ToClient, pieceSize);
        TurnClient client;
        useAlice(&client);
        client.setTrustedCertificates(trusted());
        QSignalSpy failed(&client, &TurnClient::error);
        QSignalSpy activated(&client, &TurnClient::activated);
        QSignalSpy readable(&client, &TurnClient::readyRead);
        client.connectToHost(address(relay.host(), relay.port()), tls ? TurnClient::TlsMode : TurnClient::PlainMode);
        // Waits for either outcome, so a failed connection is reported with its text at once and
        // not after ten seconds.
        QVERIFY(KivoraTest::waitUntil([&]() { return !activated.isEmpty() || !failed.isEmpty(); }, 10000));
        QVERIFY2(failed.isEmpty(), qPrintable(client.errorString()));
        QVERIFY(client.stunAllocate()->relayedAddress().port() >= turn.minRelayPort());

        // A send indication first, then ChannelData once the channel is bound.
        client.write("before the channel", peerAddressA());
        QVERIFY(readable.wait(5000));
        TransportAddress from;
        QCOMPARE(client.read(&from), QByteArray("before the channel"));
        QCOMPARE(from, peerAddressA());
        client.addChannelPeer(peerAddressA());
        QTRY_COMPARE_WITH_TIMEOUT(client.stunAllocate()->channels(), QList<TransportAddress>({ peerAddressA() }), 5000);
        // The text is 21 bytes long. On a stream, ChannelData is padded to a multiple of four, so
        // the frame takes 4 + 21 + 3 = 28 bytes, and the reader must wait for the padding and drop
        // it without handing it out as data.
        const QByteArray odd("Kivora at example.org");
        client.write(odd, peerAddressA());
        // Polls the packet count because QSignalSpy::wait() needs a new signal and would miss data
        // that had already arrived.
        QTRY_VERIFY_WITH_TIMEOUT(client.pendingPacketCount() > 0, 5000);
        QCOMPARE(client.read(&from), odd);
        QCOMPARE(from, peerAddressA());
        QCOMPARE(failed.count(), 0);

        QSignalSpy closed(&client, &TurnClient::closed);
        client.close();
        QVERIFY(closed.wait(5000));
        QCOMPARE(failed.count(), 0);
    }

    void streamFailures_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("text");
        // The text is shared between rows, so the error code is what tells a proxy that wants
        // credentials from a refused connection.
        QTest::newRow("untrusted certificate") << 0 << int(TurnClient::ErrorTls) << "TLS error.";
        QTest::newRow("another host name") << 1 << int(TurnClient::ErrorTls) << "TLS error.";
        QTest::newRow("proxy wants credentials") << 2 << int(TurnClient::ErrorProxyAuth) << "Transport error.";
        QTest::newRow("refused") << 3 << int(TurnClient::ErrorConnectionRefused) << "Transport error.";
    }

    void streamFailures()
    {
        QFETCH(int, route);
        QFETCH(int, expected);
        QFETCH(QString, text);
        TurnClient client;
        useAlice(&client);
        // Server and mode suit the two certificate cases; the other two routes replace them with a
        // plain connection.
        TransportAddress server = address(turn.host(), turn.tlsPort());
        TurnClient::Mode mode = TurnClient::TlsMode;
        if (route == 0) {
            client.setTrustedCertificates(QCA::CertificateCollection());
        } else if (route == 1) {
            client.setTrustedCertificates(trusted());
            // The authority is trusted in this case, so the name, which the certificate does not
            // carry, is the sole reason for the failure.
            client.setTlsServerName(QStringLiteral("other.example.org"));
        } else if (route == 2) {
            TurnClient::Proxy proxy;
            proxy.setHttpConnect(authProxy.host(), authProxy.port());
            client.setProxy(proxy);
            server = address(turn.host(), turn.port());
            mode = TurnClient::PlainMode;
        } else {
            // Listening on port 0 makes the system choose a free port. After close() nothing
            // listens there, so a connection to it is refused.
            QTcpServer closedPort;
            QVERIFY(closedPort.listen(QHostAddress::LocalHost, 0));
            server = address(turn.host(), closedPort.serverPort());
            closedPort.close();
            mode = TurnClient::PlainMode;
        }
        QSignalSpy failed(&client, &TurnClient::error);
        QSignalSpy activated(&client, &TurnClient::activated);
        client.connectToHost(server, mode);
        QVERIFY(failed.wait(10000));
        QCOMPARE(int(failed.first().first().value<TurnClient::Error>()), expected);
        QCOMPARE(client.errorString(), text);
        // The failure must come before an allocation exists, so there is neither an activation nor
        // an object left behind.
        QCOMPARE(activated.count(), 0);
        QVERIFY(!client.stunAllocate());
    }
};

KIVORA_TEST(TurnServerTest)

#include "tst_turn_server.moc"
