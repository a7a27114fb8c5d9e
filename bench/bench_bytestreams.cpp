// SOCKS5 bytestream figures, between two logged-in velk clients through a private prosody,
// all inside a network namespace of the benchmark's own (root only): direct candidates skip
// loopback, so the namespace's veth address carries the direct paths.
//
// The jingle part: a file (1 GiB unless given in MiB) sent by Jingle file transfer over the
// direct SOCKS5 transport, against a plain TCP copy of as many bytes over the same address,
// QTcpServer and QTcpSocket in the same event loop; prints MiB/s of both and their ratio.
//
// The proxy part: the same file by Jingle through prosody's proxy65, the direct path dropped
// by the firewall.
//
// The si part: the same file by stream-initiation file transfer over SOCKS5, once direct (a
// listener of each client on the namespace's address) with the TCP copy beside it, once with
// only prosody's proxy offered.
//
// Every figure comes with seconds, whether the SHA-256 of what arrived equals that of the
// file, the longest stall of the main thread's event loop and how far the process's memory
// rose above where it stood when the transfer started (its peak). prosody runs with its
// "select" network backend unless KIVORA_BENCH_PROSODY_BACKEND names another.
//
// The reads part needs no root and no server: a stream is handed the bytes in 64 KiB
// blocks (as a socket hands them over) while its reader takes them 64 bytes at a time,
// once with the reader keeping up and once with everything buffered first; prints MiB/s.
//
//     bench_bytestreams                 all parts, 1 GiB
//     bench_bytestreams reads [MiB]     (256 MiB unless given)
//     bench_bytestreams jingle [MiB]
//     bench_bytestreams proxy [MiB]
//     bench_bytestreams si [MiB]
#include "../tests/velk/client/clientaccount.h"
#include "benchfiles.h"
#include "bsconnection.h"
#include "bytestream.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "discoitem.h"
#include "filetransfer.h"
#include "filetransferapplication.h"
#include "jinglebench.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "netns.h"
#include "processmemory.h"
#include "prosodyserver.h"
#include "s5bserver.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <cstdio>
#include <memory>

using namespace XMPP;
using KivoraTest::NetNamespace;
using KivoraTest::ProsodyServer;

using namespace BenchFiles;
using JingleBench::reasonName;

