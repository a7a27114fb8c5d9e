// A file (1 GiB unless given in MiB) by Jingle file transfer over ICE-UDP, DTLS and an
// SCTP data channel, between two logged-in velk clients through a private prosody, all
// inside a network namespace of the benchmark's own (root only: the agent leaves loopback
// out of its host candidates). Prints MiB/s, the time from session-initiate to the first
// byte at the receiver, whether the SHA-256 of what arrived equals the file's, the longest
// stall of the main thread's event loop, and the process's peak memory. Both clients run
// in this one process, so the peak counts both sides together; the sender's file is read
// from disk and the receiver keeps only a hash.
//
//     bench_datachannel [MiB]
#include "../tests/velk/client/clientaccount.h"
#include "benchfiles.h"
#include "filetransferapplication.h"
#include "jinglebench.h"
#include "jingleibb.h"
#include "jingleice.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "netns.h"
#include "processmemory.h"
#include "prosodyserver.h"
#include "s5bserver.h"
#include "tcpportreserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <cstdio>

using namespace XMPP;
using KivoraTest::NetNamespace;
using KivoraTest::ProsodyServer;

using namespace BenchFiles;
using JingleBench::reasonName;

namespace {

// Thirty minutes, in the milliseconds QTimer takes.
const int transferTimeoutMs = 30 * 60 * 1000;

// Keeps only the count and hash of what arrives, and when the first byte came.
class HashingSink : public QIODevice {
public:
    // Only a reference to the clock is kept, so the clock must outlive the sink and be started
    // before the first write. The device opens itself here and can be handed to the transfer as it
    // is.
    explicit HashingSink(const QElapsedTimer &clock)
        : m_clock(clock)
    {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return true; }
    qint64 count() const { return m_count; }
    QByteArray digest() { return m_hash.result(); }
    // Slightly below zero while nothing has arrived (-1 ns gives -0.000001 ms), so callers test
    // for a value above zero.
    double firstByteMs() const { return m_firstByteNs / 1e6; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Takes the whole block at once and reports it as written, so the receiver's storage never
    // slows the transfer; the hashing, however, runs inside the measured time.
    qint64 writeData(const char *data, qint64 size) override
    {
        // An empty write before any data does not count as the first byte.
        if (m_count == 0 && size > 0)
            m_firstByteNs = m_clock.nsecsElapsed();
        m_hash.addData(QByteArrayView(data, size));
        m_count += size;
        return size;
    }

private:
    const QElapsedTimer &m_clock;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    qint64 m_count = 0;
    // -1 means that no byte has come yet.
    qint64 m_firstByteNs = -1;
};

// A client as the program has it: ICE-UDP, SOCKS5 and in-band transports.
struct IceAccount {
    // The port reserver and all the Jingle managers are in place before the login, so the client
    // is fully equipped once it is online. A failed login only leaves 'ok' false, which the caller
    // has to check.
    IceAccount(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user).password)
    {
        reserver.registerScope(QStringLiteral("s5b"), new S5BServersProducer);
        account.client.setTcpPortReserver(&reserver);
        jingle = new Jingle::Manager(&account.client);
        jingle->registerTransport(new Jingle::S5B::Manager(jingle));
        jingle->registerTransport(new Jingle::IBB::Manager(jingle));
        jingle->registerTransport(new Jingle::ICE::Manager(jingle));
        jingle->registerApplication(new Jingle::FileTransfer::Manager(jingle));
        ok = account.login(Jid(user, server.domain(), QStringLiteral("ice")));
    }

