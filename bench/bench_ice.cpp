// ICE agent figures, printed: two agents on loopback, from startChecks to readyToSendMedia
// (data before nomination on both sides) and to iceFinished (regular nomination), then
// 1,200-byte datagrams through the selected pairs, with loss and memory, for 1 to 4
// components side by side.
#include "processmemory.h"

#include <ice176.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCrypto>

#include <cstdio>
#include <memory>

using namespace XMPP;

namespace {

// The -1 defaults mark what was not reached: run() returns early when a step times out, and main
// prints the fields as they stand, so a failed negotiation shows as -1 milliseconds and zero
// datagrams.
struct Figures {
    qint64 readyMs = -1;
    qint64 finishedMs = -1;
    double datagramsPerSecond = 0;
    qint64 sent = 0;
    qint64 lost = 0;
    long rssBeforeKiB = -1;
    long rssAfterKiB = -1;
};

std::unique_ptr<Ice176> makeAgent(int components)
{
    auto agent = std::make_unique<Ice176>();
    Ice176::LocalAddress local;
    local.addr = QHostAddress(QHostAddress::LocalHost);
    agent->setLocalAddresses({ local });
    agent->setComponentCount(components);
    // Both agents are built here, so the same flags describe the local and the remote side. A
    // feature added for one agent must hold for its peer as well.
    const int features = Ice176::TrickleFeature | Ice176::DataBeforeNominationFeature;
    agent->setLocalFeatures(features);
    agent->setRemoteFeatures(features);
    return agent;
}

// Spins the event loop until the condition holds or the time is up.
template<typename Condition> bool waitFor(Condition condition, int msecs)
{
    QElapsedTimer timer;
    timer.start();
    // A condition that already holds returns without touching the event loop. The pass does not
    // sleep when there are no events, so the loop polls busily and notices a change at once.
    while (!condition() && timer.elapsed() < msecs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Tested once more, so a condition that came true during the last pass still counts when the
    // time has run out.
    return condition();
}

Figures run(int components)
{
    Figures f;
    auto a = makeAgent(components);
    auto b = makeAgent(components);
    // Each agent's candidates go straight into the other through signals, in place of a signalling
    // channel. The connections are made before start() so that no early candidate is missed.
    for (auto [from, to] : { std::pair(a.get(), b.get()), std::pair(b.get(), a.get()) }) {
        QObject::connect(from, &Ice176::localCandidatesReady, to, &Ice176::addRemoteCandidates);
        QObject::connect(from, &Ice176::localGatheringComplete, to, &Ice176::setRemoteGatheringComplete);
    }
    bool ready = false;
    bool finished = false;
    int started = 0;
    QElapsedTimer sinceChecks;
    QObject::connect(a.get(), &Ice176::started, a.get(), [&] { ++started; });
    QObject::connect(b.get(), &Ice176::started, b.get(), [&] { ++started; });
    // Only the initiator's signals are timed; the responder's progress is checked later through
    // canSendMedia().
    QObject::connect(a.get(), &Ice176::readyToSendMedia, a.get(), [&] {
        ready = true;
        f.readyMs = sinceChecks.elapsed();
    });
    QObject::connect(a.get(), &Ice176::iceFinished, a.get(), [&] {
        finished = true;
        f.finishedMs = sinceChecks.elapsed();
    });
    QVector<qint64> received(components, 0);
    // One signal may stand for several datagrams, so the component is read until it is empty. The
    // counts in received also let the sender move on.
    QObject::connect(b.get(), &Ice176::readyRead, b.get(), [&](int i) {
        while (b->hasPendingDatagrams(i)) {
            b->readDatagram(i);
            ++received[i];
        }
    });

    a->start(Ice176::Initiator);
    b->start(Ice176::Responder);
    a->setRemoteCredentials(b->localUfrag(), b->localPassword());
    b->setRemoteCredentials(a->localUfrag(), a->localPassword());
    if (!waitFor([&] { return started == 2; }, 5000))
        return f;
    // The clock starts only when both agents have reported started, which keeps that phase out of
    // both times.
    sinceChecks.start();
    a->startChecks();
    b->startChecks();
    // On a timeout here, readyMs may already be set while finishedMs is still -1.
    if (!waitFor([&] { return finished && b->canSendMedia(); }, 10000))
        return f;

    const QByteArray payload(1200, 'k');
    QVector<qint64> sent(components, 0);
    // A window of datagrams in flight per component keeps the loopback socket buffers from
    // overflowing, so what is lost is lost by the agents.
    const qint64 window = 64;
    // Read after the negotiation, so the two memory figures differ only by what the datagram phase
    // adds.
    f.rssBeforeKiB = statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        // Each component is topped up to 64 unreceived datagrams, then the event loop runs so that
        // b can read them. With 100 sent and 40 received, 60 are in flight and four more are
        // written.
        for (int i = 0; i < components; ++i)
            while (sent[i] - received[i] < window) {
                a->writeDatagram(i, payload);
                ++sent[i];
            }
        QCoreApplication::processEvents();
    }
    // Taken before the wait below, so that the wait does not lower the rate. The wait gives
    // datagrams still in flight up to a second to arrive before they count as lost.
    const qint64 elapsed = clock.elapsed();
    waitFor(
        [&] {
            for (int i = 0; i < components; ++i)
                if (received[i] < sent[i])
                    return false;
            return true;
        },
        1000);
    f.rssAfterKiB = statusKiB("VmRSS:");
    qint64 got = 0;
    for (int i = 0; i < components; ++i) {
        f.sent += sent[i];
        got += received[i];
    }
    // With 500,000 sent, 499,990 received and 2,000 ms elapsed, this gives 10 lost and 249,995 per
    // second.
    f.lost = f.sent - got;
    f.datagramsPerSecond = double(got) * 1000.0 / double(elapsed);

    bool stoppedA = false;
    bool stoppedB = false;
    // Connected before stop(), so a signal emitted from within that call is seen too.
    QObject::connect(a.get(), &Ice176::stopped, a.get(), [&] { stoppedA = true; });
    QObject::connect(b.get(), &Ice176::stopped, b.get(), [&] { stoppedB = true; });
    a->stop();
    b->stop();
    waitFor([&] { return stoppedA && stoppedB; }, 3000);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first and so destroyed last: QCA stays initialised while the agents exist.
    QCA::Initializer qcaInit;
    QCoreApplication app(argc, argv);

    QList<Figures> all;
    for (int components = 1; components <= 4; ++components)
        all.append(run(components));

    std::printf("ICE agent, two agents on loopback, 1,200-byte datagrams for 2 s per run\n");
    std::printf("%-34s", "components");
    for (int c = 1; c <= 4; ++c)
        std::printf("%12d", c);
    std::printf("\n");
    // The columns follow the order of the list, so the runs above and the header must count
    // through the same components.
    const auto row = [&all](const char *name, auto value) {
        std::printf("%-34s", name);
        for (const Figures &f : all)
            std::printf("%12s", qPrintable(value(f)));
        std::printf("\n");
    };
    row("startChecks to readyToSendMedia ms", [](const Figures &f) { return QString::number(f.readyMs); });
    row("startChecks to iceFinished ms", [](const Figures &f) { return QString::number(f.finishedMs); });
    row("datagrams per second (all comps)",
        [](const Figures &f) { return QString::number(qint64(f.datagramsPerSecond)); });
    row("datagrams sent", [](const Figures &f) { return QString::number(f.sent); });
    row("datagrams lost", [](const Figures &f) { return QString::number(f.lost); });
    row("RSS before the datagrams KiB", [](const Figures &f) { return QString::number(f.rssBeforeKiB); });
    row("RSS after the datagrams KiB", [](const Figures &f) { return QString::number(f.rssAfterKiB); });
    return 0;
}