namespace {

const int transferTimeoutMs = 30 * 60 * 1000;

// Takes what arrives, keeping only its count and its hash, so the disk is not measured.
class HashingSink : public QIODevice {
public:
    HashingSink() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    void add(const QByteArray &bytes)
    {
        m_hash.addData(bytes);
        m_count += bytes.size();
    }
    qint64 count() const { return m_count; }
    QByteArray digest() { return m_hash.result(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        m_hash.addData(QByteArrayView(data, size));
        m_count += size;
        return size;
    }

private:
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    qint64 m_count = 0;
};

struct Figure {
    QString error;
    double seconds = 0;
    double stallMs = 0;
    long memoryGrowthKiB = -1;
    qint64 received = 0;
    bool same = false;
    QString note;
};

// A transport in miniature: what its socket would hand over is appended by the bench.
class FedStream : public ByteStream {
public:
    FedStream() { setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    using ByteStream::appendRead;
};

// MiB/s of taking the bytes out 64 at a time, each 64 KiB block read away as it comes or,
// with backlog, all blocks buffered before the first read.
double smallReads(qint64 size, bool backlog)
{
    const QByteArray block(64 * 1024, 'k');
    const qint64 blocks = size / block.size();
    FedStream stream;
    char piece[64];
    qint64 taken = 0;
    QElapsedTimer clock;
    clock.start();
    auto drain = [&]() {
        qint64 n;
        while ((n = stream.read(piece, sizeof piece)) > 0)
            taken += n;
    };
    for (qint64 i = 0; i < blocks; ++i) {
        stream.appendRead(block);
        if (!backlog)
            drain();
    }
    drain();
    const qint64 ns = clock.nsecsElapsed();
    if (taken != blocks * block.size())
        return -1;
    return (double(taken) / MiB) / (ns / 1e9);
}

// Runs the loop with a limit; the code given to exit() is returned, 1 on the limit.
int runLoop(QEventLoop &loop, StallWatch &stalls, Figure *figure, const QElapsedTimer &clock)
{
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&loop]() { loop.exit(1); });
    giveUp.start(transferTimeoutMs);
    resetPeakRss();
    const long before = statusKiB("VmRSS:");
    const int code = loop.exec();
    figure->seconds = clock.nsecsElapsed() / 1e9;
    if (before >= 0 && peakRssKiB() >= 0)
        figure->memoryGrowthKiB = peakRssKiB() - before;
    figure->stallMs = stalls.longestMs();
    if (code == 1)
        figure->error = QStringLiteral("no end within the time");
    return code;
}

// The same bytes over one TCP connection to the address, read and hashed in this loop.
Figure tcpCopy(const QString &path, qint64 size, const QByteArray &digest)
{
    Figure figure;
    QFile source(path);
    QTcpServer server;
    if (!source.open(QIODevice::ReadOnly) || !server.listen(QHostAddress(NetNamespace::address), 0)) {
        figure.error = QStringLiteral("cannot open the file or listen");
        return figure;
    }
    QEventLoop loop;
    HashingSink sink;
    QTcpSocket out;
    QPointer<QTcpSocket> in;
    QObject::connect(&server, &QTcpServer::newConnection, &loop, [&]() {
        in = server.nextPendingConnection();
        QObject::connect(in, &QTcpSocket::readyRead, &loop, [&]() {
            sink.add(in->readAll());
            if (sink.count() >= size)
                loop.exit(0);
        });
    });
    qint64 queued = 0;
    auto fill = [&]() {
        while (queued < size && out.bytesToWrite() < 4 * MiB) {
            const QByteArray block = source.read(MiB);
            if (block.isEmpty())
                return;
            queued += block.size();
            out.write(block);
        }
    };
    QObject::connect(&out, &QTcpSocket::connected, &loop, fill);
    QObject::connect(&out, &QTcpSocket::bytesWritten, &loop, fill);
    QObject::connect(&out, &QTcpSocket::errorOccurred, &loop, [&loop]() { loop.exit(2); });

    QElapsedTimer clock;
    clock.start();
    StallWatch stalls;
    out.connectToHost(QHostAddress(NetNamespace::address), server.serverPort());
    if (runLoop(loop, stalls, &figure, clock) == 2)
        figure.error = out.errorString();
    figure.received = sink.count();
    figure.same = sink.count() == size && sink.digest() == digest;
    return figure;
}

// A logged-in velk client with Jingle file transfer over SOCKS5 (and in-band as fallback).
struct JingleAccount {
    JingleAccount(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user).password)
    {
        reserver.registerScope(QStringLiteral("s5b"), new S5BServersProducer);
        account.client.setTcpPortReserver(&reserver);
        jingle = new Jingle::Manager(&account.client);
        s5b = new Jingle::S5B::Manager(jingle);
        jingle->registerTransport(s5b);
        jingle->registerTransport(new Jingle::IBB::Manager(jingle));
        fileTransfer = new Jingle::FileTransfer::Manager(jingle);
        jingle->registerApplication(fileTransfer);
        ok = account.login(Jid(user, server.domain(), QStringLiteral("jingle")));
    }