    ~IceAccount()
    {
        // The manager goes while the client it was built on still exists, as the members are
        // destroyed only after this body. The posted deleteLater() calls are then carried out by
        // hand, because no event loop runs any more at that point.
        delete jingle;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Declared before 'account' and therefore destroyed after it: the client holds a pointer to
    // this reserver.
    TcpPortReserver reserver;
    ClientAccount account;
    Jingle::Manager *jingle = nullptr;
    bool ok = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    // An argument that is not a number converts to 0 and also ends up here.
    if (mib <= 0) {
        std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
        return 2;
    }
    const qint64 size = mib * MiB;
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QString why;
    // Entered before the server is started and the clients are made, so that all of them share the
    // namespace and its address.
    if (!NetNamespace::enter(&why)) {
        std::fprintf(stderr, "no network namespace: %s\n", qPrintable(why));
        return 1;
    }
    // Has to live as long as anything uses QCA. Being declared ahead of the two accounts, it is
    // destroyed after them.
    QCA::Initializer init;
    if (!Dtls::isSupported()) {
        std::fprintf(stderr, "the crypto layer has no DTLS\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivora-datachannel.bin"));
    if (!dir.isValid() || !writeFile(path, mib)) {
        std::fprintf(stderr, "cannot write %lld MiB into a temporary folder\n", static_cast<long long>(mib));
        return 1;
    }
    // Hashed before the clock starts, so reading the file for this does not count towards the
    // transfer.
    const QByteArray digest = fileDigest(path);

    ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
    server.logInfoOnly();
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    IceAccount alice(server, QStringLiteral("alice"));
    IceAccount bob(server, QStringLiteral("bob"));
    if (!alice.ok || !bob.ok) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    JingleBench::learnCaps(alice.account, bob.account);
    JingleBench::learnCaps(bob.account, alice.account);
    std::printf("Jingle file transfer of %lld MiB over ICE-UDP, DTLS and an SCTP data channel, host candidates on %s\n",
        static_cast<long long>(mib), qPrintable(NetNamespace::address));
    // The heading shows at once even when the output goes to a pipe; the transfer may take
    // minutes.
    std::fflush(stdout);

    using Jingle::FileTransfer::Application;
    // The context object of the connections below. It is destroyed before alice and bob are, which
    // cuts those connections, so contents that go away during the accounts' teardown no longer
    // call lambdas that refer to locals of main.
    QEventLoop loop;
    QElapsedTimer clock;
    QFile source(path);
    HashingSink sink(clock);
    // Guarded pointers, since a content can be destroyed while the loop is still running.
    QPointer<Application> offered;
    QPointer<Application> received;
    Jingle::Reason::Condition senderReason = Jingle::Reason::NoReason;
    Jingle::Reason::Condition receiverReason = Jingle::Reason::NoReason;
    bool senderDone = false;
    bool receiverDone = false;
    QString transportNS;
    // Follows one content to its end, for the sender and the receiver alike. 'done' and 'reason'
    // are captured as pointer values and must point to variables that outlive the loop; the loop
    // ends with 0 only once both sides have finished.
    auto watch = [&](Application *content, bool *done, Jingle::Reason::Condition *reason) {
        QObject::connect(content, &Application::stateChanged, &loop, [&, content, done, reason](Jingle::State state) {
            // A second report of Finished is ignored, so the first reason stays.
            if (state != Jingle::State::Finished || *done)
                return;
            *done = true;
            *reason = content->lastReason().condition();
            // Noted now, while the content still has its transport. Three transports are
            // registered, so the report names the one that was really in use; if both sides have
            // one, the side finishing last sets the value.
            if (content->transport())
                transportNS = content->transport()->pad()->ns();
            if (senderDone && receiverDone)
                loop.exit(0);
        });
        // A content destroyed before it finished ends the run with 2 at once instead of waiting
        // for the timeout. After it has finished, its destruction means nothing.
        QObject::connect(content, &QObject::destroyed, &loop, [&, done]() {
            if (!*done)
                loop.exit(2);
        });
    };
    QObject::connect(bob.jingle, &Jingle::Manager::incomingSession, &loop, [&](Jingle::Session *session) {
        // Just the first content is looked at. An empty list or a content of another kind leaves
        // 'received' null and ends the run with 3.
        if (!session->contentList().isEmpty())
            received = qobject_cast<Application *>(session->contentList().first());
        if (!received) {
            loop.exit(3);
            return;
        }
        // The watch and the device handler are connected before accept(), so that no signal that
        // follows from accepting is missed.
        watch(received, &receiverDone, &receiverReason);
        QObject::connect(received, &Application::deviceRequested, &loop,
            [&](quint64, std::optional<quint64>) { received->setDevice(&sink, false); });
        session->accept();
    });

    Jingle::Session *session = alice.jingle->newSession(bob.account.fullJid());
    offered = qobject_cast<Application *>(session->newContent(Jingle::FileTransfer::NS, session->role()));
    if (!offered) {
        std::fprintf(stderr, "no file-transfer content\n");
        return 1;
    }
    offered->setFile(QFileInfo(path), QString(), Thumbnail());
    watch(offered, &senderDone, &senderReason);
    // The file is opened only when the transfer asks for it, and positioned at the offset asked
    // for. A failure of either step ends the run with 4.
    QObject::connect(offered, &Application::deviceRequested, &loop, [&](quint64 offset, std::optional<quint64>) {
        if (!source.open(QIODevice::ReadOnly) || !source.seek(qint64(offset))) {
            loop.exit(4);
            return;
        }
        offered->setDevice(&source, false);
    });
    session->addContent(offered);

    // Restarted after the file was written and hashed and both logins were done, so an earlier,
    // higher peak does not show in the result.
    resetPeakRss();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&loop]() { loop.exit(1); });
    giveUp.start(transferTimeoutMs);
    StallWatch stalls;
    // Started right before the initiate, because the sink reads this same clock for the time to
    // the first byte.
    clock.start();
    session->initiate();
    const int code = loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    // The time without the wait for the first byte: 10 s in all with the first byte at 500 ms
    // leaves 9.5 s. If nothing arrived, the value is not above zero and nothing is subtracted.
    const double moving = seconds - (sink.firstByteMs() > 0 ? sink.firstByteMs() / 1000 : 0);
    // The length is compared first; the digest is taken only when it matches.
    const bool same = sink.count() == size && sink.digest() == digest;

    std::printf("  %8.1f MiB/s over %.2f s (%.1f MiB/s from the first byte on)\n", double(sink.count()) / MiB / seconds,
        seconds, moving > 0 ? double(sink.count()) / MiB / moving : 0.0);
    std::printf("  session-initiate to first byte  %8.1f ms\n", sink.firstByteMs());
    std::printf("  peak RSS of both sides          %8.1f MiB\n", peakRssKiB() / 1024.0);
    std::printf("  longest main-thread stall       %8.2f ms\n", stalls.longestMs());
    std::printf("  %s, %lld of %lld bytes; reason: sender %s, receiver %s; transport %s\n",
        same ? "same SHA-256" : "DIFFERENT", static_cast<long long>(sink.count()), static_cast<long long>(size),
        reasonName(senderReason), reasonName(receiverReason), transportNS.isEmpty() ? "?" : qPrintable(transportNS));
    if (code != 0)
        std::printf("  FAILED: %s\n",
            code == 1       ? "no end within the time"
                : code == 2 ? "a content went away before it finished"
                : code == 3 ? "the offer came without a file-transfer content"
                            : "cannot open the file");
    // Success needs both a regular end and identical bytes. The two reasons are printed but do not
    // affect the exit code.
    return code == 0 && same ? 0 : 1;
}
