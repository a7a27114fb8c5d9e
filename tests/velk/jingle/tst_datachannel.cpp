/*
 * Connects two SCTP associations through a relay in the same process and checks WebRTC data
 * channels on them, from opening through ordering, loss and slow readers to failure; the last
 * tests cover the XML elements that describe such channels. A test typically creates channels on
 * an AssociationPair, calls start, which gives them their stream ids, and then waits on signals,
 * because packets travel while the event loop runs. The relay can record packets for a look at the
 * wire, or drop and reorder them. Private objects are used where the public interface cannot
 * produce a case.
 */
#include "jinglesctp.h"
#include "jinglesctp_p.h"
#include "jinglesctpelements.h"
#include "jinglewebrtcdatachannel.h"
#include "jinglexml.h"
#include "sctprelay.h"

#include <testregistry.h>

#include <QtCore/QCryptographicHash>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP::Jingle;
using SCTP::WebRTCDataChannel;

namespace {

// Two data-channel associations joined by a relay; A is the DTLS client.
struct AssociationPair {
    // Declared first and so destroyed last: the relay is still there while the two associations
    // are torn down. The callbacks hold a pointer to this struct, so it must stay where it was
    // built.
    SctpRelay relay;
    SCTP::Association a;
    SCTP::Association b;

    AssociationPair()
    {
        // One signal may stand for several packets, so the queue is read until an empty array says
        // nothing is left.
        QObject::connect(&a, &SCTP::Association::readyReadOutgoing, &relay, [this]() {
            for (QByteArray p = a.readOutgoing(); !p.isEmpty(); p = a.readOutgoing())
                relay.fromA(p);
        });
        QObject::connect(&b, &SCTP::Association::readyReadOutgoing, &relay, [this]() {
            for (QByteArray p = b.readOutgoing(); !p.isEmpty(); p = b.readOutgoing())
                relay.fromB(p);
        });
        relay.toA = [this](const QByteArray &p) {
            a.writeIncoming(p);
        };
        relay.toB = [this](const QByteArray &p) {
            b.writeIncoming(p);
        };
    }

    void start()
    {
        // The parity has to be known before the transport is reported as connected, because
        // waiting channels get their stream ids at that moment. True gives even ids, false gives
        // odd ones.
        a.setStreamIdParity(true);
        a.onTransportConnected();
        b.setStreamIdParity(false);
        b.onTransportConnected();
    }

    bool waitConnected()
    {
        // Keeps the event loop running for up to ten seconds and returns false if time runs out.
        // Both ends are checked, since one can reach Connected before the other.
        return QTest::qWaitFor(
            [this]() {
                return a.privateObject()->assoc->state() == RTC::SctpAssociation::State::Connected
                    && b.privateObject()->assoc->state() == RTC::SctpAssociation::State::Connected;
            },
            10000);
    }
};

WebRTCDataChannel *channelOf(const Connection::Ptr &c)
{
    // Gives a plain pointer that owns nothing, or null if the connection is another kind; the
    // caller's shared pointer must stay alive.
    return qobject_cast<WebRTCDataChannel *>(c.data());
}

QByteArray chunkOf(int index, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // Makes the same bytes for the same index, so the receiver can rebuild a chunk instead of
    // storing it. Arithmetic wraps at 32 bits. For index 0, x starts at 1 and becomes 1103527590,
    // whose top byte is 65.
    quint32 x = quint32(index) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after a short
        // period.
        data[i] = char(x >> 24);
    }
    return data;
}

QDomElement elementOf(const QString &xml, QDomDocument *doc)
{
    // Namespace processing is switched on, as the parsers tell elements apart by namespace. The
    // caller supplies the document so that it lives as long as the element is used.
    doc->setContent(xml, true);
    return doc->documentElement();
}

} // namespace

