/*
 * Checks a TURN client from the outside: most tests start a fake server with a handler that turns
 * a request into a chosen answer, run a client against it over UDP or TCP, and compare signals,
 * error texts and the packets each side recorded. On UDP a TurnUdpOwner carries the packets and
 * owns the transaction pool, so a test sets the clock or credentials on owner.pool before
 * owner.start(). Tests that install a StunClock move time by advance(), while the answers still
 * travel through real sockets and need the event loop. A last group feeds fixed bytes straight to
 * the ChannelData and stream cutting code, without a client. The helpers in the unnamed namespace
 * pick messages by method and read their fields.
 */
#include "faketurnserver.h"
#include "stunallocate.h"
#include "stunmessage.h"
#include "stuntimer.h"
#include "stuntransaction.h"
#include "stuntypes.h"
#include "turnclient.h"
#include "turnstreamsplitter.h"
#include "turnudpowner.h"

#include <testregistry.h>

#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::StunAllocate;
using XMPP::StunMessage;
using XMPP::TransportAddress;
using XMPP::TurnClient;
using namespace XMPP::StunCodec;

namespace {

quint32 lifetimeOf(const StunMessage &message)
{
    // The parse result is ignored, so the start value is one that no test expects: 0xffffffff
    // cannot be mistaken for the 0 of a release or the 3600 of an ordinary refresh.
    quint32 lifetime = 0xffffffff;
    parseU32Value(message.attributeValue(LIFETIME), &lifetime);
    return lifetime;
}

// Keeps the order of arrival, which is why callers may use first(), last() and an index to speak
// of the earliest, latest or n-th request. A method with no match gives an empty list, so check
// the size before calling first().
QList<StunMessage> withMethod(const QList<StunMessage> &messages, quint16 method)
{
    QList<StunMessage> found;
    for (const StunMessage &message : messages) {
        if (message.method() == method)
            found.append(message);
    }
    return found;
}

QByteArray idOf(const StunMessage &message)
{
    // A STUN transaction id is 96 bits, hence 12 bytes, and may contain zeros, so the length is
    // given. The bytes are copied and stay valid after the message is gone, which lets them be
    // kept in a set.
    return QByteArray(reinterpret_cast<const char *>(message.id()), 12);
}

const TransportAddress peer(QHostAddress(QStringLiteral("192.0.2.7")), 4000);

// A success response with a body (the IPv4 sample of RFC 5769), and a padded ChannelData frame.
const QByteArray stunWithBody = QByteArray::fromHex("0101003c2112a442b7e7a701bc34d686fa87dfae"
                                                    "8022000b7465737420766563746f7220"
                                                    "002000080001a147e112a643"
                                                    "000800142b91f599fd9e90c38c7489f92af9ba53f06be7d7"
                                                    "80280004c07d4c96");
// Channel number 0x4000, length 0x0005, the five bytes of "hello" and three zero bytes of padding:
// 4 + 5 + 3 = 12 bytes. The length field does not count the padding.
const QByteArray channelHello = QByteArray::fromHex("4000000568656c6c6f000000");

// Feeds the pieces one after the other and cuts what it can after each.
QList<QByteArray> splitStream(const QList<QByteArray> &pieces, bool *unreadable)
{
    XMPP::TurnStreamSplitter splitter;
    QList<QByteArray> frames;
    *unreadable = false;
    for (const QByteArray &piece : pieces) {
        splitter.append(piece);
        QByteArray frame;
        // One piece may complete several frames, so next() is called until it asks for more.
        // Stopping after the first frame would leave a second one lying in the splitter until
        // another piece came.
        for (;;) {
            const XMPP::TurnStreamSplitter::Result result = splitter.next(&frame);
            if (result == XMPP::TurnStreamSplitter::NeedMore)
                break;
            if (result == XMPP::TurnStreamSplitter::Unreadable) {
                *unreadable = true;
                // The frames cut before the bad header are still returned, and the remaining
                // pieces are not fed, since nothing after an unreadable header can be located.
                return frames;
            }
            frames.append(frame);
        }
    }
    return frames;
}

} // namespace