    // The sessions, and the servers their candidates hold, go before the listener group.
    ~JingleAccount()
    {
        delete jingle;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void learnCapsOf(const JingleAccount &other) { JingleBench::learnCaps(account, other.account); }

    TcpPortReserver reserver;
    ClientAccount account;
    Jingle::Manager *jingle = nullptr;
    Jingle::S5B::Manager *s5b = nullptr;
    Jingle::FileTransfer::Manager *fileTransfer = nullptr;
    bool ok = false;
};

Figure sendByJingle(JingleAccount &from, JingleAccount &to, const QString &path, qint64 size, const QByteArray &digest)
{
    using Jingle::FileTransfer::Application;
    Figure figure;
    QEventLoop loop;
    QFile source(path);
    HashingSink sink;
    QPointer<Application> offered;
    QPointer<Application> received;
    Jingle::Reason::Condition senderReason = Jingle::Reason::NoReason;
    Jingle::Reason::Condition receiverReason = Jingle::Reason::NoReason;
    bool senderDone = false;
    bool receiverDone = false;
    QString transportNS;

    auto watch = [&](Application *app, bool *done, Jingle::Reason::Condition *reason) {
        QObject::connect(app, &Application::stateChanged, &loop, [&, app, done, reason](Jingle::State state) {
            if (state != Jingle::State::Finished || *done)
                return;
            *done = true;
            *reason = app->lastReason().condition();
            if (app->transport())
                transportNS = app->transport()->pad()->ns();
            if (senderDone && receiverDone)
                loop.exit(0);
        });
        QObject::connect(app, &QObject::destroyed, &loop, [&, done]() {
            if (!*done)
                loop.exit(2);
        });
    };

    const QMetaObject::Connection incoming
        = QObject::connect(to.jingle, &Jingle::Manager::incomingSession, &loop, [&](Jingle::Session *session) {
              if (!session->contentList().isEmpty())
                  received = qobject_cast<Application *>(session->contentList().first());
              if (!received) {
                  loop.exit(3);
                  return;
              }
              watch(received, &receiverDone, &receiverReason);
              QObject::connect(received, &Application::deviceRequested, &loop,
                  [&](quint64, std::optional<quint64>) { received->setDevice(&sink, false); });
              session->accept();
          });
    const auto disconnect = qScopeGuard([&]() { QObject::disconnect(incoming); });

    Jingle::Session *session = from.jingle->newSession(to.account.fullJid());
    offered = qobject_cast<Application *>(session->newContent(Jingle::FileTransfer::NS, session->role()));
    if (!offered) {
        figure.error = QStringLiteral("no file-transfer content");
        return figure;
    }
    offered->setFile(QFileInfo(path), QString(), Thumbnail());
    watch(offered, &senderDone, &senderReason);
    QObject::connect(offered, &Application::deviceRequested, &loop, [&](quint64 offset, std::optional<quint64>) {
        if (!source.open(QIODevice::ReadOnly) || !source.seek(qint64(offset))) {
            loop.exit(4);
            return;
        }
        offered->setDevice(&source, false);
    });
    session->addContent(offered);

    QElapsedTimer clock;
    clock.start();
    StallWatch stalls;
    session->initiate();
    switch (runLoop(loop, stalls, &figure, clock)) {
    case 2:
        figure.error = QStringLiteral("a content went away before it finished");
        break;
    case 3:
        figure.error = QStringLiteral("the offer came without a file-transfer content");
        break;
    case 4:
        figure.error = QStringLiteral("cannot open the file");
        break;
    default:
        break;
    }
    figure.received = sink.count();
    figure.same = sink.count() == size && sink.digest() == digest;
    figure.note = QStringLiteral("reason: sender %1, receiver %2; transport %3")
                      .arg(QLatin1String(reasonName(senderReason)), QLatin1String(reasonName(receiverReason)),
                          transportNS.isEmpty() ? QStringLiteral("?") : transportNS);
    return figure;
}

// A logged-in velk client with stream-initiation file transfer; with a listener of its own
// on the namespace's address when asked.
struct SiAccount {
    SiAccount(const ProsodyServer &server, const QString &user, bool withListener)
        : account(server, server.account(user).password)
    {
        if (withListener) {
            auto *scope = new S5BServersProducer;
            reserver.registerScope(QStringLiteral("s5b"), scope);
            listener = scope->bindServer(QHostAddress(NetNamespace::address), 0);
            QObject::connect(&reserver, &TcpPortReserver::newDiscoverer, &reserver, [this](TcpPortDiscoverer *disco) {
                if (listener)
                    disco->addExternalMapping(NetNamespace::address, listener->localPort(),
                        QHostAddress(NetNamespace::address), listener->localPort());
            });
            account.client.setTcpPortReserver(&reserver);
        }
        ok = account.login(Jid(user, server.domain(), withListener ? QStringLiteral("si") : QStringLiteral("siproxy")));
        account.client.setFileTransferEnabled(true);
    }

    TcpPortReserver reserver;
    TcpPortServerPtr listener;
    ClientAccount account;
    bool ok = false;
};

QString errorName(int code)
{
    switch (code) {
    case FileTransfer::Rejected:
        return QStringLiteral("rejected");
    case FileTransfer::NegotiationFailed:
        return QStringLiteral("negotiation failed");
    case FileTransfer::ConnectFailed:
        return QStringLiteral("connect failed");
    case FileTransfer::ProxyFailed:
        return QStringLiteral("proxy failed");
    case FileTransfer::StreamLost:
        return QStringLiteral("stream lost");
    case FileTransfer::BadRequest:
        return QStringLiteral("bad request");
    default:
        return QString::number(code);
    }
}

Figure sendBySi(
    SiAccount &from, SiAccount &to, const QString &path, qint64 size, const QByteArray &digest, const Jid &proxy)
{
    Figure figure;
    QEventLoop loop;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        figure.error = QStringLiteral("cannot open the file");
        return figure;
    }
    HashingSink sink;
    std::unique_ptr<FileTransfer> incoming;
    std::unique_ptr<FileTransfer> outgoing(from.account.client.fileTransferManager()->newTransfer());
    QString method;
    int errorCode = -1;
    FileTransferManager *receiving = to.account.client.fileTransferManager();
    const QMetaObject::Connection ready
        = QObject::connect(receiving, &FileTransferManager::incomingReady, &loop, [&]() {
              incoming.reset(receiving->nextIncoming());
              if (!incoming)
                  return;
              method = incoming->method();
              QObject::connect(incoming.get(), &FileTransfer::readyRead, &loop, [&](const QByteArray &bytes) {
                  sink.add(bytes);
                  if (sink.count() >= size)
                      loop.exit(0);
              });
              QObject::connect(incoming.get(), &FileTransfer::error, &loop, [&](int code) {
                  errorCode = code;
                  loop.exit(5);
              });
              incoming->acceptOffer();
          });
    const auto disconnect = qScopeGuard([&]() { QObject::disconnect(ready); });