class DataChannelTest : public QObject {
    Q_OBJECT

private slots:
    void opensWithDcepAndCarriesDataOnPpid53()
    {
        AssociationPair pair;
        // Switched on before start, so the recording includes the request that opens the channel.
        pair.relay.record = true;
        const Connection::Ptr local
            = pair.a.newChannel(0, false, 0, 256, QStringLiteral("abcd"), QStringLiteral("wxyz"));
        QVERIFY(local);
        // No id can be given yet: -1 holds until start tells the association which parity is its
        // own.
        QCOMPARE(channelOf(local)->streamId(), -1);
        QSignalSpy connected(local.data(), &Connection::connected);
        QSignalSpy incoming(&pair.b, &SCTP::Association::newIncomingChannel);
        pair.start();
        QCOMPARE(channelOf(local)->streamId(), 0);
        QVERIFY(connected.wait(10000));
        QCOMPARE(incoming.size(), 1);
        const Connection::Ptr remote = pair.b.nextChannel();
        QVERIFY(remote);
        // nextChannel removes what it returns, so a second call yields null once the single
        // incoming channel is taken.
        QVERIFY(!pair.b.nextChannel());
        QVERIFY(remote->isIncoming());
        // Label, protocol, priority and stream id reach B inside the open request, so B needs no
        // setup of its own.
        QCOMPARE(channelOf(remote)->label(), QStringLiteral("abcd"));
        QCOMPARE(channelOf(remote)->protocol(), QStringLiteral("wxyz"));
        QCOMPARE(channelOf(remote)->priority(), quint16(256));
        QCOMPARE(channelOf(remote)->streamId(), 0);
        QCOMPARE(quint32(remote->features()), 0xC68u);

        const QList<SctpDataChunk> fromA = sctpDataChunks(pair.relay.sentByA);
        // By the time A's channel is connected, A has sent one data chunk, the open request on
        // ppid 50, and B one reply on the same ppid. No user data has gone out yet.
        QCOMPARE(fromA.size(), 1);
        QCOMPARE(fromA[0].ppid, 50u);
        QCOMPARE(fromA[0].streamId, quint16(0));
        QCOMPARE(fromA[0].data.toHex(),
            QByteArray("03000100000000000004000461626364"
                       "7778797a"));
        const QList<SctpDataChunk> fromB = sctpDataChunks(pair.relay.sentByB);
        QCOMPARE(fromB.size(), 1);
        QCOMPARE(fromB[0].ppid, 50u);
        QCOMPARE(fromB[0].data.toHex(), QByteArray("02000000"));

        QSignalSpy readyRead(remote.data(), &QIODevice::readyRead);
        QSignalSpy written(local.data(), &QIODevice::bytesWritten);
        QVERIFY(local->sendDatagram(QNetworkDatagram(QByteArray("hello"))));
        // A small datagram passes straight through to SCTP: nothing stays queued, and bytesWritten
        // has been emitted before sendDatagram returns.
        QCOMPARE(local->bytesToWrite(), 0);
        QCOMPARE(written.size(), 1);
        QVERIFY(readyRead.wait(10000));
        QCOMPARE(remote->receiveDatagram().data(), QByteArray("hello"));
        QVERIFY(!remote->hasPendingDatagrams());
        // Reading with nothing pending gives an empty datagram, so hasPendingDatagrams is what
        // tells it apart from an empty message.
        QVERIFY(remote->receiveDatagram().data().isEmpty());
        // Skips the open request, leaving the user data, which travels on ppid 53.
        const QList<SctpDataChunk> data = sctpDataChunks(pair.relay.sentByA).mid(1);
        QCOMPARE(data.size(), 1);
        QCOMPARE(data[0].ppid, 53u);
        QCOMPARE(data[0].data, QByteArray("hello"));

        // Made once SCTP is up, on the DTLS server side: an odd stream, opened at once.
        const Connection::Ptr late = pair.b.newChannel(0, false, 0, 256, QStringLiteral("late"));
        QVERIFY(late);
        // With SCTP already up, the id is assigned within newChannel. B's parity is odd, so its
        // first channel gets 1 and cannot collide with A's 0.
        QCOMPARE(channelOf(late)->streamId(), 1);
        QSignalSpy lateConnected(late.data(), &Connection::connected);
        QSignalSpy incomingOnA(&pair.a, &SCTP::Association::newIncomingChannel);
        QVERIFY(lateConnected.wait(10000));
        QCOMPARE(incomingOnA.size(), 1);
        const Connection::Ptr lateRemote = pair.a.nextChannel();
        QCOMPARE(channelOf(lateRemote)->label(), QStringLiteral("late"));
        QSignalSpy lateRead(lateRemote.data(), &QIODevice::readyRead);
        QVERIFY(late->sendDatagram(QNetworkDatagram(QByteArray("back"))));
        QVERIFY(lateRead.wait(10000));
        QCOMPARE(lateRemote->receiveDatagram().data(), QByteArray("back"));
        // Counts the channel A opened and the one it accepted from B.
        QCOMPARE(pair.a.channels().size(), 2);
    }