// The allocation's answers to what coturn never sends, from a fake server, on a clock
// the test moves.
class TurnTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    // QtTest pairs a slot with its _data slot by name and runs it once for each row. The column
    // names have to match the QFETCH names in the test exactly.
    void dontFragmentFollowsTheServer_data()
    {
        QTest::addColumn<bool>("serverKnowsIt");
        QTest::newRow("known") << true;
        QTest::newRow("unknown") << false;
    }

    void dontFragmentFollowsTheServer()
    {
        QFETCH(bool, serverKnowsIt);
        // The handler captures server by reference inside server's own initialiser, so it must not
        // run until the constructor has finished. The same pattern is used wherever a handler
        // calls server.success().
        FakeTurnServer server([&](const StunMessage &request) {
            if (request.method() == Allocate && request.hasAttribute(DONT_FRAGMENT) && !serverKnowsIt) {
                StunMessage response = FakeTurnServer::error(request, 420, QStringLiteral("Unknown Attribute"));
                // UNKNOWN-ATTRIBUTES carries a list of 16-bit attribute types, and 0x001a is
                // DONT-FRAGMENT. This tells the client which attribute to drop before it tries
                // again.
                response.appendAttribute(UNKNOWN_ATTRIBUTES, QByteArray::fromHex("001a"));
                return response;
            }
            return server.success(request, 600);
        });
        TurnClient client;
        TurnUdpOwner owner(&client, server.udpAddress());
        XMPP::StunClock clock;
        // The clock is never advanced in this test, so no retransmission can add an Allocate and
        // upset the exact counts below.
        owner.pool->setClock(&clock);
        QSignalSpy activated(&client, &TurnClient::activated);
        owner.start();
        QVERIFY(activated.wait(5000));

        const QList<StunMessage> allocates = withMethod(server.requests, Allocate);
        // A server that knows the attribute sees one Allocate. Otherwise the first is refused with
        // 420 and a second follows without the attribute, which makes two.
        QCOMPARE(allocates.size(), serverKnowsIt ? 1 : 2);
        QVERIFY(allocates.first().hasAttribute(DONT_FRAGMENT));
        QCOMPARE(allocates.last().hasAttribute(DONT_FRAGMENT), serverKnowsIt);

        // The first write to a peer also triggers its permission, so the datagram is looked for
        // only after the permission is listed. What the client learnt during allocation must carry
        // over to this Send indication.
        client.write("datagram", peer);
        QTRY_COMPARE_WITH_TIMEOUT(client.stunAllocate()->permissions().size(), 1, 5000);
        StunMessage send;
        for (const QByteArray &packet : std::as_const(owner.sent)) {
            const StunMessage message = StunMessage::decode(packet);
            if (message.method() == Send)
                send = message;
        }
        // The loop leaves send null if no Send packet was found. Without this check the unknown
        // row could pass its DONT_FRAGMENT comparison on an empty message.
        QVERIFY(!send.isNull());
        QCOMPARE(send.hasAttribute(DONT_FRAGMENT), serverKnowsIt);
        QCOMPARE(send.attributeValue(DATA), QByteArray("datagram"));
    }

    void shortLifetimeIsReleasedBeforeTheError()
    {
        // Starts at -1 so that an error that was never reported differs from one reported with no
        // Refresh sent.
        int refreshesWhenFailed = -1;
        // 119 seconds is one below the two minutes that the client accepts; the 120 second row of
        // the refresh test is the other side of that limit.
        FakeTurnServer server([&](const StunMessage &request) { return server.success(request, 119); });
        TurnClient client;
        TurnUdpOwner owner(&client, server.udpAddress());
        XMPP::StunClock clock;
        owner.pool->setClock(&clock);
        QSignalSpy failed(&client, &TurnClient::error);
        QSignalSpy activated(&client, &TurnClient::activated);
        // Counts the Refresh requests at the moment error is emitted. Counting after wait() would
        // also accept a release that reached the server later than the report.
        connect(&client, &TurnClient::error, this,
            [&]() { refreshesWhenFailed = int(withMethod(server.requests, Refresh).size()); });
        owner.start();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().value<TurnClient::Error>(), TurnClient::ErrorProtocol);
        QCOMPARE(client.errorString(), QStringLiteral("LIFETIME is less than two minutes.  That is ridiculous."));
        QCOMPARE(refreshesWhenFailed, 1);
        // A Refresh that asks for lifetime 0 is how TURN deletes an allocation, so the server is
        // not left holding one the client has rejected.
        QCOMPARE(lifetimeOf(withMethod(server.requests, Refresh).first()), 0u);
        QCOMPARE(activated.count(), 0);
    }

    void refreshesBeforeExpiry_data()
    {
        // Lifetimes are in seconds, the refresh times in milliseconds, and secondRefresh counts
        // from the answer to the first refresh. The rows expect a refresh 60 s before expiry for
        // 120 s and above (600 s gives 540000), half the lifetime for 30 s (15000), and one second
        // for a lifetime of 0.
        QTest::addColumn<quint32>("granted");
        QTest::addColumn<int>("firstRefresh");
        QTest::addColumn<quint32>("refreshed");
        QTest::addColumn<int>("secondRefresh");
        QTest::newRow("600 s, then an hour") << 600u << 540000 << 3600u << 3540000;
        QTest::newRow("120 s, then 30 s") << 120u << 60000 << 30u << 15000;
        QTest::newRow("600 s, then none") << 600u << 540000 << 0u << 1000;
    }

    void refreshesBeforeExpiry()
    {
        QFETCH(quint32, granted);
        QFETCH(int, firstRefresh);
        QFETCH(quint32, refreshed);
        QFETCH(int, secondRefresh);
        FakeTurnServer server([&](const StunMessage &request) {
            // The Allocate gets the first lifetime and later requests the second, so the second
            // wait shows that the client follows the newest answer and not the original grant.
            return server.success(request, request.method() == Allocate ? granted : refreshed);
        });
        TurnClient client;
        TurnUdpOwner owner(&client, server.udpAddress());
        XMPP::StunClock clock;
        owner.pool->setClock(&clock);
        QSignalSpy activated(&client, &TurnClient::activated);
        owner.start();
        QVERIFY(activated.wait(5000));

        // The pool sends as soon as a timer fires, so what left is known right after advance().
        const auto refreshesSent = [&owner]() {
            // Looks at what the client sent and not at what the server received, because a packet
            // still on its way through the socket would make the count depend on timing.
            int count = 0;
            for (const QByteArray &packet : std::as_const(owner.sent))
                count += StunMessage::decode(packet).method() == Refresh ? 1 : 0;
            return count;
        };
        // Stopping one millisecond short and then adding it pins the timer to an exact value: for
        // 600 s, nothing at 539999 and one Refresh at 540000.
        clock.advance(firstRefresh - 1);
        QCOMPARE(refreshesSent(), 0);
        clock.advance(1);
        QCOMPARE(refreshesSent(), 1);
        // The two answers are those to the Allocate and the first Refresh. The next interval
        // starts from the second answer, and moving the clock before it is taken would fire
        // retransmissions of the first Refresh and spoil the count.
        QTRY_COMPARE_WITH_TIMEOUT(owner.answersTaken, 2, 5000);
        clock.advance(secondRefresh - 1);
        QCOMPARE(refreshesSent(), 1);
        clock.advance(1);
        QCOMPARE(refreshesSent(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(int(withMethod(server.requests, Refresh).size()), 2, 5000);
        // The client asks for an hour whatever it was granted, so the request holds 3600 in every
        // row.
        QCOMPARE(lifetimeOf(withMethod(server.requests, Refresh).first()), 3600u);
    }

    void mismatchToTheReleaseStillStops()
    {
        FakeTurnServer server([&](const StunMessage &request) {
            // Only Refresh is refused, so the allocation comes up normally and the 437 meets the
            // release sent by close(). A server that no longer knows the allocation has nothing
            // left to release, so this has to end as an ordinary close.
            if (request.method() == Refresh)
                return FakeTurnServer::error(request, 437, QStringLiteral("Allocation Mismatch"));
            return server.success(request, 600);
        });
        TurnClient client;
        client.setDebugLevel(TurnClient::DebugInfo);
        TurnUdpOwner owner(&client, server.udpAddress());
        QSignalSpy activated(&client, &TurnClient::activated);
        QSignalSpy closed(&client, &TurnClient::closed);
        QSignalSpy failed(&client, &TurnClient::error);
        QStringList lines;
        connect(&client, &TurnClient::debugLine, this, [&lines](const QString &line) { lines.append(line); });
        owner.start();
        QVERIFY(activated.wait(5000));
        client.close();
        // closed must not be emitted from within close() itself; it comes later, through the event
        // loop, once the release has been answered.
        QCOMPARE(closed.count(), 0);
        QVERIFY(closed.wait(5000));
        QCOMPARE(failed.count(), 0);
        QVERIFY(lines.contains(QStringLiteral("Deallocating...")));
        QCOMPARE(lifetimeOf(withMethod(server.requests, Refresh).last()), 0u);
    }

    void writesWaitInOrderForTheirPermission()
    {
        FakeTurnServer server([&](const StunMessage &request) { return server.success(request, 600); });
        TurnClient client;
        client.setDebugLevel(TurnClient::DebugInfo);
        TurnUdpOwner owner(&client, server.udpAddress());
        QSignalSpy activated(&client, &TurnClient::activated);
        QStringList lines;
        connect(&client, &TurnClient::debugLine, this, [&lines](const QString &line) { lines.append(line); });
        owner.start();
        QVERIFY(activated.wait(5000));

        // Same address, another port. TURN permissions apply to an IP address and ignore the port,
        // so both datagrams wait for one permission and a single "Setting permission" line is
        // expected.
        const TransportAddress other(peer.address(), 4001);
        client.write("first", peer);
        client.write("second", other);
        const auto sentData = [&owner]() {
            QList<QByteArray> data;
            for (const QByteArray &packet : std::as_const(owner.sent)) {
                const StunMessage message = StunMessage::decode(packet);
                if (message.method() == Send)
                    data.append(message.attributeValue(DATA));
            }
            return data;
        };
        // No event loop has run since the writes, so the answer to CreatePermission cannot have
        // been read yet and both datagrams must still be queued.
        QVERIFY(sentData().isEmpty());
        QCOMPARE(lines.count(QStringLiteral("Setting permission for peer address 192.0.2.7")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(sentData(), QList<QByteArray>({ "first", "second" }), 5000);

        // With the permission in force, the next datagram leaves at once.
        client.write("third", peer);
        // Checked without waiting: with the permission in place, write() has to hand the packet
        // over before it returns.
        QCOMPARE(sentData().last(), QByteArray("third"));
        QCOMPARE(lines.count(QStringLiteral("Setting permission for peer address 192.0.2.7")), 1);
    }

    void closeBeforeTheAllocationIsReportedFromTheEventLoop()
    {
        // The null message stands for no answer, which keeps the Allocate pending while close() is
        // called.
        FakeTurnServer server([](const StunMessage &) { return StunMessage(); });
        TurnClient client;
        TurnUdpOwner owner(&client, server.udpAddress());
        XMPP::StunClock clock;
        owner.pool->setClock(&clock);
        QSignalSpy closed(&client, &TurnClient::closed);
        QSignalSpy failed(&client, &TurnClient::error);
        owner.start();
        client.close();
        // There is no allocation to release here, yet the signal still may not come from inside
        // close(), so a caller need not expect to be re-entered.
        QCOMPARE(closed.count(), 0);
        QVERIFY(closed.wait(5000));
        QVERIFY(!client.stunAllocate());
        // A minute covers the retransmissions and, with the default timers of the STUN standard,
        // the timeout after 39.5 s. An Allocate that was still alive would show up as an error or
        // as a second closed.
        clock.advance(60000); // the abandoned Allocate reports nothing
        QCOMPARE(failed.count(), 0);
        QCOMPARE(closed.count(), 1);
    }

    void staleNonceIsAnsweredWithTheNewOne()
    {
        // The long-term key of STUN is the MD5 of name, realm and password joined by colons. All
        // three parts have to agree with the realm sent by the handler and the credentials set
        // below.
        const QByteArray key = QCryptographicHash::hash("alice:example.org:secret", QCryptographicHash::Md5);
        FakeTurnServer server([&](const StunMessage &request) {
            QString nonce;
            parseStringValue(request.attributeValue(NONCE), &nonce);
            // The nonce in the request drives the exchange: none gets 401 and "stale", "stale"
            // gets 438 and "fresh", and "fresh" gets the allocation. That makes the three
            // Allocates counted below.
            if (nonce.isEmpty() || nonce == QLatin1String("stale")) {
                const bool first = nonce.isEmpty();
                StunMessage response = FakeTurnServer::error(
                    request, first ? 401 : 438, first ? QStringLiteral("Unauthorized") : QStringLiteral("Stale Nonce"));
                response.appendAttribute(REALM, makeStringValue(QStringLiteral("example.org")));
                response.appendAttribute(
                    NONCE, makeStringValue(first ? QStringLiteral("stale") : QStringLiteral("fresh")));
                return response;
            }
            return server.success(request, 600);
        });
        server.setKey(key);
        TurnClient client;
        client.setUsername(QStringLiteral("alice"));
        // QCA::SecureArray needs the library to be initialised, which the qca member does for the
        // lifetime of the test object.
        client.setPassword(QCA::SecureArray("secret"));
        TurnUdpOwner owner(&client, server.udpAddress());
        // Over UDP the transactions run in the owner's pool, so the pool is given the credentials
        // as well as the client, before the start.
        owner.pool->setLongTermAuthEnabled(true);
        owner.pool->setUsername(QStringLiteral("alice"));
        owner.pool->setPassword(QCA::SecureArray("secret"));
        QSignalSpy activated(&client, &TurnClient::activated);
        QSignalSpy failed(&client, &TurnClient::error);
        owner.start();
        QVERIFY2(activated.wait(5000), qPrintable(client.errorString()));
        const QList<StunMessage> allocates = withMethod(server.requests, Allocate);
        QCOMPARE(allocates.size(), 3);
        QString nonce;
        QVERIFY(parseStringValue(allocates.last().attributeValue(NONCE), &nonce));
        QCOMPARE(nonce, QStringLiteral("fresh"));
        // The retry with the new nonce is a new transaction. Repeating the old id would make it
        // look like a retransmission of the request already refused.
        QVERIFY(idOf(allocates[1]) != idOf(allocates[2]));
        QCOMPARE(failed.count(), 0);
    }

    // Over TCP a 437 makes the client connect anew and try again, twice at most. Every attempt is
    // refused here, so there are three connections, two "retrying..." lines and then one error.
    void thirdMismatchOnATcpConnectionIsReported()
    {
        FakeTurnServer server([](const StunMessage &request) {
            return FakeTurnServer::error(request, 437, QStringLiteral("Allocation Mismatch"));
        });
        TurnClient client;
        client.setDebugLevel(TurnClient::DebugInfo);
        QStringList lines;
        connect(&client, &TurnClient::debugLine, this, [&lines](const QString &line) { lines.append(line); });
        QSignalSpy failed(&client, &TurnClient::error);
        client.connectToHost(server.tcpAddress());
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().value<TurnClient::Error>(), TurnClient::ErrorMismatch);
        QCOMPARE(client.errorString(), QStringLiteral("437 (Allocation Mismatch)."));
        QCOMPARE(server.connections, 3);
        QCOMPARE(lines.count(QStringLiteral("retrying...")), 2);
    }

    // The counterpart of the TCP case: with packets carried by an owner there is no retry, and the
    // first 437 is reported after a single Allocate.
    void mismatchOverUdpIsReportedAtOnce()
    {
        FakeTurnServer server([](const StunMessage &request) {
            return FakeTurnServer::error(request, 437, QStringLiteral("Allocation Mismatch"));
        });
        TurnClient client;
        TurnUdpOwner owner(&client, server.udpAddress());
        QSignalSpy failed(&client, &TurnClient::error);
        owner.start();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().value<TurnClient::Error>(), TurnClient::ErrorMismatch);
        QCOMPARE(withMethod(server.requests, Allocate).size(), 1);
    }

    void unreadableStreamEndsTheConnection()
    {
        FakeTurnServer server([](const StunMessage &) { return StunMessage(); });
        // The length is given explicitly: one byte 0x10 and 25 characters of text. The override is
        // set before connecting so that it is in place for the first reply.
        server.tcpReplyOverride = QByteArray("\x10not a STUN message at all", 26);
        TurnClient client;
        QSignalSpy failed(&client, &TurnClient::error);
        client.connectToHost(server.tcpAddress());
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().value<TurnClient::Error>(), TurnClient::ErrorProtocol);
        QVERIFY(!client.stunAllocate());
    }

    void restartedPermissionRunsOneRequest()
    {
        // Captured by reference, so the test can switch the server from silence to answering while
        // requests are pending.
        bool answerPermissions = false;
        FakeTurnServer server([&](const StunMessage &request) {
            if (request.method() == CreatePermission && !answerPermissions)
                return StunMessage();
            return server.success(request, 600);
        });
        TurnClient client;
        TurnUdpOwner owner(&client, server.udpAddress());
        XMPP::StunClock clock;
        owner.pool->setClock(&clock);
        QSignalSpy activated(&client, &TurnClient::activated);
        owner.start();
        QVERIFY(activated.wait(5000));

        StunAllocate *allocate = client.stunAllocate();
        const QHostAddress a(QStringLiteral("192.0.2.1"));
        const QHostAddress b(QStringLiteral("192.0.2.2"));
        allocate->setPermissions({ a, b });
        // Asks for a again while its first request is unanswered, and drops b. The request for a
        // has to carry on as it is, without a second one beside it.
        allocate->setPermissions({ a });
        // The clock stands still, so these two are the original requests for a and b and not
        // retransmissions.
        QTRY_COMPARE_WITH_TIMEOUT(withMethod(server.requests, CreatePermission).size(), 2, 5000);
        answerPermissions = true;
        QSignalSpy changed(allocate, &StunAllocate::permissionsChanged);
        clock.advance(500); // the retransmission of the one request still running
        QVERIFY(changed.wait(5000));
        QCOMPARE(allocate->permissions(), QList<QHostAddress>({ a }));

        QSet<QByteArray> idsForA;
        for (const StunMessage &request : withMethod(server.requests, CreatePermission)) {
            TransportAddress target;
            // The address is XORed with the magic cookie, and for IPv6 with the transaction id
            // too, so both are taken from the same request that carries it.
            parseXorAddressValue(request.attributeValue(XOR_PEER_ADDRESS), request.magic(), request.id(), &target);
            if (target.address() == a)
                idsForA.insert(idOf(request));
        }
        // A retransmission keeps its transaction id and collapses in the set, although the server
        // saw the request for a more than once. A second size would mean a separate request had
        // been started.
        QCOMPARE(idsForA.size(), 1);
    }

    void freedChannelNumberIsReusedOnceTheServerReleasedIt()
    {
        // An hour's lifetime puts the first allocation refresh at 59 minutes, outside the fifteen
        // simulated below. What is refreshed on the way are the permission and the channels.
        FakeTurnServer server([&](const StunMessage &request) { return server.success(request, 3600); });
        TurnClient client;
        TurnUdpOwner owner(&client, server.udpAddress());
        XMPP::StunClock clock;
        owner.pool->setClock(&clock);
        QSignalSpy activated(&client, &TurnClient::activated);
        owner.start();
        QVERIFY(activated.wait(5000));
        StunAllocate *allocate = client.stunAllocate();
        QSignalSpy failed(&client, &TurnClient::error);
        const TransportAddress a(QHostAddress(QStringLiteral("192.0.2.1")), 1000);
        const TransportAddress b(QHostAddress(QStringLiteral("192.0.2.1")), 2000);
        const TransportAddress c(QHostAddress(QStringLiteral("192.0.2.1")), 3000);
        // Returns the number from the latest ChannelBind for the peer, as hex, or an empty array
        // if there was none. Only the first two bytes of the attribute are the channel number; the
        // other two are reserved.
        const auto numberBoundTo = [&server](const TransportAddress &peer) {
            QByteArray number;
            for (const StunMessage &request : withMethod(server.requests, ChannelBind)) {
                TransportAddress target;
                parseXorAddressValue(request.attributeValue(XOR_PEER_ADDRESS), request.magic(), request.id(), &target);
                if (target == peer)
                    number = request.attributeValue(CHANNEL_NUMBER).left(2).toHex();
            }
            return number;
        };

        // All the peers used here share one address and differ by port, so a single permission
        // covers every channel of the test.
        allocate->setPermissions({ a.address() });
        QTRY_COMPARE_WITH_TIMEOUT(allocate->permissions().size(), 1, 5000);
        // setChannels() takes the complete wanted list: a peer left out of the next call loses its
        // channel, which is how a is removed below.
        allocate->setChannels({ a, b });
        QTRY_COMPARE_WITH_TIMEOUT(allocate->channels(), QList<TransportAddress>({ a, b }), 5000);
        QCOMPARE(numberBoundTo(a), QByteArray("4000"));
        QCOMPARE(numberBoundTo(b), QByteArray("4001"));

        // Straight after the removal the server still holds 0x4000 for a.
        allocate->setChannels({ b, c });
        QTRY_COMPARE_WITH_TIMEOUT(allocate->channels(), QList<TransportAddress>({ b, c }), 5000);
        QCOMPARE(numberBoundTo(c), QByteArray("4002"));

        // Fifteen minutes on, it is free for anyone. The refreshes on the way are answered
        // before the clock moves past their first retransmission.
        const auto answered = [&]() {
            // Compares the distinct ids of the requests sent with the answers taken. The class
            // test leaves out indications, which get no answer, and the set counts a retransmitted
            // request once.
            QSet<QByteArray> ids;
            for (const QByteArray &packet : std::as_const(owner.sent)) {
                const StunMessage message = StunMessage::decode(packet);
                if (message.messageClass() == StunMessage::Request)
                    ids.insert(idOf(message));
            }
            return owner.answersTaken == ids.size();
        };
        // A TURN channel binding lasts ten minutes and its number may not go to another peer for
        // five more. Steps of 400 ms stay below the first retransmission at 500 ms; 900000 / 400
        // gives 2250 steps, each waiting for open requests.
        for (int elapsed = 0; elapsed < 15 * 60 * 1000; elapsed += 400) {
            clock.advance(400);
            QTRY_VERIFY_WITH_TIMEOUT(answered(), 5000);
        }
        QVERIFY2(failed.isEmpty(), qPrintable(client.errorString()));
        const TransportAddress d(QHostAddress(QStringLiteral("192.0.2.1")), 4000);
        allocate->setChannels({ b, d });
        QTRY_COMPARE_WITH_TIMEOUT(allocate->channels(), QList<TransportAddress>({ b, d }), 5000);
        // The new peer gets 0x4000, the number a once had, and not the next unused one, 0x4003.
        QCOMPARE(numberBoundTo(d), QByteArray("4000"));
    }

    void channelDataOnStreamsIsPaddedAndWaitedFor()
    {
        const QByteArray frame = QByteArray::fromHex("4000000568656c6c6f000000");
        // Covers every proper prefix, from nothing to 11 bytes. At 9 to 11 the five data bytes are
        // all there but the padding is not, and the frame must still be held back.
        for (int size = 0; size < frame.size(); ++size)
            QVERIFY2(
                StunAllocate::extractChannelData(frame.constData(), size).isEmpty(), qPrintable(QString::number(size)));
        QCOMPARE(StunAllocate::extractChannelData(frame.constData(), int(frame.size())), frame);
        // The second frame is channel 0x4001 with length 0, so it is only a header. It must be
        // left alone when the first is extracted.
        const QByteArray two = frame + QByteArray::fromHex("40010000");
        QCOMPARE(StunAllocate::extractChannelData(two.constData(), int(two.size())), frame);
        // A complete 20-byte STUN message without attributes. Its first bits differ from those of
        // a channel number, so it must not be taken for ChannelData.
        const QByteArray stun = QByteArray::fromHex("000100002112a442000102030405060708090a0b");
        QVERIFY(StunAllocate::extractChannelData(stun.constData(), int(stun.size())).isEmpty());
    }

    void streamSplitterWaitsForTheRestOfAFrame_data()
    {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::newRow("stun with a body") << QList<QByteArray> { stunWithBody };
        QTest::newRow("channel data") << QList<QByteArray> { channelHello };
        QTest::newRow("stun then channel data") << QList<QByteArray> { stunWithBody, channelHello };
        QTest::newRow("channel data then stun") << QList<QByteArray> { channelHello, stunWithBody, stunWithBody };
    }

    // Wherever the stream is cut, and however finely, every frame comes out whole.
    void streamSplitterWaitsForTheRestOfAFrame()
    {
        QFETCH(QList<QByteArray>, frames);
        const QByteArray stream = frames.join();
        bool unreadable = false;
        // Both ends are left out so that each side of the cut holds at least one byte. The 12-byte
        // frame alone gives 11 cuts, which fall inside the header, the data and the padding.
        for (int cut = 1; cut < stream.size(); ++cut) {
            const QString where = QStringLiteral("cut at %1").arg(cut);
            QCOMPARE(splitStream({ stream.left(cut), stream.mid(cut) }, &unreadable), frames);
            QVERIFY2(!unreadable, qPrintable(where));
            // Only what is complete comes out before the rest arrives.
            const QList<QByteArray> early = splitStream({ stream.left(cut) }, &unreadable);
            QVERIFY2(!unreadable, qPrintable(where));
            // early has to be a leading part of the expected frames, in order; an empty list
            // passes, as when the cut lies inside the first frame.
            QVERIFY2(frames.mid(0, early.size()) == early, qPrintable(where));
            QVERIFY2(early.join().size() <= cut, qPrintable(where));
        }
        QList<QByteArray> bytes;
        for (const char byte : stream)
            bytes.append(QByteArray(1, byte));
        QCOMPARE(splitStream(bytes, &unreadable), frames);
        QVERIFY(!unreadable);
    }

    void streamSplitterGivesUpOnABadHeader_data()
    {
        QByteArray badCookie = stunWithBody;
        // Bytes 4 to 7 of a STUN header are the magic cookie 2112a442; this changes its second
        // byte from 0x12 to 0x13.
        badCookie[5] = '\x13';
        QByteArray oddLength = stunWithBody;
        // Byte 3 is the low byte of the length. It goes from 0x3c, 60, to 0x3d, 61, which no STUN
        // message can have because attributes are padded to four bytes.
        oddLength[3] = '\x3d';
        QTest::addColumn<QByteArray>("stream");
        // The number of bytes after which the stream must be given up: one where the first byte
        // already settles it, 20 where a whole STUN header is needed, and 12 + 20 = 32 behind a
        // good ChannelData frame.
        QTest::addColumn<int>("knownAt");
        QTest::newRow("neither kind") << QByteArray("\x10Kivora at example.org", 22) << 1;
        QTest::newRow("stun without the magic cookie") << badCookie << 20;
        QTest::newRow("stun length not a multiple of four") << oddLength << 20;
        QTest::newRow("after a good frame") << channelHello + badCookie << int(channelHello.size()) + 20;
    }

    // A bad header is known as soon as it has arrived, not once its body has.
    void streamSplitterGivesUpOnABadHeader()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, knownAt);
        bool unreadable = false;
        // One byte earlier the splitter must still be waiting. For the first row this feeds an
        // empty piece.
        splitStream({ stream.left(knownAt - 1) }, &unreadable);
        QVERIFY(!unreadable);
        splitStream({ stream.left(knownAt) }, &unreadable);
        QVERIFY(unreadable);
    }

    void channelDataOverTcpOccupiesTwelveBytes()
    {
        FakeTurnServer server([&](const StunMessage &request) { return server.success(request, 600); });
        auto pool = QSharedPointer<XMPP::StunTransactionPool>::create(XMPP::StunTransaction::Tcp);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.tcpAddress().port());
        QVERIFY(socket.waitForConnected(5000));
        QByteArray incoming;
        // Both directions are connected before the allocation starts, otherwise its first request
        // would have nowhere to go.
        connect(pool.data(), &XMPP::StunTransactionPool::outgoingMessage, &socket,
            [&socket](const QByteArray &packet) { socket.write(packet); });
        connect(&socket, &QTcpSocket::readyRead, pool.data(), [&]() {
            incoming += socket.readAll();
            // TCP keeps no message boundaries: one read may hold several messages or part of one.
            // Whole ones are cut off the front, and a partial one stays in incoming for the next
            // readyRead.
            for (;;) {
                const QByteArray message = StunMessage::extractMessage(incoming.constData(), int(incoming.size()));
                if (message.isEmpty())
                    return;
                incoming.remove(0, message.size());
                pool->processIncomingPacket(message);
            }
        });
        auto *allocate = new StunAllocate(pool.data());
        QSignalSpy started(allocate, &StunAllocate::started);
        allocate->start();
        QVERIFY(started.wait(5000));
        allocate->setPermissions({ peer.address() });
        QTRY_COMPARE_WITH_TIMEOUT(allocate->permissions().size(), 1, 5000);
        allocate->setChannels({ peer });
        QTRY_COMPARE_WITH_TIMEOUT(allocate->channels().size(), 1, 5000);

        const QByteArray frame = allocate->encode("hello", peer);
        QCOMPARE(frame.toHex(), QByteArray("4000000568656c6c6f000000"));
        TransportAddress from;
        // The length field says 5, so the three padding bytes must not come back as data, and the
        // channel number has to lead back to the peer it was bound to.
        QCOMPARE(allocate->decode(frame, &from), QByteArray("hello"));
        QCOMPARE(from, peer);
        // Deleted here while the pool it was built on and the socket still exist; both are locals
        // that go when the function returns.
        delete allocate;
    }
};

KIVORA_TEST(TurnTest)

#include "tst_turn.moc"
