// Incoming chat messages through an account: a peer on the private prosody of
// tests/support sends N chat messages; the figures are the time until the last one is in
// the account's event queue (messages per second) and the peak memory of the process.
// Run by hand: bin/bench_messages [count]   (default 10000)
#include "processmemory.h"

#include <client.h>
#include <contactupdatesmanager.h>
#include <eventqueue.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <programdirs.h>
#include <prosodyserver.h>
#include <serveraccount.h>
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

namespace {

UserAccount record(KivoraTest::ProsodyServer *server, const QString &user)
{
    UserAccount account = KivoraTest::serverAccount(*server, user);
    account.id = QStringLiteral("bench-") + user;
    return account;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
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
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    const QString certs = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
    QDir().mkpath(certs);
    QFile::copy(server.caCertificateFile(), certs + QStringLiteral("/test-ca.pem"));

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    auto *alice = new KivAccount(record(&server, QStringLiteral("alice")), contactList, nullptr);
    auto *bob = new KivAccount(record(&server, QStringLiteral("bob")), contactList, nullptr);
    alice->setStatus(XMPP::Status(XMPP::Status::Online));
    bob->setStatus(XMPP::Status(XMPP::Status::Online));
    if (!waitFor([&] { return alice->isAvailable() && bob->isAvailable(); }, 30000)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    int writes = 0;
    QObject::connect(alice->eventQueue(), &EventQueue::saved, [&writes] { ++writes; });
    resetPeakRss();
    const long before = peakRssKiB();
    const QString to = alice->jid().bare() + QStringLiteral("/desk");
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        bob->client()->send(
            QStringLiteral("<message type='chat' to='%1' id='m%2'><body>message number %2</body></message>")
                .arg(to)
                .arg(i));
    QElapsedTimer progress;
    progress.start();
    const bool all = waitFor(
        [&] {
            if (progress.elapsed() > 5000) {
                std::fprintf(
                    stderr, "... %d queued after %lld ms\n", alice->eventQueue()->count(), (long long)timer.elapsed());
                progress.restart();
            }
            return alice->eventQueue()->count() >= count;
        },
        600000);
    const qint64 ms = timer.elapsed();
    std::printf("messages: %d of %d queued in %lld ms\n", alice->eventQueue()->count(), count, (long long)ms);
    std::printf("throughput: %.0f messages/s\n", ms > 0 ? alice->eventQueue()->count() * 1000.0 / ms : 0.0);
    std::printf("peak memory: %ld KiB (%ld KiB before sending)\n", peakRssKiB(), before);
    std::printf("queue file writes: %d\n", writes);
    alice->deleteQueueFile();
    delete environment;
    return all ? 0 : 2;
}