    void streamIdsFollowTheDtlsRole()
    {
        AssociationPair pair;
        QList<Connection::Ptr> onA;
        QList<Connection::Ptr> onB;
        for (int i = 0; i < 3; ++i) {
            // Both sides create their channels before the roles are known, so these calls cannot
            // hand out ids yet.
            onA.append(pair.a.newChannel());
            onB.append(pair.b.newChannel());
        }
        QCOMPARE(pair.a.channels().size(), 3);
        pair.start();
        QList<int> idsA;
        QList<int> idsB;
        for (int i = 0; i < 3; ++i) {
            idsA.append(channelOf(onA[i])->streamId());
            idsB.append(channelOf(onB[i])->streamId());
        }
        // Ids are given in order of creation and rise by two: A takes 0, 2, 4 and B takes 1, 3, 5,
        // so both can open channels at the same time without agreeing first.
        QCOMPARE(idsA, (QList<int> { 0, 2, 4 }));
        QCOMPARE(idsB, (QList<int> { 1, 3, 5 }));
        QSignalSpy incoming(&pair.b, &SCTP::Association::newIncomingChannel);
        QTRY_COMPARE_WITH_TIMEOUT(incoming.size(), 3, 10000);
        // A channel becomes writable only after its own opening has completed, so each of the six
        // is waited for.
        for (const auto &c : onA + onB)
            QTRY_VERIFY_WITH_TIMEOUT(c->isWritable(), 10000);
    }

    void malformedOpenRequestsAreDropped_data()
    {
        // Each row pairs a request cut short in a different place with the exact warning it should
        // cause. QtTest fails the row if that warning is not printed.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("warning");

        QTest::newRow("11 bytes") << QByteArray::fromHex("0300010000000000000400")
                                  << QStringLiteral(
                                         "jingle-sctp: truncated header for WebRTC DataChannel DATA_CHANNEL_OPEN. "
                                         "Dropping..");
        QTest::newRow("label longer than the message")
            << QByteArray::fromHex("030001000000000000080004616263647778797a")
            << QStringLiteral("jingle-sctp: truncated label or protocol in header for WebRTC DataChannel "
                              "DATA_CHANNEL_OPEN. Dropping..");
    }

