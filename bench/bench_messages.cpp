// Incoming chat messages through an account: a peer on the private prosody of
// tests/support sends N chat messages; the figures are the time until the last one is in
// the account's event queue (messages per second), this process's own CPU time per
// message and its peak memory. The wait blocks in the event loop, so a run pinned to one
// core (taskset -c N) leaves prosody its share of it.
// Run by hand: taskset -c 3 bin/bench_messages [count]   (default 10000)
#include "processmemory.h"

#include <client.h>
#include <contactupdatesmanager.h>
#include <eventqueue.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <programdirs.h>
#include <prosodyserver.h>
#include <serveraccount.h>
#include <serversession.h>
#include <testenvironment.h>
#include <useraccount.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

UserAccount record(KivoraTest::ProsodyServer *server, const QString &user)
{
    UserAccount account = KivoraTest::serverAccount(*server, user);
    account.id = QStringLiteral("bench-") + user;
    return account;
}

// Sleeps in the event loop until done() holds, checking it whenever sender emits signal.
template<typename Sender, typename Signal>
bool waitFor(Sender *sender, Signal signal, const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// User and system time of another process, in microseconds; -1 when it cannot be read.
qint64 processCpuMicroseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000000 / sysconf(_SC_CLK_TCK);
}

// User and system time of this process (all its threads), in microseconds.
qint64 cpuMicroseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;

    KivoraTest::ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
    // The fixture logs every stanza for the tests, and its message archive (file storage)
    // reads the whole archive on each message; either would make prosody the bottleneck
    // of the figures.
    server.logInfoOnly();
    server.setConfigOption(QStringLiteral("modules_disabled"),
        QStringLiteral(
            "{ \"s2s\", \"s2s_auth_certs\", \"dialback\", \"mam\", \"carbons\", \"smacks\", \"csi_simple\" }"));
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    KivoraTest::installTestCa(server);

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    auto *alice = new KivAccount(record(&server, QStringLiteral("alice")), contactList);
    auto *bob = new KivAccount(record(&server, QStringLiteral("bob")), contactList);
    alice->setStatus(XMPP::Status(XMPP::Status::Online));
    bob->setStatus(XMPP::Status(XMPP::Status::Online));
    QTimer poll;
    poll.start(20);
    if (!waitFor(
            &poll, &QTimer::timeout, [&] { return alice->isAvailable() && bob->isAvailable(); }, 30000)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    int writes = 0;
    QObject::connect(alice->eventQueue(), &EventQueue::saved, [&writes] { ++writes; });
    poll.stop();
    resetPeakRss();
    const long before = peakRssKiB();
    const qint64 cpuBefore = cpuMicroseconds();
    const qint64 serverCpuBefore = processCpuMicroseconds(server.processId());
    const QString to = alice->jid().bare() + QStringLiteral("/desk");
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        bob->client()->send(
            QStringLiteral("<message type='chat' to='%1' id='m%2'><body>message number %2</body></message>")
                .arg(to)
                .arg(i));
    // Marks on the way: the time, this process's CPU time and its resident memory when the
    // queue reached each, so that the cost of a message late in the conversation shows
    // beside that of an early one.
    struct Mark {
        int queued = 0;
        qint64 ms = -1;
        qint64 cpu = 0;
        long rssKiB = 0;
    };
    QList<Mark> marks;
    for (const int at : { 1000, count - 1000, count })
        if (at > 0 && (marks.isEmpty() || at > marks.last().queued))
            marks.append(Mark { at });
    QObject::connect(alice->eventQueue(), &EventQueue::queueChanged, [&] {
        const int now = alice->eventQueue()->count();
        for (Mark &mark : marks) {
            if (mark.ms < 0 && now >= mark.queued)
                mark = { mark.queued, timer.elapsed(), cpuMicroseconds() - cpuBefore, statusKiB("VmRSS:") };
        }
    });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        std::fprintf(stderr, "... %d queued after %lld ms\n", alice->eventQueue()->count(), (long long)timer.elapsed());
    });
    progress.start(5000);
    const bool all = waitFor(
        alice->eventQueue(), &EventQueue::queueChanged, [&] { return alice->eventQueue()->count() >= count; }, 600000);
    const qint64 ms = timer.elapsed();
    const qint64 cpu = cpuMicroseconds() - cpuBefore;
    const qint64 serverCpu = processCpuMicroseconds(server.processId()) - serverCpuBefore;
    progress.stop();
    const int queued = alice->eventQueue()->count();
    std::printf("messages: %d of %d queued in %lld ms\n", queued, count, (long long)ms);
    std::printf("throughput: %.0f messages/s\n", ms > 0 ? queued * 1000.0 / ms : 0.0);
    std::printf(
        "client CPU: %.1f us per message (%.0f ms in all)\n", queued > 0 ? double(cpu) / queued : 0.0, cpu / 1000.0);
    std::printf("prosody CPU: %.1f us per message (%.0f ms in all)\n", queued > 0 ? double(serverCpu) / queued : 0.0,
        serverCpu / 1000.0);
    std::printf("peak memory: %ld KiB (%ld KiB before sending)\n", peakRssKiB(), before);
    std::printf("queue file writes: %d\n", writes);
    // The first thousand against the last: a flat path costs the same at both ends.
    for (int i = 0; i < marks.size(); ++i) {
        const Mark &mark = marks.at(i);
        const Mark from = i == 0 ? Mark { 0, 0, 0, before } : marks.at(i - 1);
        const int n = mark.queued - from.queued;
        if (mark.ms < 0 || n <= 0)
            continue;
        std::printf("messages %d-%d: %.1f us each (%.1f us client CPU), resident %ld KiB after\n", from.queued + 1,
            mark.queued, (mark.ms - from.ms) * 1000.0 / n, double(mark.cpu - from.cpu) / n, mark.rssKiB);
    }
    alice->deleteQueueFile();
    delete environment;
    return all ? 0 : 2;
}
