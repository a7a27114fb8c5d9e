// STUN and TURN figures, printed: the codec's rate on signed ICE checks, the send
// times of one binding request to a UDP port that never answers, on real time, and
// datagrams relayed by a private coturn to turnutils_peer and back over a channel.
#include "processmemory.h"

#include <stunallocate.h>
#include <stunbinding.h>
#include <stunmessage.h>
#include <stuntransaction.h>
#include <stuntypes.h>
#include <stunutil.h>
#include <turnclient.h>

#ifdef KIVORA_BENCH_COTURN
#include <turnpeer.h>
#include <turnserver.h>
#endif

#include <QtCore/QBitArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtNetwork/QUdpSocket>

#include <cstdio>

using namespace XMPP;
using namespace XMPP::StunCodec;

namespace {

// Encodes and decodes ICE connectivity checks with MESSAGE-INTEGRITY and FINGERPRINT, as
// the agent does for every check it sends and every one it receives.
void codecFigure()
{
    // The key and the encoded user name are made once, outside the timed loop.
    const QByteArray key = "0123456789abcdefghijkl";
    const QByteArray username = makeStringValue(QStringLiteral("RmFd:k3Xq"));
    quint8 id[12] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    const int flags = StunMessage::ValidateIntegrity | StunMessage::ValidateFingerprint;

    qint64 checks = 0;
    QElapsedTimer timer;
    timer.start();
    // The clock is read once per 1,000 checks to keep its cost out of the rate. The run therefore
    // passes 3 seconds by up to one batch, which is why the rate is later divided by the time
    // really taken.
    while (timer.elapsed() < 3000) {
        for (int n = 0; n < 1000; ++n) {
            // The first byte of the id wraps, so check 256 has the same id as check 0. The full
            // count in ICE_CONTROLLING still makes each packet different.
            id[0] = quint8(checks);
            StunMessage check;
            check.setMessageClass(StunMessage::Request);
            check.setMethod(Binding);
            check.setId(id);
            check.appendAttribute(PRIORITY, makeU32Value(0x6effffff));
            check.appendAttribute(USE_CANDIDATE, QByteArray());
            check.appendAttribute(ICE_CONTROLLING, makeU64Value(quint64(checks)));
            check.appendAttribute(USERNAME, username);
            const QByteArray packet = check.encode(flags, key);
            // Starts as a failure, so only a decode that reports success passes the test below.
            StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
            const StunMessage back = StunMessage::decode(packet, &result, flags, key);
            if (result != StunMessage::DecodeOk || back.isNull()) {
                std::printf("codec: a check did not decode\n");
                return;
            }
            ++checks;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf(
        "codec: %.0f signed ICE checks encoded and decoded per second on one core (%lld in %.2f s; goal 500000)\n",
        double(checks) / seconds, static_cast<long long>(checks), seconds);
}

// One binding to a bound socket that reads nothing and answers nothing.
void silentPortFigure()
{
    // The port is bound so that it exists: a closed port on loopback could be answered with an
    // ICMP error, while here the packets just wait unread.
    QUdpSocket silent;
    QUdpSocket socket;
    if (!silent.bind(QHostAddress::LocalHost, 0) || !socket.bind(QHostAddress::LocalHost, 0)) {
        std::printf("silent port: no sockets\n");
        return;
    }
    // The pool opens no socket of its own here. It emits each packet, resends included, through
    // outgoingMessage, and the handler below notes the time and sends it.
    auto pool = StunTransactionPool::Ptr::create(StunTransaction::Udp);
    QElapsedTimer clock;
    QList<qint64> sentAt;
    QObject::connect(
        pool.data(), &StunTransactionPool::outgoingMessage, [&](const QByteArray &packet, const TransportAddress &to) {
            sentAt += clock.elapsed();
            socket.writeDatagram(packet, to.address(), to.port());
        });
    auto *binding = new StunBinding(pool.data());
    QEventLoop loop;
    // Stays -1, with an empty error text, if the binding should succeed instead of failing.
    qint64 failedAt = -1;
    QString error;
    QObject::connect(binding, &StunBinding::error, [&] {
        failedAt = clock.elapsed();
        error = binding->errorString();
        loop.quit();
    });
    // Success ends the loop as well, so an unexpected answer cannot leave the function waiting.
    QObject::connect(binding, &StunBinding::success, &loop, &QEventLoop::quit);
    // The clock must run before the binding starts, because the handlers read it as soon as a
    // packet goes out.
    clock.start();
    binding->start(TransportAddress(QHostAddress::LocalHost, silent.localPort()));
    loop.exec();
    QStringList times;
    for (qint64 at : std::as_const(sentAt))
        times += QString::number(at);
    // The expected gaps start at 500 ms and double with each resend: 500, 1,000, 2,000, 4,000,
    // 8,000 and 16,000, which add up to 31,500. The failure is due 8,000 ms after the seventh and
    // last send, at 39,500.
    std::printf("silent port: sent at %s ms (expected 0, 500, 1500, 3500, 7500, 15500, 31500); "
                "\"%s\" at %lld ms (expected 39500)\n",
        qPrintable(times.join(QStringLiteral(", "))), qPrintable(error), static_cast<long long>(failedAt));
    // Deleted here and not in the error handler, where it would still be emitting its signal. It
    // also goes before the pool it was created with.
    delete binding;
}

#ifdef KIVORA_BENCH_COTURN
// 1,000-byte datagrams paced at 20,000 per second for 10 s through a channel of an
// allocation on coturn to turnutils_peer, which echoes each back the same way.
void relayFigure()
{
    KivoraTest::TurnServer turn;
    KivoraTest::TurnPeer peer;
    turn.setLongTermUser(true);
    QString error;
    // The peer is not started if the server fails, so error holds the message of whichever one
    // failed.
    if (!turn.start(&error) || !peer.start(&error)) {
        std::printf("relay: %s\n", qPrintable(error));
        return;
    }
    const TransportAddress server(QHostAddress(turn.host()), turn.port());
    const TransportAddress target(QHostAddress(peer.host()), peer.port());

    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    // Large buffers help to keep bursts from being dropped while the event loop is busy; the
    // system may grant less. The options are set after bind(), when the socket has a descriptor to
    // apply them to.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
    socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 8 * 1024 * 1024);
    auto pool = StunTransactionPool::Ptr::create(StunTransaction::Udp);
    // Goes with setLongTermUser(true) on the server. The user name and password for it are set on
    // the client below.
    pool->setLongTermAuthEnabled(true);
    TurnClient client;
    client.setUsername(turn.userName());
    client.setPassword(QCA::SecureArray(turn.password().toUtf8()));

    constexpr int rate = 20000;
    constexpr int seconds = 10;
    constexpr quint32 total = rate * seconds;
    // Sized up front, so the memory figures show the client rather than the bookkeeping.
    QBitArray echoed { qsizetype(total) };
    qint64 echoedCount = 0;
    // Datagrams handed to the socket since the client was last told of any. The pacer reports the
    // number and sets it back to zero.
    int unreported = 0;
    QObject::connect(
        pool.data(), &StunTransactionPool::outgoingMessage, [&](const QByteArray &packet, const TransportAddress &) {
            socket.writeDatagram(packet, server.address(), server.port());
        });
    // Relayed data leaves by the same socket as the pool's messages, because the server ties an
    // allocation to the address it was requested from. Only datagrams sent here are counted in
    // unreported.
    QObject::connect(&client, &TurnClient::outgoingDatagram, [&](const QByteArray &datagram) {
        socket.writeDatagram(datagram, server.address(), server.port());
        ++unreported;
    });
    QObject::connect(&socket, &QUdpSocket::readyRead, [&]() {
        // One readyRead() may stand for many datagrams, so the queue is emptied each time.
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(datagram.data(), datagram.size());
            bool notStun = false;
            // The pool looks first and keeps what belongs to its own transactions. For the rest,
            // notStun tells the client what kind of datagram it has to decode.
            if (pool->processIncomingPacket(datagram, &notStun, server))
                continue;
            TransportAddress from;
            const QByteArray data = client.decodeIncomingDatagram(datagram, notStun, &from);
            // Drops what is too short to hold the 4-byte sequence number, including an empty
            // result.
            if (data.size() < 4)
                continue;
            const quint32 sequence = readBe32(reinterpret_cast<const quint8 *>(data.constData()));
            // The range test protects the bit array from a foreign number. The bit makes a
            // datagram that is echoed twice count once, so duplicates cannot hide a loss.
            if (sequence < total && !echoed.testBit(int(sequence))) {
                echoed.setBit(int(sequence));
                ++echoedCount;
            }
        }
    });

    QEventLoop loop;
    QObject::connect(&client, &TurnClient::activated, &loop, &QEventLoop::quit);
    QObject::connect(&client, &TurnClient::error, &loop, &QEventLoop::quit);
    client.connectToHost(pool, server);
    loop.exec();
    // Both activated and error end the loop, so the presence of an allocation tells which of them
    // it was.
    if (!client.stunAllocate()) {
        std::printf("relay: no allocation: %s\n", qPrintable(client.errorString()));
        return;
    }
    // Sending begins once the channel is bound, so the figure covers the channel path. A timer
    // looks every 10 ms for the peer among the allocation's channels.
    client.addChannelPeer(target);
    QTimer bound;
    QObject::connect(&bound, &QTimer::timeout, [&]() {
        if (client.stunAllocate() && client.stunAllocate()->channels().contains(target))
            loop.quit();
    });
    bound.start(10);
    loop.exec();
    bound.stop();

    QByteArray payload(1000, 'k');
    quint32 sent = 0;
    long rssAfterOneSecond = -1;
    double sendingTook = 0;
    const long rssBefore = statusKiB("VmRSS:");
    QElapsedTimer elapsed;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pacer, &QTimer::timeout, [&]() {
        // The amount due follows from the time passed and not from the number of ticks, so a late
        // tick catches up. At 5 ms 100 datagrams are due; if the next tick comes at 7 ms, 140 are
        // due and 40 are sent. The cap makes sent end exactly at total.
        const auto due = quint32(qMin<qint64>(total, elapsed.nsecsElapsed() * rate / 1000000000));
        while (sent < due) {
            // One buffer is reused: the sequence number overwrites its first 4 bytes, so the
            // payload stays at 1,000 bytes.
            writeBe32(reinterpret_cast<quint8 *>(payload.data()), sent++);
            client.write(payload, target);
        }
        client.notifyDatagramsWritten(unreported);
        unreported = 0;
        // Taken once, at the first tick after a second. Growth from here to the end is then told
        // apart from the memory taken when sending began.
        if (rssAfterOneSecond < 0 && elapsed.elapsed() >= 1000)
            rssAfterOneSecond = statusKiB("VmRSS:");
        if (sent == total) {
            // Read before the 2 seconds of waiting, which let late echoes come in and must not
            // lower the rate.
            sendingTook = double(elapsed.nsecsElapsed()) / 1e9;
            pacer.stop();
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        }
    });
    elapsed.start();
    pacer.start(1);
    loop.exec();
    const double took = sendingTook;
    const long rssAfter = statusKiB("VmRSS:");
    // The loss is what was sent less what was echoed: 200,000 sent and 199,900 echoed give 0.050
    // %.
    std::printf("relay: %u datagrams of 1000 bytes sent in %.2f s (%.0f/s; goal 20000/s for 10 s), %lld echoed "
                "back, loss %.3f %% (goal under 0.1 %%); RSS %ld KiB before, %ld KiB after 1 s, %ld KiB at the end\n",
        sent, took, double(sent) / took, static_cast<long long>(echoedCount),
        100.0 * double(qint64(sent) - echoedCount) / double(sent), rssBefore, rssAfterOneSecond, rssAfter);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QCA may be used only while its initializer lives, so it is created before the first figure
    // and stays until main() returns.
    QCA::Initializer qca;
    const QStringList args = app.arguments();
    codecFigure();
    // This figure waits in real time for nearly 40 seconds, so it can be left out.
    if (!args.contains(QStringLiteral("--no-silent-port")))
        silentPortFigure();
#ifdef KIVORA_BENCH_COTURN
    if (!args.contains(QStringLiteral("--no-relay")))
        relayFigure();
#endif
    return 0;
}
