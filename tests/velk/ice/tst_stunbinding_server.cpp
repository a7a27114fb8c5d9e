/*
 * Exercises STUN bindings and transactions over local sockets, against a real coturn server and
 * against a fake one whose answers each test chooses. A request leaves the transaction pool as a
 * signal, the test's transport writes it to a socket, and arriving datagrams are fed back into the
 * pool, which leads to the success or error signal that the test watches. Timeout tests replace
 * real time with a clock they advance by hand, so long schedules run quickly and give exact times.
 * The coturn server is started once and shared, while pools, sockets and fake servers belong to
 * single tests.
 */
#include "stunbinding.h"
#include "stunmessage.h"
#include "stuntimer.h"
#include "stuntransaction.h"
#include "stuntypes.h"

#include <testregistry.h>
#include <turnserver.h>

#include <QtCrypto>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;
using namespace XMPP::StunCodec;

namespace {

// What an ICE transport does for its pool: sends what the pool hands out and feeds it
// every datagram that arrives.
class UdpOwner : public QObject {
public:
    QUdpSocket socket;
    StunTransactionPool::Ptr pool = StunTransactionPool::Ptr::create(StunTransaction::Udp);
    // Clock time of each datagram sent, in order; without a clock the entries are 0 and only their
    // number means something.
    QList<qint64> sentAt;

    // The clock is borrowed and must outlive this object, since the pool and the send handler both
    // keep using it. Without one, the pool is given a null clock and the test runs in real time.
    explicit UdpOwner(StunClock *clock = nullptr)
    {
        // Port 0 lets the system choose a free port; address() reads the chosen one back.
        socket.bind(QHostAddress::LocalHost, 0);
        pool->setClock(clock);
        connect(pool.data(), &StunTransactionPool::outgoingMessage, this,
            [this, clock](const QByteArray &packet, const TransportAddress &to) {
                sentAt += clock ? clock->now() : 0;
                socket.writeDatagram(packet, to.address(), to.port());
            });
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            // One readyRead can stand for several datagrams, so the queue is emptied each time;
            // otherwise a datagram left behind could hold up later signals.
            while (socket.hasPendingDatagrams()) {
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 port = 0;
                socket.readDatagram(datagram.data(), datagram.size(), &from, &port);
                pool->processIncomingPacket(datagram, nullptr, TransportAddress(from, port));
            }
        });
    }

    TransportAddress address() const { return TransportAddress(QHostAddress::LocalHost, socket.localPort()); }
};

// A server that answers every request with what the test tells it to.
class FakeServer : public QObject {
public:
    QUdpSocket socket;
    QList<StunMessage> received;
    // Leaving this unset makes the server silent, and returning an empty array leaves a single
    // request unanswered.
    std::function<QByteArray(const StunMessage &)> respond;

    FakeServer()
    {
        socket.bind(QHostAddress::LocalHost, 0);
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            while (socket.hasPendingDatagrams()) {
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 port = 0;
                socket.readDatagram(datagram.data(), datagram.size(), &from, &port);
                // Stored before any answer is made, so a silent server still shows how many
                // requests reached it.
                received += StunMessage::decode(datagram);
                if (respond) {
                    const QByteArray answer = respond(received.last());
                    if (!answer.isEmpty())
                        socket.writeDatagram(answer, from, port);
                }
            }
        });
    }

    TransportAddress address() const { return TransportAddress(QHostAddress::LocalHost, socket.localPort()); }
};

// Copies the method and transaction id from the request, since a STUN client matches a response to
// its request by that id. Attributes are left to the caller.
StunMessage responseTo(const StunMessage &request, StunMessage::Class messageClass)
{
    StunMessage response;
    response.setMessageClass(messageClass);
    response.setMethod(request.method());
    response.setId(request.id());
    return response;
}

// Builds an ERROR-CODE value: two zero bytes, the hundreds digit, the remainder, then the reason
// text. For 487 the four leading bytes are 0, 0, 4, 87.
QByteArray errorCode(int code, const QByteArray &reason)
{
    QByteArray value(4, '\0');
    value[2] = char(code / 100);
    value[3] = char(code % 100);
    return value + reason;
}

} // namespace

class StunBindingServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Declared after the QCA initializer, so it is created later and destroyed earlier than the
    // crypto library's setup.
    KivoraTest::TurnServer turn;

    TransportAddress turnAddress() const { return TransportAddress(QHostAddress(turn.host()), turn.port()); }

private slots:
    void initTestCase()
    {
        QString error;
        // If the server cannot start, Qt Test skips the test functions, and the error text tells
        // why.
        QVERIFY2(turn.start(&error), qPrintable(error));
    }

    // Goes without the pool and the binding: the request is encoded and the answer decoded
    // directly, so a failure here points at the message codec rather than at the transaction
    // logic.
    void coturnAnswersAnEncodedBindingWithOurAddress()
    {
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        const quint8 id[12] = { 'K', 'i', 'v', 'o', 'r', 'a', 0, 1, 2, 3, 4, 5 };
        StunMessage request;
        request.setMessageClass(StunMessage::Request);
        request.setMethod(Binding);
        request.setId(id);
        request.appendAttribute(SOFTWARE, makeStringValue(QStringLiteral("Kivora test")));
        QSignalSpy readable(&socket, &QUdpSocket::readyRead);
        socket.writeDatagram(request.encode(StunMessage::ValidateFingerprint), QHostAddress(turn.host()), turn.port());
        // Looks first for an answer that is already there, because the wait only ends on a new
        // signal.
        QVERIFY(socket.hasPendingDatagrams() || readable.wait(5000));

        QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(datagram.data(), datagram.size());
        // Starts as a failure value, so the check below passes only if decode() reports success
        // itself.
        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        const StunMessage response = StunMessage::decode(datagram, &result, StunMessage::ValidateFingerprint);
        QCOMPARE(result, StunMessage::DecodeOk);
        QCOMPARE(response.messageClass(), StunMessage::SuccessResponse);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(response.id()), 12),
            QByteArray(reinterpret_cast<const char *>(id), 12));
        TransportAddress mapped;
        // The address is XORed with the magic cookie, and for IPv6 with the transaction id too, so
        // both are needed to recover it.
        QVERIFY(parseXorAddressValue(
            response.attributeValue(XOR_MAPPED_ADDRESS), response.magic(), response.id(), &mapped));
        // Nothing translates addresses on the loopback interface, so the server must have seen the
        // socket's own address and port.
        QCOMPARE(mapped, TransportAddress(QHostAddress::LocalHost, socket.localPort()));
    }

    void bindingReportsTheAddressCoturnSaw()
    {
        UdpOwner owner;
        auto *binding = new StunBinding(owner.pool.data());
        QSignalSpy succeeded(binding, &StunBinding::success);
        QSignalSpy failed(binding, &StunBinding::error);
        binding->start(turnAddress());
        QVERIFY(succeeded.wait(5000));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(binding->reflexiveAddress(), owner.address());
        // Deleted while the owner, and with it the pool the binding was created on, still exists.
        delete binding;
    }

    void silentServerGetsTheRetransmissionScheduleThenTimesOut()
    {
        StunClock clock;
        UdpOwner owner(&clock);
        FakeServer silent;
        auto *binding = new StunBinding(owner.pool.data());
        QSignalSpy failed(binding, &StunBinding::error);
        // Starts at -1 because 0 is a valid clock time; it also serves as the loop's sign that no
        // error has come yet.
        qint64 failedAt = -1;
        connect(binding, &StunBinding::error, this, [&] { failedAt = clock.now(); });
        binding->start(silent.address());
        // The upper bound ends the loop even if the error never comes; failedAt then stays -1 and
        // the comparison below fails.
        while (failedAt < 0 && clock.now() < 60000) {
            clock.advance(250);
            // Let each datagram reach the silent server before time moves on.
            QTRY_COMPARE(silent.received.size(), owner.sentAt.size());
        }
        // Seven sends, with gaps that double from 500 to 16000. After the last one at 31500 the
        // transaction waits another 8000, sixteen times the first gap, and gives up at 39500.
        // These times are all multiples of the 250 step, so they can be hit exactly.
        QCOMPARE(owner.sentAt, (QList<qint64> { 0, 500, 1500, 3500, 7500, 15500, 31500 }));
        QCOMPARE(failedAt, qint64(39500));
        QCOMPARE(failed[0][0].value<StunBinding::Error>(), StunBinding::ErrorTimeout);
        QCOMPARE(binding->errorString(), QStringLiteral("Request timed out."));
        delete binding;
    }

    // TCP does its own retransmission, so the request must be written just once, yet the
    // transaction still gives up at the same time as over UDP.
    void tcpRequestGoesOnceThenTimesOut()
    {
        StunClock clock;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(5000));
        // The client can see itself connected before the server object has noticed, so the test
        // waits for the server side as well.
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket *accepted = server.nextPendingConnection();

        auto pool = StunTransactionPool::Ptr::create(StunTransaction::Tcp);
        pool->setClock(&clock);
        QList<qint64> sentAt;
        connect(pool.data(), &StunTransactionPool::outgoingMessage, this,
            [&](const QByteArray &packet, const TransportAddress &) {
                sentAt += clock.now();
                client.write(packet);
            });
        auto *binding = new StunBinding(pool.data());
        qint64 failedAt = -1;
        connect(binding, &StunBinding::error, this, [&] { failedAt = clock.now(); });
        // No address is given: the connection already decides where the bytes go, and the handler
        // above ignores the one it receives.
        binding->start();
        QByteArray stream;
        // TCP may deliver the request in pieces. Each poll appends what has arrived, and the wait
        // ends when a complete message can be taken from the start of the stream.
        QTRY_VERIFY((stream += accepted->readAll(),
            StunMessage::extractMessage(stream.constData(), int(stream.size())).size() > 0));
        // One jump past the whole schedule. The failure is still expected at 39500 and not at
        // 60000, so the clock has to run each timer at its own due time while it advances.
        clock.advance(60000);
        QCOMPARE(sentAt, (QList<qint64> { 0 }));
        QCOMPARE(failedAt, qint64(39500));
        delete binding;
    }

    // Each row gives the server's answer and the expected outcome. Rows that succeed leave error
    // and text at 0 and empty, and rows that fail leave the address empty, since those columns are
    // not read then.
    void fakeServerAnswersAreReportedFaithfully_data()
    {
        QTest::addColumn<int>("responseClass");
        QTest::addColumn<QList<StunMessage::Attribute>>("attributes");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reflexive");

        // The port is XORed with the top half of the magic cookie 0x2112a442: a147 gives 8055,
        // which is 32853. The address is XORed with all of it: e112a643 gives c0000201, which is
        // 192.0.2.1.
        const QByteArray xored = QByteArray::fromHex("0001a147e112a643"); // 192.0.2.1:32853
        const QByteArray plain = QByteArray::fromHex("0001303901020304"); // 1.2.3.4:12345
        QTest::newRow("error without ERROR-CODE")
            << int(StunMessage::ErrorResponse) << QList<StunMessage::Attribute> {} << false
            << int(StunBinding::ErrorProtocol) << QStringLiteral("Unable to parse ERROR-CODE in error response.")
            << QString();
        // Code 487 has an error value of its own, while 400 below is reported as a plain
        // rejection; in both cases the server's reason becomes the error text.
        QTest::newRow("role conflict") << int(StunMessage::ErrorResponse)
                                       << QList<StunMessage::Attribute> { { ERROR_CODE,
                                              errorCode(487, "Role Conflict") } }
                                       << false << int(StunBinding::ErrorConflict) << QStringLiteral("Role Conflict")
                                       << QString();
        QTest::newRow("bad request") << int(StunMessage::ErrorResponse)
                                     << QList<StunMessage::Attribute> { { ERROR_CODE, errorCode(400, "Bad Request") } }
                                     << false << int(StunBinding::ErrorRejected) << QStringLiteral("Bad Request")
                                     << QString();
        // The plain address comes first in the message and differs from the XORed one, so the
        // result shows that the choice goes by type and not by position.
        QTest::newRow("XOR-MAPPED-ADDRESS first")
            << int(StunMessage::SuccessResponse)
            << QList<StunMessage::Attribute> { { MAPPED_ADDRESS, plain }, { XOR_MAPPED_ADDRESS, xored } } << true << 0
            << QString() << QStringLiteral("192.0.2.1:32853");
        // Cut from 8 bytes to 6, which leaves the port whole but only half of the address. The
        // valid plain address beside it must not be used as a fallback.
        QTest::newRow("malformed XOR-MAPPED-ADDRESS")
            << int(StunMessage::SuccessResponse)
            << QList<StunMessage::Attribute> { { MAPPED_ADDRESS, plain }, { XOR_MAPPED_ADDRESS, xored.left(6) } }
            << false << int(StunBinding::ErrorProtocol)
            << QStringLiteral("Unable to parse XOR-MAPPED-ADDRESS response.") << QString();
        QTest::newRow("MAPPED-ADDRESS only")
            << int(StunMessage::SuccessResponse) << QList<StunMessage::Attribute> { { MAPPED_ADDRESS, plain } } << true
            << 0 << QString() << QStringLiteral("1.2.3.4:12345");
        // One byte short of a full IPv4 address.
        QTest::newRow("malformed MAPPED-ADDRESS")
            << int(StunMessage::SuccessResponse) << QList<StunMessage::Attribute> { { MAPPED_ADDRESS, plain.left(7) } }
            << false << int(StunBinding::ErrorProtocol) << QStringLiteral("Unable to parse MAPPED-ADDRESS response.")
            << QString();
        QTest::newRow("no address") << int(StunMessage::SuccessResponse) << QList<StunMessage::Attribute> {} << false
                                    << int(StunBinding::ErrorProtocol)
                                    << QStringLiteral("Response does not contain XOR-MAPPED-ADDRESS or MAPPED-ADDRESS.")
                                    << QString();
    }

    void fakeServerAnswersAreReportedFaithfully()
    {
        QFETCH(int, responseClass);
        QFETCH(QList<StunMessage::Attribute>, attributes);
        QFETCH(bool, succeeds);
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(QString, reflexive);

        FakeServer server;
        server.respond = [&](const StunMessage &request) {
            StunMessage response = responseTo(request, StunMessage::Class(responseClass));
            response.setAttributes(attributes);
            return response.encode(StunMessage::ValidateFingerprint);
        };
        UdpOwner owner;
        auto *binding = new StunBinding(owner.pool.data());
        QSignalSpy succeeded(binding, &StunBinding::success);
        QSignalSpy failed(binding, &StunBinding::error);
        binding->start(server.address());
        // Waits for either signal, so a wrong outcome fails at the next check instead of running
        // into the timeout. When no success was reported, the failure list has at least one entry
        // to read.
        QTRY_VERIFY(succeeded.size() + failed.size() > 0);
        QCOMPARE(succeeded.size(), succeeds ? 1 : 0);
        if (succeeds) {
            QCOMPARE(binding->reflexiveAddress().toString(), reflexive);
        } else {
            QCOMPARE(int(failed[0][0].value<StunBinding::Error>()), error);
            QCOMPARE(binding->errorString(), text);
        }
        delete binding;
    }

    void iceCheckCarriesItsAttributesInOrderAndIsSigned()
    {
        const QString password = QStringLiteral("0123456789abcdefghijkl");
        FakeServer peer;
        peer.respond = [&](const StunMessage &request) {
            StunMessage response = responseTo(request, StunMessage::SuccessResponse);
            response.appendAttribute(XOR_MAPPED_ADDRESS,
                makeXorAddressValue(TransportAddress(QHostAddress(QStringLiteral("203.0.113.5")), 4000),
                    response.magic(), response.id()));
            // Signed with the same short-term password that the binding is given below, as both
            // directions of a check share it.
            return response.encode(
                StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, password.toUtf8());
        };
        UdpOwner owner;
        auto *binding = new StunBinding(owner.pool.data());
        binding->setPriority(0x6effffff);
        binding->setUseCandidate(true);
        binding->setIceControlling(42);
        binding->setShortTermUsername(QStringLiteral("RmFd:k3Xq"));
        binding->setShortTermPassword(password);
        QSignalSpy succeeded(binding, &StunBinding::success);
        binding->start(peer.address());
        QVERIFY(succeeded.wait(5000));
        QCOMPARE(binding->reflexiveAddress().toString(), QStringLiteral("203.0.113.5:4000"));

        QList<quint16> types;
        const QList<StunMessage::Attribute> sent = peer.received.first().attributes();
        for (const StunMessage::Attribute &attribute : sent)
            types += attribute.type;
        // The order matters: the integrity value covers what comes before it, and the fingerprint
        // has to be the last attribute. Only types and their order are compared here.
        QCOMPARE(types,
            (QList<quint16> { PRIORITY, USE_CANDIDATE, ICE_CONTROLLING, USERNAME, MESSAGE_INTEGRITY, FINGERPRINT }));
        delete binding;
    }

    void cancelledBindingStaysQuiet()
    {
        FakeServer server;
        StunClock clock;
        // The clock stands still until the end of the test, so exactly one request goes out before
        // the cancel.
        UdpOwner owner(&clock);
        auto *binding = new StunBinding(owner.pool.data());
        QSignalSpy succeeded(binding, &StunBinding::success);
        QSignalSpy failed(binding, &StunBinding::error);
        binding->start(server.address());
        QTRY_COMPARE(server.received.size(), 1);
        binding->cancel();
        QVERIFY(binding->reflexiveAddress().isNull());

        // The answer arrives after all, and the schedule runs out: neither is reported.
        StunMessage response = responseTo(server.received.first(), StunMessage::SuccessResponse);
        response.appendAttribute(MAPPED_ADDRESS, QByteArray::fromHex("0001303901020304"));
        // Created before the datagram is written so that the signal cannot be missed. The owner
        // connected to the same signal earlier and Qt calls slots in connection order, so the pool
        // has already been given the answer when the spy notices it.
        QSignalSpy arrived(&owner.socket, &QUdpSocket::readyRead);
        server.socket.writeDatagram(
            response.encode(StunMessage::ValidateFingerprint), QHostAddress::LocalHost, owner.socket.localPort());
        QVERIFY(arrived.wait(5000));
        // Goes well past 39500, where an uncancelled request would have timed out; the single
        // entry in sentAt shows that no retransmission was made either.
        clock.advance(60000);
        QCOMPARE(owner.sentAt.size(), 1);
        QCOMPARE(succeeded.size(), 0);
        QCOMPARE(failed.size(), 0);
        delete binding;
    }

    void longTermChallengeFromCoturnIsAnswered()
    {
        // coturn's shared-secret scheme: the user name carries an expiry time and the
        // password is derived from it.
        const QString username = QStringLiteral("%1:kivora").arg(QDateTime::currentSecsSinceEpoch() + 3600);
        QCA::MessageAuthenticationCode mac(QStringLiteral("hmac(sha1)"), QCA::SymmetricKey(turn.secret().toUtf8()));
        mac.update(username.toUtf8());
        // The password is the Base64 form of the HMAC-SHA1 of the user name, keyed with the secret
        // shared with the server. The HMAC must cover exactly the user name that is sent, expiry
        // time included.
        const QByteArray password = mac.final().toByteArray().toBase64();

        UdpOwner owner;
        // Only the user name and password are supplied; the realm is left for the server's
        // challenge to provide.
        owner.pool->setLongTermAuthEnabled(true);
        owner.pool->setUsername(username);
        owner.pool->setPassword(QCA::SecureArray(password));
        auto *transaction = new StunTransaction(this);
        // Builds the request around the id it is handed and passes it back through setMessage().
        // It keeps no state between calls, so it can serve a repeated request just as well as the
        // first.
        connect(transaction, &StunTransaction::createMessage, this, [transaction](const QByteArray &id) {
            StunMessage message;
            message.setMethod(Allocate);
            message.setId(reinterpret_cast<const quint8 *>(id.constData()));
            message.appendAttribute(LIFETIME, makeU32Value(0));
            message.appendAttribute(REQUESTED_TRANSPORT, makeTransportValue(17));
            transaction->setMessage(message);
        });
        QSignalSpy finished(transaction, &StunTransaction::finished);
        transaction->start(owner.pool.data(), turnAddress());
        QVERIFY(finished.wait(5000));
        const StunMessage response = finished[0][0].value<StunMessage>();
        QCOMPARE(response.messageClass(), StunMessage::SuccessResponse);
        // The test never set a realm, so a match shows that the pool took it from the server's
        // challenge.
        QCOMPARE(owner.pool->realm(), turn.realm());
        QVERIFY(response.hasAttribute(XOR_RELAYED_ADDRESS));
        delete transaction;
    }
};

KIVORA_TEST(StunBindingServerTest)

#include "tst_stunbinding_server.moc"