    // A window at a time, asking again after each confirmed write, as the application does.
    qint64 queued = 0;
    auto fill = [&]() {
        if (outgoing->state() != FileTransfer::Streaming)
            return;
        const int wanted = outgoing->bytesWanted();
        if (wanted <= 0 || queued >= size)
            return;
        const QByteArray block = source.read(wanted);
        queued += block.size();
        outgoing->sendData(block);
    };
    QObject::connect(outgoing.get(), &FileTransfer::connected, &loop, fill);
    QObject::connect(outgoing.get(), &FileTransfer::bytesWritten, &loop, fill);
    QObject::connect(outgoing.get(), &FileTransfer::error, &loop, [&](int code) {
        errorCode = code;
        loop.exit(6);
    });
    if (proxy.isValid())
        outgoing->setProxy(proxy);

    QElapsedTimer clock;
    clock.start();
    StallWatch stalls;
    outgoing->sendFile(to.account.fullJid(), QFileInfo(path).fileName(), size, QString());
    switch (runLoop(loop, stalls, &figure, clock)) {
    case 5:
        figure.error = QStringLiteral("the receiving transfer failed with %1").arg(errorName(errorCode));
        break;
    case 6:
        figure.error = QStringLiteral("the sending transfer failed with %1").arg(errorName(errorCode));
        break;
    default:
        break;
    }
    figure.received = sink.count();
    figure.same = sink.count() == size && sink.digest() == digest;
    figure.note = QStringLiteral("method %1").arg(method.isEmpty() ? QStringLiteral("?") : method);
    return figure;
}

void print(const char *what, qint64 mib, const Figure &f)
{
    std::printf("  %-34s %8.1f MiB/s  %8.2f s  longest main-thread stall %7.2f ms  %s", what,
        f.error.isEmpty() ? mib / f.seconds : 0.0, f.seconds, f.stallMs,
        f.same ? "SHA-256 same as sent" : "SHA-256 DIFFERS FROM SENT");
    if (f.memoryGrowthKiB >= 0)
        std::printf("  memory +%.1f MiB at its peak", f.memoryGrowthKiB / 1024.0);
    if (!f.note.isEmpty())
        std::printf("  (%s)", qPrintable(f.note));
    if (!f.error.isEmpty())
        std::printf("  FAILED: %s after %lld bytes", qPrintable(f.error), static_cast<long long>(f.received));
    std::printf("\n");
    std::fflush(stdout);
}

void printRatio(const char *what, qint64 mib, const Figure &measured, const Figure &tcp, double goalPercent)
{
    if (!measured.error.isEmpty() || !tcp.error.isEmpty())
        return;
    const double ratio = 100.0 * tcp.seconds / measured.seconds;
    std::printf("  %-34s %5.1f %% of TCP (%.1f vs %.1f MiB/s; goal >= %.0f %%)\n", what, ratio, mib / measured.seconds,
        mib / tcp.seconds, goalPercent);
    std::fflush(stdout);
}