    void malformedOpenRequestsAreDropped()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, warning);

        AssociationPair pair;
        pair.start();
        // The raw writes below bypass the channels and whatever waiting they do, so the
        // association must be up first.
        QVERIFY(pair.waitConnected());
        QSignalSpy incoming(&pair.b, &SCTP::Association::newIncomingChannel);
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        // The good request follows on the same stream, so it arrives after the bad one.
        QVERIFY(pair.a.privateObject()->write(request, 7, 50));
        // Built by the same function the channels use, so this one is well formed and carries the
        // label ok.
        const QByteArray good = WebRTCDataChannel::openRequest(0, 256, 0, QStringLiteral("ok"), QString());
        QVERIFY(pair.a.privateObject()->write(good, 7, 50));
        QVERIFY(incoming.wait(10000));
        // One signal for two requests: the bad one created no channel and did not stop the
        // association from handling the next.
        QCOMPARE(incoming.size(), 1);
        const Connection::Ptr channel = pair.b.nextChannel();
        QCOMPARE(channelOf(channel)->label(), QStringLiteral("ok"));
        QVERIFY(!pair.b.nextChannel());
    }

    void emptyMessagesStayEmpty_data()
    {
        // SCTP cannot carry a message of length zero, so an empty one is sent as a single filler
        // byte with a ppid that marks it as empty: 56 for strings, 57 for binary.
        QTest::addColumn<quint32>("ppid");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("string") << 51u << QByteArray("abc") << QByteArray("abc");
        // The same zero byte under ppid 53 is real data and must survive. The length is given
        // explicitly, because a C string would end at that byte.
        QTest::newRow("binary") << 53u << QByteArray("\x00", 1) << QByteArray("\x00", 1);
        QTest::newRow("empty string") << 56u << QByteArray("\x00", 1) << QByteArray();
        QTest::newRow("empty binary") << 57u << QByteArray("\x00", 1) << QByteArray();
    }

    void emptyMessagesStayEmpty()
    {
        QFETCH(quint32, ppid);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);

        AssociationPair pair;
        pair.relay.record = true;
        const Connection::Ptr local = pair.a.newChannel();
        QSignalSpy connected(local.data(), &Connection::connected);
        pair.start();
        QVERIFY(connected.wait(10000));
        const Connection::Ptr remote = pair.b.nextChannel();
        QSignalSpy readyRead(remote.data(), &QIODevice::readyRead);

        // Written straight to stream 0, the id of A's first channel, because sendDatagram does not
        // let the test choose the ppid.
        QVERIFY(pair.a.privateObject()->write(payload, 0, ppid));
        QVERIFY(readyRead.wait(10000));
        QCOMPARE(remote->receiveDatagram().data(), expected);

        // Our own empty datagram goes out the way peers expect it.
        QVERIFY(local->sendDatagram(QNetworkDatagram(QByteArray())));
        QVERIFY(readyRead.wait(10000));
        // An empty datagram still counts as pending; a test on the number of bytes would miss it.
        QVERIFY(remote->hasPendingDatagrams());
        QCOMPARE(remote->receiveDatagram().data(), QByteArray());
        const SctpDataChunk last = sctpDataChunks(pair.relay.sentByA).last();
        QCOMPARE(last.ppid, 57u);
        QCOMPARE(last.data, QByteArray("\x00", 1));
    }

    void streamReadsJoinDatagrams()
    {
        AssociationPair pair;
        const Connection::Ptr local = pair.a.newChannel();
        QSignalSpy connected(local.data(), &Connection::connected);
        pair.start();
        QVERIFY(connected.wait(10000));
        const Connection::Ptr remote = pair.b.nextChannel();
        QVERIFY(local->sendDatagram(QNetworkDatagram(QByteArray("abc"))));
        QVERIFY(local->sendDatagram(QNetworkDatagram(QByteArray("defg"))));
        // Waits for the sum of both datagrams, 3 + 4 bytes, before reading.
        QTRY_COMPARE_WITH_TIMEOUT(remote->bytesAvailable(), 7, 10000);
        char buffer[10];
        // Reading as a stream ignores datagram borders: two bytes leave c from the first datagram,
        // and the next read returns c together with defg, 5 bytes although 10 were asked for.
        QCOMPARE(remote->read(buffer, 2), 2);
        QCOMPARE(QByteArray(buffer, 2), QByteArray("ab"));
        QCOMPARE(remote->bytesAvailable(), 5);
        QCOMPARE(remote->read(buffer, 10), 5);
        QCOMPARE(QByteArray(buffer, 5), QByteArray("cdefg"));
        QCOMPARE(remote->bytesAvailable(), 0);
    }

    void featuresFollowTheChannelType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("unordered");
        QTest::addColumn<uint>("features");

        // Unordered delivery takes 0x08 away from 0xC68 and a delivery limit takes away 0x20, so a
        // channel with both is left with 0xC40.
        QTest::newRow("reliable ordered") << 0 << false << 0xC68u;
        QTest::newRow("reliable unordered") << 0 << true << 0xC60u;
        QTest::newRow("ordered, retransmit limit") << 1 << false << 0xC48u;
        QTest::newRow("unordered, lifetime") << 2 << true << 0xC40u;
    }

    void featuresFollowTheChannelType()
    {
        QFETCH(int, type);
        QFETCH(bool, unordered);
        QFETCH(uint, features);

        AssociationPair pair;
        // The pair is not started: type and features are settled when the channel is created.
        const Connection::Ptr channel = pair.a.newChannel(quint8(type), unordered, 300);
        // The unordered flag is folded into the type as 0x80, so type 2 unordered becomes 0x82.
        QCOMPARE(int(channelOf(channel)->channelType()), type | (unordered ? 0x80 : 0));
        QCOMPARE(quint32(channel->features()), features);
    }

    void orderingReachesTheWire_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("unordered");

        QTest::newRow("reliable ordered") << 0 << false;
        QTest::newRow("unordered, 300 ms lifetime") << 2 << true;
        // A time limit on its own must not make the data unordered.
        QTest::newRow("ordered, 300 ms lifetime stays reliable") << 2 << false;
        QTest::newRow("unordered, retransmit limit") << 1 << true;
    }

    void orderingReachesTheWire()
    {
        QFETCH(int, type);
        QFETCH(bool, unordered);

        AssociationPair pair;
        pair.relay.record = true;
        const Connection::Ptr local = pair.a.newChannel(quint8(type), unordered, 300);
        QSignalSpy connected(local.data(), &Connection::connected);
        pair.start();
        QVERIFY(connected.wait(10000));
        const Connection::Ptr remote = pair.b.nextChannel();
        // Type and limit come from the open request, so B's end has the same settings as A's
        // without being told separately.
        QCOMPARE(int(channelOf(remote)->channelType()), type | (unordered ? 0x80 : 0));
        QCOMPARE(channelOf(remote)->reliability(), 300u);
        QSignalSpy readyRead(remote.data(), &QIODevice::readyRead);
        QVERIFY(local->sendDatagram(QNetworkDatagram(QByteArray("chunk"))));
        QVERIFY(readyRead.wait(10000));
        // The last chunk A sent is the datagram just received; its flag shows what SCTP was really
        // asked to do.
        const SctpDataChunk data = sctpDataChunks(pair.relay.sentByA).last();
        QCOMPARE(data.ppid, 53u);
        QCOMPARE(data.unordered, unordered);
        // The open request itself always goes ordered.
        QVERIFY(!sctpDataChunks(pair.relay.sentByA).first().unordered);
    }

    void failuresReachTheChannel()
    {
        AssociationPair pair;
        // The open request stores the label length in 16 bits, so 70000 characters cannot be
        // expressed and no channel is made.
        QVERIFY(!pair.a.newChannel(0, false, 0, 256, QString(70000, QLatin1Char('x'))));
        const Connection::Ptr starved = pair.a.newChannel();
        // Data sent before the channel is open is refused, not queued.
        QVERIFY(!starved->sendDatagram(QNetworkDatagram(QByteArray("early"))));
        QSignalSpy errors(starved.data(), &ByteStream::error);
        // Set before start, so the waiting channel finds no stream left when ids are handed out.
        pair.a.privateObject()->channelsLeft = 0;
        pair.start();
        // The error arrives during start itself, without the event loop. The channel keeps -1, and
        // A cannot create further channels.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toInt(), 4);
        QCOMPARE(channelOf(starved)->streamId(), -1);
        QVERIFY(!pair.a.newChannel());

        // A having no streams left for its own channels does not keep it from accepting one that B
        // opens.
        const Connection::Ptr onB = pair.b.newChannel();
        QSignalSpy connected(onB.data(), &Connection::connected);
        QVERIFY(connected.wait(10000));
        const Connection::Ptr big = pair.a.nextChannel();
        // 262145 is 256 * 1024 + 1, one byte over 256 KiB; such a datagram is refused as a whole.
        QVERIFY(!onB->sendDatagram(QNetworkDatagram(QByteArray(262145, 'x'))));

        QSignalSpy disconnected(onB.data(), &Connection::disconnected);
        QSignalSpy bErrors(onB.data(), &ByteStream::error);
        // A transport error ends an open channel: error and disconnected are emitted once each,
        // within the call, and later sends are refused.
        pair.b.onTransportError(2);
        QCOMPARE(bErrors.size(), 1);
        QCOMPARE(disconnected.size(), 1);
        QVERIFY(!onB->isWritable());
        QVERIFY(!onB->sendDatagram(QNetworkDatagram(QByteArray("late"))));
    }

    void tenMebibytesArriveIntactUnderLoss()
    {
        AssociationPair pair;
        // Losing packets regularly and swapping others forces SCTP to retransmit and sort. The
        // wait for the connection is longer than elsewhere because opening suffers too.
        pair.relay.dropEvery = 29;
        pair.relay.reorder = true;
        const Connection::Ptr local = pair.a.newChannel();
        QSignalSpy connected(local.data(), &Connection::connected);
        pair.start();
        QVERIFY(connected.wait(20000));
        const Connection::Ptr remote = pair.b.nextChannel();
        QVERIFY(remote);

        const int chunkSize = 65536;
        // 10485760 / 65536 gives 160 chunks.
        const int chunks = 10 * 1024 * 1024 / chunkSize;
        QCryptographicHash sent(QCryptographicHash::Sha256);
        QCryptographicHash received(QCryptographicHash::Sha256);
        int next = 0;
        qint64 receivedBytes = 0;
        qint64 largestUnread = 0;
        const auto pump = [&]() {
            // Stops once four chunks, 262144 bytes, are waiting, so the sender queue stays short
            // and the rest follows as bytesWritten reports progress.
            while (next < chunks && local->bytesToWrite() < 4 * chunkSize) {
                const QByteArray chunk = chunkOf(next++, chunkSize);
                sent.addData(chunk);
                QVERIFY(local->sendDatagram(QNetworkDatagram(chunk)));
            }
        };
        // Queued because bytesWritten can be emitted inside sendDatagram; a direct call would
        // enter pump again from within its own loop.
        connect(local.data(), &QIODevice::bytesWritten, this, pump, Qt::QueuedConnection);
        connect(remote.data(), &QIODevice::readyRead, this, [&]() {
            // Measured before draining, when the unread amount is at its highest for this signal.
            largestUnread = qMax(largestUnread, remote->bytesAvailable());
            while (remote->hasPendingDatagrams()) {
                const QByteArray data = remote->receiveDatagram().data();
                received.addData(data);
                receivedBytes += data.size();
            }
        });
        // The first round has to be started by hand, since bytesWritten comes only after something
        // was sent.
        pump();
        QTRY_COMPARE_WITH_TIMEOUT(receivedBytes, qint64(chunks) * chunkSize, 60000);
        // Equal hashes over data fed in sending and in reading order prove both the content and
        // the order.
        QCOMPARE(received.result(), sent.result());
        QVERIFY(largestUnread <= SCTP::AssociationPrivate::ReceiveBudget);
    }

    // A reader that falls behind holds the sender back through SCTP: what waits unread
    // stays within the budget, and everything arrives once it reads.
    void unreadDataStaysBounded()
    {
        AssociationPair pair;
        const Connection::Ptr local = pair.a.newChannel();
        QSignalSpy connected(local.data(), &Connection::connected);
        pair.start();
        QVERIFY(connected.wait(10000));
        const Connection::Ptr remote = pair.b.nextChannel();

        const int chunkSize = 65536;
        const int chunks = 64;
        // Sends 64 * 65536 bytes, 4 MiB, while nobody reads. Each datagram is still accepted: a
        // slow reader makes data wait at the sender and does not make sending fail.
        for (int i = 0; i < chunks; ++i)
            QVERIFY(local->sendDatagram(QNetworkDatagram(chunkOf(i, chunkSize))));
        SCTP::AssociationPrivate *sender = pair.a.privateObject();
        // Both conditions are needed: B has filled its budget, and A's association still holds
        // more than 200000 bytes. Together they show that the unread data is what holds the sender
        // back.
        QTRY_VERIFY_WITH_TIMEOUT(
            sender->assoc->bufferedAmount() > 200000 && remote->bytesAvailable() >= sender->ReceiveBudget, 20000);
        // The budget may be overshot by at most one message, as one that arrives just below the
        // limit is still taken whole.
        QVERIFY(remote->bytesAvailable() <= sender->ReceiveBudget + qint64(sender->MaxMessageSize));
        QVERIFY(local->bytesToWrite() > 0);

        int index = 0;
        // Draining 4 MiB is slow in the sanitizer build on a loaded machine; the comparison
        // below says how far it got.
        const bool stopped = QTest::qWaitFor(
            [&]() {
                while (remote->hasPendingDatagrams()) {
                    // A wrong chunk also ends the wait, but leaves index where it is. If chunk 10
                    // differs, the comparison below reports 10 instead of 64 and the test does not
                    // sit out the timeout.
                    if (remote->receiveDatagram().data() != chunkOf(index, chunkSize))
                        return true;
                    ++index;
                }
                return index == chunks;
            },
            60000);
        QCOMPARE(index, chunks);
        QVERIFY(stopped);
        // Reading has let everything through, so nothing is left waiting at the sender.
        QCOMPARE(local->bytesToWrite(), 0);
    }

    void sctpMapElements_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("port");

        QTest::newRow("data channel on 5000")
            << "<sctpmap xmlns='urn:xmpp:jingle:transports:dtls-sctp:1' protocol='webrtc-datachannel' number='5000'/>"
            << true << 5000;
        // Port 0 is refused just like a missing number.
        QTest::newRow("numbered 0")
            << "<sctpmap xmlns='urn:xmpp:jingle:transports:dtls-sctp:1' protocol='webrtc-datachannel' number='0'/>"
            << false << 0;
        QTest::newRow("no number") << "<sctpmap xmlns='urn:xmpp:jingle:transports:dtls-sctp:1' "
                                      "protocol='webrtc-datachannel'/>"
                                   << false << 0;
        // The protocol name is compared with case. The port is still filled in for a refused
        // element, so callers have to go by the result of parse and not by the port.
        QTest::newRow("other protocol")
            << "<sctpmap xmlns='urn:xmpp:jingle:transports:dtls-sctp:1' protocol='WebRTC-DataChannel' number='5000'/>"
            << false << 5000;
        // An element from another namespace is not read at all, so the port stays 0.
        QTest::newRow("other namespace")
            << "<sctpmap xmlns='urn:example:other' protocol='webrtc-datachannel' number='5000'/>" << false << 0;
    }

    void sctpMapElements()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        QFETCH(int, port);

        QDomDocument doc;
        SCTP::SctpMap map;
        QCOMPARE(map.parse(elementOf(xml, &doc)), valid);
        // isValid must agree with what parse returned, whether the element was good or not.
        QCOMPARE(map.isValid(), valid);
        QCOMPARE(map.port, port);
        if (valid) {
            QDomDocument out;
            QCOMPARE(written(map.toXml(&out)),
                QStringLiteral("<sctpmap xmlns=\"urn:xmpp:jingle:transports:dtls-sctp:1\" number=\"5000\" "
                               "protocol=\"webrtc-datachannel\"/>"));
        }
    }

    void channelElements_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<int>("retransmits");
        QTest::addColumn<bool>("negotiated");
        QTest::addColumn<bool>("ordered");

        // Without attributes a channel is ordered, not negotiated and has no limits, the latter
        // shown as 0.
        QTest::newRow("defaults") << "id='3'" << true << 3 << 0 << 0 << false << true;
        QTest::newRow("words") << "id='1' negotiated='true' ordered='false' maxRetransmits='5'" << true << 1 << 0 << 5
                               << true << false;
        // Booleans may be written as words or as 1 and 0; anything else, such as yes below, makes
        // the element invalid.
        QTest::newRow("digits") << "id='2' negotiated='1' ordered='0' maxPacketLifeTime='100'" << true << 2 << 100 << 0
                                << true << false;
        QTest::newRow("ordered 1") << "id='2' ordered='1'" << true << 2 << 0 << 0 << false << true;
        // An empty limit reads as 0, unlike one that is not a number, which is an error.
        QTest::newRow("empty limits") << "id='4' maxPacketLifeTime='' maxRetransmits=''" << true << 4 << 0 << 0 << false
                                      << true;
        // A channel can be limited by time or by retransmissions, not by both.
        QTest::newRow("both limits") << "id='1' maxPacketLifeTime='100' maxRetransmits='3'" << false << 1 << 100 << 3
                                     << false << true;
        QTest::newRow("retransmits not a number")
            << "id='1' maxRetransmits='x'" << false << 1 << 0 << 0 << false << true;
        QTest::newRow("no id") << "ordered='true'" << false << 0 << 0 << 0 << false << true;
        // The id has 16 bits, so 65535 is the largest and 65536 is refused instead of wrapping to
        // 0.
        QTest::newRow("id too big") << "id='65536'" << false << 0 << 0 << 0 << false << true;
        QTest::newRow("ordered garbage") << "id='1' ordered='yes'" << false << 1 << 0 << 0 << false << true;
    }

    void channelElements()
    {
        QFETCH(QString, attributes);
        QFETCH(bool, valid);
        QFETCH(int, id);
        QFETCH(int, lifetime);
        QFETCH(int, retransmits);
        QFETCH(bool, negotiated);
        QFETCH(bool, ordered);

        const QString xml
            = QStringLiteral("<channel xmlns='urn:xmpp:jingle:transports:webrtc-datachannel:0' %1/>").arg(attributes);
        // The warning is announced only for the row with both limits, since QtTest would fail the
        // others for not printing it.
        if (lifetime && retransmits)
            QTest::ignoreMessage(
                QtWarningMsg, "found both maxPacketLifeTime and maxRetransmits. expected just one of them");
        QDomDocument doc;
        SCTP::Channel channel;
        QCOMPARE(channel.parse(elementOf(xml, &doc)), valid);
        // For a refused element only the result counts; its fields are not compared.
        if (!valid)
            return;
        QCOMPARE(int(channel.id), id);
        QCOMPARE(int(channel.maxPacketLifeTime), lifetime);
        QCOMPARE(int(channel.maxRetransmits), retransmits);
        QCOMPARE(channel.negotiated, negotiated);
        QCOMPARE(channel.ordered, ordered);

        // Round trip: what we write reads back the same.
        QDomDocument out;
        const QDomElement el = channel.toXml(&out);
        SCTP::Channel back;
        QVERIFY(back.parse(el));
        QCOMPARE(back.id, channel.id);
        QCOMPARE(back.maxPacketLifeTime, channel.maxPacketLifeTime);
        QCOMPARE(back.maxRetransmits, channel.maxRetransmits);
        QCOMPARE(back.negotiated, channel.negotiated);
        QCOMPARE(back.ordered, channel.ordered);
        QCOMPARE(back.protocol, channel.protocol);
    }

    void channelElementIsWrittenInWords()
    {
        SCTP::Channel channel;
        channel.id = 5;
        channel.maxRetransmits = 2;
        channel.protocol = QStringLiteral("kivora-ft");
        QDomDocument out;
        // Booleans are written as words even though digits are read too, and a limit that is not
        // set is written as 0.
        QCOMPARE(written(channel.toXml(&out)),
            QStringLiteral("<channel xmlns=\"urn:xmpp:jingle:transports:webrtc-datachannel:0\" id=\"5\" "
                           "maxPacketLifeTime=\"0\" maxRetransmits=\"2\" negotiated=\"false\" ordered=\"true\" "
                           "protocol=\"kivora-ft\"/>"));
        QDomDocument wrong;
        // The namespace is checked even when the tag name and the id would do.
        QVERIFY(!channel.parse(elementOf(QStringLiteral("<channel xmlns='urn:example:other' id='1'/>"), &wrong)));
    }
};

KIVORA_TEST(DataChannelTest)

#include "tst_datachannel.moc"
