/*
 * Runs STUN transactions against a simulated server, on a clock that the tests move by hand. A
 * transaction sends through the pool, Wire records the packet, and a test builds a reply with
 * Wire::answer() and feeds it to processIncomingPacket(), then checks the signals, packets and
 * send times. Retransmissions and timeouts come from advance(), so a minute of protocol time
 * passes at once. Some outcomes arrive through the Qt event loop instead and are awaited with
 * QTRY_ macros or QSignalSpy::wait(). A test creates the Wire and the owner object it uses, so
 * nothing is carried over to the next.
 */
#include "stunbinding.h"
#include "stunmessage.h"
#include "stuntimer.h"
#include "stuntransaction.h"
#include "stuntypes.h"
#include "stunutil.h"

#include <testregistry.h>

#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;
using namespace XMPP::StunCodec;

namespace {

const TransportAddress serverAddress(QHostAddress(QStringLiteral("192.0.2.10")), 3478);

// Stands for the server side: records what the pool sends and when, on the test's clock.
struct Wire {
    // Declared before the pool, which holds a pointer to it: members are destroyed in reverse
    // order, so the clock is still there while the pool goes away.
    StunClock clock;
    // Held by shared pointer because transactions refuse a pool that is not;
    // requestWithoutMessageFailsLater() shows that case.
    StunTransactionPool::Ptr pool;
    // The three lists are filled together, so the same index describes one transmission until a
    // test replaces the packets.
    QList<QByteArray> packets;
    QList<qint64> sentAt;
    QList<TransportAddress> sentTo;

    explicit Wire(StunTransaction::Mode mode = StunTransaction::Udp)
        : pool(StunTransactionPool::Ptr::create(mode))
    {
        // Set before a transaction can start, so that its timers run on the test's clock and not
        // in real time.
        pool->setClock(&clock);
        // The connection keeps a pointer to this Wire, which therefore has to stay where it was
        // created and must not be copied or moved.
        QObject::connect(pool.data(), &StunTransactionPool::outgoingMessage,
            [this](const QByteArray &packet, const TransportAddress &to) {
                packets += packet;
                sentAt += clock.now();
                sentTo += to;
            });
    }

    // Needs at least one recorded packet. Decoding without flags checks neither fingerprint nor
    // integrity, so attributes of signed requests can be read without their key.
    StunMessage last() const { return StunMessage::decode(packets.last()); }

    // A response to the last request, signed with the key when one is given.
    QByteArray answer(StunMessage::Class messageClass, const QList<StunMessage::Attribute> &attributes,
        const QByteArray &key = QByteArray()) const
    {
        // Method and transaction id are copied from the newest packet, and the id is what the pool
        // matches. With several transactions running, a test must first put the one it means at
        // the end of the list.
        const StunMessage request = last();
        StunMessage response;
        response.setMessageClass(messageClass);
        response.setMethod(request.method());
        response.setId(request.id());
        response.setAttributes(attributes);
        return key.isEmpty() ? response.encode(StunMessage::ValidateFingerprint)
                             : response.encode(StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, key);
    }
};

// Builds an ERROR-CODE value: two zero bytes, the hundreds, the remainder, then the reason. 438
// gives 4 and 38.
QByteArray errorCode(int code, const QByteArray &reason)
{
    QByteArray value(4, '\0');
    value[2] = char(code / 100);
    value[3] = char(code % 100);
    return value + reason;
}

// Keeps the order of the message, so comparing with a list checks the position of the attributes
// as well as their presence.
QList<quint16> typesOf(const StunMessage &message)
{
    QList<quint16> types;
    const QList<StunMessage::Attribute> attributes = message.attributes();
    for (const StunMessage::Attribute &attribute : attributes)
        types += attribute.type;
    return types;
}

// Starts a transaction whose message is an Allocate with one attribute of its own.
StunTransaction *startAllocate(Wire &wire, QObject *parent, const TransportAddress &to = serverAddress)
{
    // The parent owns the transaction, so one that is still waiting when a test ends is deleted
    // with its owner.
    auto *transaction = new StunTransaction(parent);
    // The transaction chooses the id and asks for a message that carries it. The handler has to
    // call setMessage() before it returns, and it runs again with a new id when a challenge is
    // answered.
    QObject::connect(transaction, &StunTransaction::createMessage, [transaction](const QByteArray &id) {
        StunMessage message;
        message.setMethod(Allocate);
        message.setId(reinterpret_cast<const quint8 *>(id.constData()));
        message.appendAttribute(REQUESTED_TRANSPORT, makeTransportValue(17));
        transaction->setMessage(message);
    });
    // Comes after the connection, because start() asks for the message and sends the first packet
    // before it returns. Callers depend on that and answer the packet straight away.
    transaction->start(wire.pool.data(), to);
    return transaction;
}

// Its presence is enough: the test that uses it looks at whether the response is accepted and does
// not read the address.
const QByteArray someMappedAddress = QByteArray::fromHex("0001a147e112a643");

} // namespace