bool good(const Figure &f)
{
    return f.error.isEmpty() && f.same;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray part = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool jingle = part.isEmpty() || part == "jingle";
    const bool proxy = part.isEmpty() || part == "proxy";
    const bool si = part.isEmpty() || part == "si";
    const bool reads = part == "reads";
    const qint64 mib = argc > 2 ? QByteArray(argv[2]).toLongLong() : (reads ? 256 : 1024);
    if ((!jingle && !proxy && !si && !reads) || mib <= 0) {
        std::fprintf(stderr, "usage: %s [jingle | proxy | si | reads] [MiB]\n", argv[0]);
        return 2;
    }
    const qint64 size = mib * MiB;
    if (reads) {
        std::printf("%lld MiB read from a byte stream 64 bytes at a time\n", static_cast<long long>(mib));
        std::printf("reader keeping up:     %9.1f MiB/s\n", smallReads(size, false));
        std::printf("everything buffered:   %9.1f MiB/s\n", smallReads(size, true));
        return 0;
    }

    // The clients log every step; only the figures are wanted here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QString why;
    if (!NetNamespace::enter(&why)) {
        std::fprintf(stderr, "no network namespace: %s\n", qPrintable(why));
        return 1;
    }
    QCA::Initializer init;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivora-bytestreams.bin"));
    if (!dir.isValid() || !writeFile(path, mib)) {
        std::fprintf(stderr, "cannot write %lld MiB into a temporary folder\n", static_cast<long long>(mib));
        return 1;
    }
    const QByteArray digest = fileDigest(path);

    ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
    server.logInfoOnly();
    // prosody's default network backend reads a busy socket slowly, and the proxy would be
    // what is measured; KIVORA_BENCH_PROSODY_BACKEND names another one ("epoll" its default).
    const QString backend = qEnvironmentVariableIsSet("KIVORA_BENCH_PROSODY_BACKEND")
        ? qEnvironmentVariable("KIVORA_BENCH_PROSODY_BACKEND")
        : QStringLiteral("select");
    server.setConfigOption(QStringLiteral("network_backend"), QStringLiteral("\"%1\"").arg(backend));
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("SOCKS5 bytestreams of %lld MiB between two velk clients, direct over %s, prosody's %s backend\n",
        static_cast<long long>(mib), qPrintable(NetNamespace::address), qPrintable(backend));
    std::fflush(stdout);

    bool allOk = true;
    if (jingle || proxy) {
        JingleAccount alice(server, QStringLiteral("alice"));
        JingleAccount bob(server, QStringLiteral("bob"));
        if (!alice.ok || !bob.ok) {
            std::fprintf(stderr, "login failed\n");
            return 1;
        }
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);
        if (jingle) {
            std::printf("Jingle file transfer, direct SOCKS5 (goal >= 80 %% of TCP)\n");
            const Figure tcp = tcpCopy(path, size, digest);
            print("plain TCP copy", mib, tcp);
            const Figure direct = sendByJingle(alice, bob, path, size, digest);
            print("Jingle direct SOCKS5", mib, direct);
            printRatio("Jingle direct SOCKS5", mib, direct, tcp, 80);
            allOk = allOk && good(tcp) && good(direct);
        }
        if (proxy) {
            std::printf("Jingle file transfer through proxy65 %s, direct path dropped (goal >= 50 MiB/s)\n",
                qPrintable(server.proxyDomain()));
            // prosody's proxy listens on loopback, like the whole private server.
            for (Jingle::S5B::Manager *m : { alice.s5b, bob.s5b }) {
                m->setLoopbackAllowed(true);
                m->setNegotiationTimeoutMs(1500);
            }
            if (!NetNamespace::dropTcpToAddress(&why)) {
                std::printf("  cannot drop the direct path: %s\n", qPrintable(why));
                allOk = false;
            } else {
                const Figure proxied = sendByJingle(alice, bob, path, size, digest);
                NetNamespace::restoreTcpToAddress();
                print("Jingle through proxy65", mib, proxied);
                allOk = allOk && good(proxied);
            }
        }
    }
    if (si) {
        std::printf("Stream-initiation file transfer over SOCKS5\n");
        {
            SiAccount alice(server, QStringLiteral("alice"), true);
            SiAccount bob(server, QStringLiteral("bob"), true);
            if (!alice.ok || !bob.ok || !alice.listener || !bob.listener) {
                std::fprintf(stderr, "login or listener failed\n");
                return 1;
            }
            const Figure tcp = tcpCopy(path, size, digest);
            print("plain TCP copy", mib, tcp);
            const Figure direct = sendBySi(alice, bob, path, size, digest, Jid());
            print("SI direct SOCKS5", mib, direct);
            printRatio("SI direct SOCKS5", mib, direct, tcp, 80);
            allOk = allOk && good(tcp) && good(direct);
        }
        {
            // Without listeners the proxy is the only host offered.
            SiAccount alice(server, QStringLiteral("alice"), false);
            SiAccount bob(server, QStringLiteral("bob"), false);
            if (!alice.ok || !bob.ok) {
                std::fprintf(stderr, "login failed\n");
                return 1;
            }
            const Figure proxied = sendBySi(alice, bob, path, size, digest, Jid(server.proxyDomain()));
            print("SI through proxy65", mib, proxied);
            allOk = allOk && good(proxied);
        }
    }
    return allOk ? 0 : 1;
}
