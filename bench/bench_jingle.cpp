// Jingle sessions between two velk clients through the private prosody: each session of
// the tests' application over the loopback transport is initiated, accepted and
// terminated, one after the other. Prints sessions per second and the memory the
// process holds after the run against before it.
//     bench_jingle [sessions]   (default 1000)
#include "../tests/velk/client/clientaccount.h"
#include "application.h"
#include "jinglemanager.h"
#include "jinglerouter.h"
#include "jinglesession.h"
#include "processmemory.h"
#include "prosodyserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QPointer>

#include <cstdio>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

struct Side {
    Side(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user).password)
    {
        jingle = new Manager(&account.client);
        auto *apps = new TestApplicationManager(jingle);
        jingle->registerApplication(apps);
        jingle->registerTransport(new LoopbackTransportManager(loopbackNS, TransportFeatures(0x082A), jingle));
        ok = account.login(Jid(user, server.domain(), QStringLiteral("bench")));
    }

    void learnCapsOf(const Side &other)
    {
        const DiscoItem item = other.account.client.makeDiscoResult(QStringLiteral("https://kivora.example.org"));
        const CapsSpec spec(item, QCryptographicHash::Sha1);
        CapsRegistry::instance()->addEntry(spec, item);
        account.client.capsManager()->updateCaps(other.account.fullJid(), spec);
    }

    ClientAccount account;
    Manager *jingle = nullptr;
    bool ok = false;
};

void flushDeletions()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// One session from start to end; false when a step did not come within the time.
bool runOne(Side &a, Side &b)
{
    QEventLoop loop;
    bool done = false;
    QPointer<Session> incoming;
    auto onIncoming = QObject::connect(b.jingle, &Manager::incomingSession, &loop, [&incoming](Session *s) {
        incoming = s;
        s->accept();
    });
    Session *session = a.jingle->newSession(b.account.fullJid());
    session->addContent(session->newContent(testApplicationNS));
    QObject::connect(session, &Session::activated, &loop, [session]() { session->terminate(Reason::Success); });
    QObject::connect(b.jingle, &Manager::incomingSession, &loop, [&loop, &done](Session *s) {
        QObject::connect(s, &Session::terminated, &loop, [&loop, &done]() {
            done = true;
            loop.quit();
        });
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(10000);
    session->initiate();
    loop.exec();
    QObject::disconnect(onIncoming);
    return done;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCA::Initializer init;
    const int sessions = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    ProsodyServer server;
    server.logInfoOnly();
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    Side a(server, QStringLiteral("alice"));
    Side b(server, QStringLiteral("bob"));
    if (!a.ok || !b.ok) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    a.learnCapsOf(b);
    b.learnCapsOf(a);

    // A few rounds first, so that the figures leave out what the first session sets up.
    for (int i = 0; i < 10; ++i)
        runOne(a, b);
    flushDeletions();
    const long before = statusKiB("VmRSS:");

    QElapsedTimer timer;
    timer.start();
    int completed = 0;
    for (int i = 0; i < sessions; ++i)
        completed += runOne(a, b) ? 1 : 0;
    const qint64 ms = timer.elapsed();
    flushDeletions();
    const long after = statusKiB("VmRSS:");

    std::printf("sessions: %d of %d completed in %lld ms\n", completed, sessions, qint64(ms));
    std::printf("sessions per second: %.1f\n", ms > 0 ? completed * 1000.0 / double(ms) : 0.0);
    std::printf("live sessions afterwards: alice %d, bob %d\n", a.jingle->sessionCount(), b.jingle->sessionCount());
    std::printf("resident memory: %ld KiB before, %ld KiB after (%+ld KiB)\n", before, after, after - before);
    return completed == sessions ? 0 : 1;
}