// The QCA initializer member must outlive the transactions, whose keys and signatures are computed
// during the tests.
class StunTransactionTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    void udpRequestRetransmitsThenTimesOut()
    {
        Wire wire;
        QObject owner;
        StunTransaction *transaction = startAllocate(wire, &owner);
        QSignalSpy failed(transaction, &StunTransaction::error);
        // Stays -1 until the error arrives, since 0 is a valid time on this clock.
        qint64 failedAt = -1;
        connect(transaction, &StunTransaction::error, [&] { failedAt = wire.clock.now(); });

        // One large step, yet the recorded times are the exact due times, so timers fire in order
        // with the clock standing at their own moment and not at the end of the step.
        wire.clock.advance(60000);
        // The gaps start at 500 ms and double: 500, 1000, 2000, 4000, 8000, 16000. After the
        // seventh transmission at 31500 the transaction waits 16 * 500 = 8000 ms more, which gives
        // the timeout at 39500 below.
        QCOMPARE(wire.sentAt, (QList<qint64> { 0, 500, 1500, 3500, 7500, 15500, 31500 }));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].value<StunTransaction::Error>(), StunTransaction::ErrorTimeout);
        QCOMPARE(failedAt, qint64(39500));
        // Every transmission is the same packet, with FINGERPRINT and no credentials.
        for (const QByteArray &packet : std::as_const(wire.packets))
            QCOMPARE(packet, wire.packets.first());
        QCOMPARE(typesOf(wire.last()), (QList<quint16> { REQUESTED_TRANSPORT, FINGERPRINT }));
    }

    void tcpRequestGoesOnceThenTimesOut()
    {
        // TCP delivers the request itself, so nothing is sent again, but the timeout is the same
        // as for UDP.
        Wire wire(StunTransaction::Tcp);
        QObject owner;
        StunTransaction *transaction = startAllocate(wire, &owner, TransportAddress());
        qint64 failedAt = -1;
        connect(transaction, &StunTransaction::error, [&] { failedAt = wire.clock.now(); });
        // Stops one millisecond before the timeout, so an early one would show in the next check.
        wire.clock.advance(39499);
        QCOMPARE(failedAt, qint64(-1));
        // Runs on past the due time to 40499; the error must still carry 39500.
        wire.clock.advance(1000);
        QCOMPARE(wire.sentAt, (QList<qint64> { 0 }));
        QCOMPARE(failedAt, qint64(39500));
    }

    void matchesOnlyResponsesToPendingRequests()
    {
        Wire wire;
        QObject owner;
        StunTransaction *transaction = startAllocate(wire, &owner);
        QSignalSpy finished(transaction, &StunTransaction::finished);
        // A valid response kept for the whole test. It is refused from the wrong sources first and
        // accepted at the end, so the refusals cannot be due to its content.
        const QByteArray success = wire.answer(StunMessage::SuccessResponse, {});

        bool notStun = true;
        QByteArray unknown = success;
        // The id begins at byte 8, after type, length and cookie, so this changes the id and
        // leaves a valid header. The fingerprint no longer fits either, but the packet still
        // counts as STUN.
        unknown[8] = char(unknown[8] ^ 0xff);
        QVERIFY(!wire.pool->processIncomingPacket(unknown, &notStun, serverAddress));
        QVERIFY(!notStun);

        QByteArray rtp(40, '\0');
        // STUN packets start with a byte of at most 0x03. With 0x80 the pool reports that this is
        // not STUN, and the caller can hand the packet to another protocol.
        rtp[0] = char(0x80);
        QVERIFY(!wire.pool->processIncomingPacket(rtp, &notStun, serverAddress));
        QVERIFY(notStun);

        // The transaction id matches here, but a request or an indication cannot answer anything.
        // It is left to the caller, still marked as STUN.
        for (StunMessage::Class notAResponse : { StunMessage::Request, StunMessage::Indication }) {
            QVERIFY(!wire.pool->processIncomingPacket(wire.answer(notAResponse, {}), &notStun, serverAddress));
            QVERIFY(!notStun);
        }

        const TransportAddress otherPort(serverAddress.address(), 3479);
        // The source has to match the destination in both port and address; each is wrong in turn
        // while the other is right.
        QVERIFY(!wire.pool->processIncomingPacket(success, &notStun, otherPort));
        QVERIFY(!wire.pool->processIncomingPacket(
            success, &notStun, TransportAddress(QHostAddress(QStringLiteral("192.0.2.11")), 3478)));
        QCOMPARE(finished.size(), 0);

        QVERIFY(wire.pool->processIncomingPacket(success, &notStun, serverAddress));
        QCOMPARE(finished.size(), 1);
        // Once answered the transaction is no longer pending, and its timer has stopped.
        QVERIFY(!wire.pool->processIncomingPacket(success, &notStun, serverAddress));
        // Long enough for the full retransmission schedule, so a timer left running would add
        // packets.
        wire.clock.advance(60000);
        QCOMPARE(wire.packets.size(), 1);
    }

    void nullDestinationAcceptsAnySource()
    {
        Wire wire;
        QObject owner;
        // A null destination leaves the peer open, as on a connection that has one peer anyway,
        // and the source is then not compared.
        StunTransaction *transaction = startAllocate(wire, &owner, TransportAddress());
        QSignalSpy finished(transaction, &StunTransaction::finished);
        QVERIFY(wire.sentTo.first().isNull());
        // The not-STUN output is optional, so a null pointer is passed where the answer does not
        // matter.
        QVERIFY(wire.pool->processIncomingPacket(wire.answer(StunMessage::SuccessResponse, {}), nullptr,
            TransportAddress(QHostAddress(QStringLiteral("198.51.100.7")), 9)));
        QCOMPARE(finished.size(), 1);
    }

    void shortTermResponsesMustBeSigned()
    {
        Wire wire;
        QObject owner;
        auto *transaction = new StunTransaction(&owner);
        // Credentials go in before start(), because the first packet already has to carry them.
        transaction->setShortTermUsername(QStringLiteral("RmFd:k3Xq"));
        transaction->setShortTermPassword(QStringLiteral("0123456789abcdefghijkl"));
        connect(transaction, &StunTransaction::createMessage, [transaction](const QByteArray &id) {
            StunMessage message;
            message.setMethod(Binding);
            message.setId(reinterpret_cast<const quint8 *>(id.constData()));
            // The message holds just method and id. The transaction adds USERNAME,
            // MESSAGE-INTEGRITY and FINGERPRINT by itself, in the order checked below.
            transaction->setMessage(message);
        });
        QSignalSpy finished(transaction, &StunTransaction::finished);
        transaction->start(wire.pool.data(), serverAddress);

        const QByteArray key = "0123456789abcdefghijkl";
        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        StunMessage::decode(
            wire.packets.first(), &result, StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, key);
        QCOMPARE(result, StunMessage::DecodeOk);
        QCOMPARE(typesOf(wire.last()), (QList<quint16> { USERNAME, MESSAGE_INTEGRITY, FINGERPRINT }));

        const QList<StunMessage::Attribute> mapped { { XOR_MAPPED_ADDRESS, someMappedAddress } };
        // One response without a signature and one signed with the wrong key. Both are claimed by
        // the pool, since their id belongs to this request, but neither finishes it.
        QVERIFY(wire.pool->processIncomingPacket(
            wire.answer(StunMessage::SuccessResponse, mapped), nullptr, serverAddress));
        QVERIFY(wire.pool->processIncomingPacket(
            wire.answer(StunMessage::SuccessResponse, mapped, "wrong key"), nullptr, serverAddress));
        QCOMPARE(finished.size(), 0);
        // The second transmission shows that the bad responses did not stop the timer, so the real
        // answer can still arrive.
        wire.clock.advance(500);
        QCOMPARE(wire.packets.size(), 2);

        QVERIFY(wire.pool->processIncomingPacket(
            wire.answer(StunMessage::SuccessResponse, mapped, key), nullptr, serverAddress));
        QCOMPARE(finished.size(), 1);
    }

    void challengeIsAnsweredWithLongTermCredentialsAndAFreshSchedule()
    {
        Wire wire;
        // Without this switch a 401 is not answered with long-term credentials. User name and
        // password are set beforehand, so the pool has no need to ask for them.
        wire.pool->setLongTermAuthEnabled(true);
        wire.pool->setUsername(QStringLiteral("alice"));
        wire.pool->setPassword(QCA::SecureArray(QByteArray("secret")));
        QObject owner;
        StunTransaction *transaction = startAllocate(wire, &owner);
        QSignalSpy finished(transaction, &StunTransaction::finished);
        qint64 failedAt = -1;
        connect(transaction, &StunTransaction::error, [&] { failedAt = wire.clock.now(); });

        // Lets part of the schedule pass, at 0, 500 and 1500 ms, so a retry that went on with it
        // could be told from one that starts afresh.
        wire.clock.advance(1500);
        QCOMPARE(wire.packets.size(), 3);
        // The 12 bytes after type, length and cookie are the transaction id.
        const QByteArray firstId = wire.packets.first().mid(8, 12);
        // The challenge is unsigned, since no key is agreed yet, and brings the realm and nonce
        // that the retry has to repeat.
        QVERIFY(wire.pool->processIncomingPacket(
            wire.answer(StunMessage::ErrorResponse,
                { { ERROR_CODE, errorCode(401, "Unauthorized") }, { REALM, "example.org" }, { NONCE, "n0nce" } }),
            nullptr, serverAddress));
        QCOMPARE(finished.size(), 0);
        // The retry goes out while the challenge is being processed, without the clock moving, and
        // the owner hears nothing of it.
        QCOMPARE(wire.packets.size(), 4);

        const StunMessage retry = wire.last();
        // The retry is a new request with its own id, so a late answer to the first one cannot be
        // taken for its answer.
        QVERIFY(wire.packets.last().mid(8, 12) != firstId);
        QCOMPARE(typesOf(retry),
            (QList<quint16> { REQUESTED_TRANSPORT, USERNAME, REALM, NONCE, MESSAGE_INTEGRITY, FINGERPRINT }));
        const QByteArray key = longTermKey(
            QStringLiteral("alice"), QStringLiteral("example.org"), QCA::SecureArray(QByteArray("secret")));
        // The key is the MD5 hash of "alice:example.org:secret", 16 bytes whatever the length of
        // the parts.
        QCOMPARE(key.toHex(), QByteArray("543e1aec5d3614f03141652d6ada51b2"));
        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        StunMessage::decode(
            wire.packets.last(), &result, StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, key);
        QCOMPARE(result, StunMessage::DecodeOk);

        // The retry starts the schedule over instead of going on where the first one stopped.
        wire.clock.advance(60000);
        // The first three entries belong to the unauthenticated request. The others are the normal
        // offsets added to 1500: 1500 + 500 = 2000, up to 1500 + 31500 = 33000.
        QCOMPARE(wire.sentAt.mid(3), (QList<qint64> { 1500, 2000, 3000, 5000, 9000, 17000, 33000 }));
        QCOMPARE(failedAt, qint64(1500 + 39500));
    }

    void staleNonceIsRetriedAndRepeatedOneReported()
    {
        Wire wire;
        wire.pool->setLongTermAuthEnabled(true);
        wire.pool->setUsername(QStringLiteral("alice"));
        wire.pool->setPassword(QCA::SecureArray(QByteArray("secret")));
        QObject owner;
        StunTransaction *transaction = startAllocate(wire, &owner);
        QSignalSpy finished(transaction, &StunTransaction::finished);
        wire.pool->processIncomingPacket(
            wire.answer(StunMessage::ErrorResponse,
                { { ERROR_CODE, errorCode(401, "Unauthorized") }, { REALM, "example.org" }, { NONCE, "first" } }),
            nullptr, serverAddress);
        const QByteArray key = longTermKey(
            QStringLiteral("alice"), QStringLiteral("example.org"), QCA::SecureArray(QByteArray("secret")));

        // The stale-nonce error brings a new nonce but no realm, so the one from the first
        // challenge has to be kept for the key. It is signed, because both sides share a key by
        // now.
        wire.pool->processIncomingPacket(
            wire.answer(StunMessage::ErrorResponse,
                { { ERROR_CODE, errorCode(438, "Stale Nonce") }, { NONCE, "second" } }, key),
            nullptr, serverAddress);
        // The plain request, the retry after 401 and the retry after 438.
        QCOMPARE(wire.packets.size(), 3);
        QCOMPARE(wire.pool->nonce(), QStringLiteral("second"));
        QCOMPARE(wire.last().attributeValue(NONCE), QByteArray("second"));
        QCOMPARE(finished.size(), 0);

        // The same error once more is passed to the owner and not retried, so a server that keeps
        // refusing cannot hold the transaction in an endless loop.
        wire.pool->processIncomingPacket(
            wire.answer(StunMessage::ErrorResponse,
                { { ERROR_CODE, errorCode(438, "Stale Nonce") }, { NONCE, "second" } }, key),
            nullptr, serverAddress);
        QCOMPARE(finished.size(), 1);
        int code = 0;
        QString reason;
        // An error response arrives through finished() with the whole message; error() reports the
        // failures that have no response, such as a timeout.
        QVERIFY(parseErrorCode(finished[0][0].value<StunMessage>().attributeValue(ERROR_CODE), &code, &reason));
        QCOMPARE(code, 438);
    }

    void missingUsernameIsAskedForOnce()
    {
        Wire wire;
        wire.pool->setLongTermAuthEnabled(true);
        QSignalSpy asked(wire.pool.data(), &StunTransactionPool::needAuthParams);
        QObject owner;
        startAllocate(wire, &owner);
        // Both requests are kept, because answer() replies to the last recorded packet and the
        // test has to choose which one that is.
        const QByteArray firstPacket = wire.packets.last();
        StunTransaction *second = startAllocate(wire, &owner);
        QSignalSpy secondFinished(second, &StunTransaction::finished);
        const QByteArray secondPacket = wire.packets.last();

        const QList<StunMessage::Attribute> challenge { { ERROR_CODE, errorCode(401, "Unauthorized") },
            { REALM, "example.org" }, { NONCE, "n0nce" } };
        // Leaves the first request as the newest packet, so the challenge carries its id.
        wire.packets = { firstPacket };
        wire.pool->processIncomingPacket(wire.answer(StunMessage::ErrorResponse, challenge), nullptr, serverAddress);
        // With no user name set, the pool reports the server that wants one and holds the request
        // back. The realm is stored already, so a login prompt can show it.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].value<TransportAddress>(), serverAddress);
        QCOMPARE(wire.pool->realm(), QStringLiteral("example.org"));
        // Waiting for credentials, it sends nothing more; the other one goes on retransmitting.
        wire.clock.advance(10000);
        // Makes sure the loop below has something to check. The second request was sent at 0 and
        // is due again at 500, 1500, 3500 and 7500 ms.
        QVERIFY(wire.packets.size() > 1);
        for (const QByteArray &packet : wire.packets.mid(1))
            QCOMPARE(packet, secondPacket);

        // The server is known now: another challenge is its owner's business.
        wire.packets = { secondPacket };
        wire.pool->processIncomingPacket(wire.answer(StunMessage::ErrorResponse, challenge), nullptr, serverAddress);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(secondFinished.size(), 1);

        // Emptied so that the packet counted below can be none but the resumed request.
        wire.packets.clear();
        wire.pool->setUsername(QStringLiteral("alice"));
        wire.pool->setPassword(QCA::SecureArray(QByteArray("secret")));
        // The credentials must be set before this call, because the waiting request for that
        // server is rebuilt with them. The second transaction has already finished and is not sent
        // again.
        wire.pool->continueAfterParams(serverAddress);
        // The resumed packet may come from the event loop, so the macro keeps processing events
        // until it appears.
        QTRY_COMPARE(wire.packets.size(), 1);
        QCOMPARE(wire.last().attributeValue(USERNAME), QByteArray("alice"));
        QCOMPARE(wire.last().attributeValue(REALM), QByteArray("example.org"));
    }

    void cancelledTransactionEndsSilently()
    {
        Wire wire;
        QObject owner;
        // The guarded pointer turns null when the object is deleted, which is how the test sees
        // the end of a transaction that emits nothing.
        QPointer<StunTransaction> transaction = startAllocate(wire, &owner);
        QSignalSpy finished(transaction.data(), &StunTransaction::finished);
        QSignalSpy failed(transaction.data(), &StunTransaction::error);
        transaction->cancel();
        // The response is still claimed by the pool, although its transaction no longer wants it.
        QVERIFY(
            wire.pool->processIncomingPacket(wire.answer(StunMessage::SuccessResponse, {}), nullptr, serverAddress));
        // The owner is alive here, so the deletion comes from the transaction itself. It is waited
        // for, since it may happen in the event loop.
        QTRY_VERIFY(transaction.isNull());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(failed.size(), 0);
    }

    void requestWithoutMessageFailsLater()
    {
        Wire wire;
        QObject owner;
        // Nothing is connected to createMessage, so the transaction has no message to send.
        auto *transaction = new StunTransaction(&owner);
        QSignalSpy failed(transaction, &StunTransaction::error);
        transaction->start(wire.pool.data(), serverAddress);
        // The failure is not reported inside start(); a caller may still connect to the signal
        // after that call, or delete the transaction without being in the middle of it.
        QCOMPARE(failed.size(), 0);
        // Waits in the real event loop; the test's clock is not moved here.
        QVERIFY(failed.wait(1000));
        QCOMPARE(failed[0][0].value<StunTransaction::Error>(), StunTransaction::ErrorGeneric);
        QVERIFY(wire.packets.isEmpty());

        // A pool outside a shared pointer cannot be kept alive by its requests.
        StunTransactionPool unshared(StunTransaction::Udp);
        auto *orphan = new StunTransaction(&owner);
        QSignalSpy orphanFailed(orphan, &StunTransaction::error);
        orphan->start(&unshared, serverAddress);
        QVERIFY(orphanFailed.wait(1000));
        QCOMPARE(orphanFailed[0][0].value<StunTransaction::Error>(), StunTransaction::ErrorGeneric);
    }

    void debugOutputKeepsSecretsAndPacketsBack()
    {
        // Level 0 is silent, level 1 writes short notes and level 2 adds the packets. The
        // comparisons below check both sides, that a line appears from its level on and is absent
        // under it.
        for (int level : { 0, 1, 2 }) {
            Wire wire;
            wire.pool->setDebugLevel(level);
            wire.pool->setLongTermAuthEnabled(true);
            wire.pool->setUsername(QStringLiteral("alice"));
            wire.pool->setPassword(QCA::SecureArray(QByteArray("s3cr3t-pass")));
            QStringList lines;
            connect(
                wire.pool.data(), &StunTransactionPool::debugLine, [&lines](const QString &line) { lines += line; });
            QObject owner;
            startAllocate(wire, &owner);
            // The challenge leads to a signed retry, so level 2 has a packet with
            // MESSAGE-INTEGRITY to print and the password has been used by the time the output is
            // searched.
            wire.pool->processIncomingPacket(
                wire.answer(StunMessage::ErrorResponse,
                    { { ERROR_CODE, errorCode(401, "Unauthorized") }, { REALM, "example.org" }, { NONCE, "n0nce" } }),
                nullptr, serverAddress);
            // No transaction is waiting at this point; the call is made for the note it writes.
            wire.pool->continueAfterParams(serverAddress);
            const QString all = lines.join(QLatin1Char('\n'));
            // Searches for the first part of the password, so a shortened copy of it in the output
            // would be found too.
            QVERIFY(!all.contains(QStringLiteral("s3cr3t")));
            QCOMPARE(all.contains(QStringLiteral("MESSAGE-INTEGRITY")), level >= 2);
            QCOMPARE(all.contains(QStringLiteral("STUN SEND")), level >= 2);
            QCOMPARE(all.contains(QStringLiteral("continue after params:")), level >= 1);
            QCOMPARE(lines.isEmpty(), level == 0);
        }
    }

    void longTermKeyPreparesItsParts()
    {
        // RFC 5769 section 2.4: a user name in katakana and a password that SASLprep
        // turns into "TheMatrIX".
        const QString username
            = QString::fromUtf8("\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9");
        // Preparation drops the soft hyphen, turns the feminine ordinal sign into "a" and the
        // single character for Roman nine into "IX".
        const QString password = QString::fromUtf8("The\xc2\xad"
                                                   "M\xc2\xaa"
                                                   "tr\xe2\x85\xa8");
        const QByteArray key
            = longTermKey(username, QStringLiteral("example.org"), QCA::SecureArray(password.toUtf8()));
        // Both spellings must give the same key, otherwise a login would depend on how the
        // password was typed.
        QCOMPARE(key, longTermKey(username, QStringLiteral("example.org"), QCA::SecureArray(QByteArray("TheMatrIX"))));

        const QByteArray request = QByteArray::fromHex("000100602112a44278ad3433c6ad72c029da412e"
                                                       "00060012e3839ee38388e383aae38383e382afe382b90000"
                                                       "0015001c662f2f3439396b39353464364f4c33346f4c394653547679363473"
                                                       "41"
                                                       "0014000b6578616d706c652e6f726700"
                                                       "00080014f67024656dd64a3e02b8e0712e85c9a28ca89666");
        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        // Comparing two keys made by the same function would miss an error common to both, so the
        // key is also tried on the published request. That packet has no fingerprint, hence the
        // single flag.
        StunMessage::decode(request, &result, StunMessage::ValidateIntegrity, key);
        QCOMPARE(result, StunMessage::DecodeOk);
    }
};

KIVORA_TEST(StunTransactionTest)

#include "tst_stuntransaction.moc"
