// STUN and TURN figures, printed: the codec's rate on signed ICE checks, and the send
// times of one binding request to a UDP port that never answers, on real time.
#include <stunbinding.h>
#include <stunmessage.h>
#include <stuntransaction.h>
#include <stuntypes.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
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
    const QByteArray key = "0123456789abcdefghijkl";
    const QByteArray username = makeStringValue(QStringLiteral("RmFd:k3Xq"));
    quint8 id[12] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    const int flags = StunMessage::ValidateIntegrity | StunMessage::ValidateFingerprint;

    qint64 checks = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000) {
        for (int n = 0; n < 1000; ++n) {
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
    QUdpSocket silent;
    QUdpSocket socket;
    if (!silent.bind(QHostAddress::LocalHost, 0) || !socket.bind(QHostAddress::LocalHost, 0)) {
        std::printf("silent port: no sockets\n");
        return;
    }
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
    qint64 failedAt = -1;
    QString error;
    QObject::connect(binding, &StunBinding::error, [&] {
        failedAt = clock.elapsed();
        error = binding->errorString();
        loop.quit();
    });
    QObject::connect(binding, &StunBinding::success, &loop, &QEventLoop::quit);
    clock.start();
    binding->start(TransportAddress(QHostAddress::LocalHost, silent.localPort()));
    loop.exec();
    QStringList times;
    for (qint64 at : std::as_const(sentAt))
        times += QString::number(at);
    std::printf("silent port: sent at %s ms (expected 0, 500, 1500, 3500, 7500, 15500, 31500); "
                "\"%s\" at %lld ms (expected 39500)\n",
        qPrintable(times.join(QStringLiteral(", "))), qPrintable(error), static_cast<long long>(failedAt));
    delete binding;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCA::Initializer qca;
    const QStringList args = app.arguments();
    codecFigure();
    if (!args.contains(QStringLiteral("--no-silent-port")))
        silentPortFigure();
    return 0;
}
