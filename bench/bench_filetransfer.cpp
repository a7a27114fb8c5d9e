// File transfer figures.
//
// The hasher part: a file (1 GiB unless given in MiB) hashed with sha-256 by FileHasher,
// once from blocks that the main thread reads and hands over, once read by the worker
// itself, against sha256sum on the same file; prints MiB/s, the ratio to sha256sum and the
// longest stall of the main thread's event loop while hashing.
//
// The upload part: a file (100 MiB unless given) put on the upload service of a private
// prosody by a logged-in velk client with HttpFileUpload (timed from the slot request to
// the end of the PUT), against curl -T of the same file into a fresh slot of the same
// service; prints MiB/s of both, their ratio, the main thread's longest stall during the
// velk upload, and whether a GET of each upload gives back the file.
//
// The jingle part: a file of random bytes sent by Jingle file transfer over the in-band
// transport from one logged-in velk client to another through a private prosody, the
// receiver writing it into a file; timed from initiate() to both contents Finished, for
// 10, 25, 50 and 100 MiB unless one size is given. Prints MiB/s, seconds, seconds per MiB
// (time linear in the size keeps that figure flat), the main thread's longest stall,
// whether the received file is the same and the reasons both sides ended with, and the
// process's peak resident memory during each transfer (flat: blocks in flight are bounded).
//
// The manager part: the Transfer Manager shown with 1,000 rows, each taking a new amount and
// speed as its one-second refresh gives them, and the view painted; prints the time of one
// refresh (median and longest of 60) and the memory the rows and the refreshes added. The
// SOCKS5 figures of 1 GiB, Jingle and stream initiation against a TCP copy, are
// bench_bytestreams' (direct candidates skip loopback, so they run in a namespace there).
//
//     bench_filetransfer                  all parts with their default sizes
//     bench_filetransfer manager [rows]
//     bench_filetransfer hasher [MiB]
//     bench_filetransfer upload [MiB]
//     bench_filetransfer jingle [MiB]
//     bench_filetransfer MiB              the hasher part
#include "benchfiles.h"
#include "filehasher.h"
#include "filetransdlg.h"
#include "kiviconset.h"
#include "processmemory.h"

#include <QtWidgets/QApplication>

#include <algorithm>

#ifdef KIVORA_BENCH_PROSODY
#include "../tests/velk/client/clientaccount.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "discoitem.h"
#include "filetransferapplication.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "jinglebench.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "prosodyserver.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <cstdio>
#include <memory>

#ifdef KIVORA_BENCH_PROSODY
#include <sys/resource.h>
#endif

using namespace XMPP;
using XMPP::Jingle::FileTransfer::FileHasher;

using namespace BenchFiles;
#ifdef KIVORA_BENCH_PROSODY
using JingleBench::reasonName;
#endif

namespace {

struct Run {
    double seconds = 0;
    double stallMs = 0;
    QByteArray digest;
};

Run hashFromBlocks(const QString &path)
{
    Run run;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return run;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    StallWatch watch;
    FileHasher hasher(Hash::Sha256);
    QObject::connect(&hasher, &FileHasher::finished, &loop, &QEventLoop::quit);
    QTimer pump;
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, [&]() {
        if (hasher.pendingBytes() >= FileHasher::backlogLimit) {
            pump.stop();
            return;
        }
        const QByteArray block = f.read(MiB);
        hasher.addData(block);
        if (block.isEmpty())
            pump.stop();
    });
    QObject::connect(&hasher, &FileHasher::backlogDrained, &pump, qOverload<>(&QTimer::start));
    pump.start();
    loop.exec();
    run.digest = hasher.result().data().toHex();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.stallMs = watch.longestMs();
    return run;
}

Run hashOnWorker(const QString &path)
{
    Run run;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    StallWatch watch;
    FileHasher hasher(Hash::Sha256);
    QObject::connect(&hasher, &FileHasher::finished, &loop, &QEventLoop::quit);
    hasher.addFile(path);
    hasher.addData(QByteArray());
    loop.exec();
    run.digest = hasher.result().data().toHex();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.stallMs = watch.longestMs();
    return run;
}

Run sha256sum(const QString &path)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral("sha256sum"), { path });
    p.waitForFinished(-1);
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.digest = p.readAllStandardOutput().split(' ').value(0);
    return run;
}

int hasherPart(qint64 mib)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivora-bench.bin"));
    if (mib <= 0 || !dir.isValid() || !writeFile(path, mib)) {
        std::fprintf(stderr, "cannot write %lld MiB into a temporary folder\n", static_cast<long long>(mib));
        return 1;
    }

    // A first read puts the file into the page cache, so every run reads it from memory.
    sha256sum(path);
    const Run reference = sha256sum(path);
    const Run blocks = hashFromBlocks(path);
    const Run worker = hashOnWorker(path);

    auto print = [&](const char *what, const Run &r) {
        std::printf("%-36s %8.1f MiB/s  %5.1f %% of sha256sum  longest main-thread stall %6.2f ms%s\n", what,
            mib / r.seconds, 100.0 * reference.seconds / r.seconds, r.stallMs,
            r.digest == reference.digest ? "" : "  DIGEST DIFFERS");
    };
    std::printf("sha256sum                            %8.1f MiB/s  (%lld MiB)\n", mib / reference.seconds,
        static_cast<long long>(mib));
    print("FileHasher, blocks from main thread", blocks);
    print("FileHasher, file read on the worker", worker);
    std::fflush(stdout);
    return blocks.digest == reference.digest && worker.digest == reference.digest ? 0 : 1;
}

#ifdef KIVORA_BENCH_PROSODY

const QString mediaType = QStringLiteral("application/octet-stream");

struct Upload {
    bool ok = false;
    QString error;
    double slotSeconds = 0;
    double seconds = 0; // from the slot request to the end of the PUT
    double stallMs = 0;
    double cpuSeconds = 0; // of the velk process, or of curl
    QString getUrl;
};

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until the sender's signal comes; false after the time given.
template<typename Sender, typename Signal> bool waitFor(Sender *sender, Signal signal, int ms)
{
    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&loop]() { loop.exit(1); });
    QObject::connect(sender, signal, &loop, [&loop]() { loop.exit(0); });
    giveUp.start(ms);
    return loop.exec() == 0;
}

const int uploadTimeoutMs = 10 * 60 * 1000;

Upload uploadWithVelk(Client &client, const QString &path, const QString &name)
{
    Upload run;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    StallWatch watch;
    HttpFileUpload *upload = client.httpFileUploadManager()->upload(path, name, mediaType);
    QObject::connect(upload, &HttpFileUpload::stateChanged, upload, [&]() {
        if (upload->state() == HttpFileUpload::HttpRequest)
            run.slotSeconds = clock.nsecsElapsed() / 1e9;
    });
    if (!waitFor(upload, &HttpFileUpload::finished, uploadTimeoutMs)) {
        run.error = QStringLiteral("no end within the time");
        return run;
    }
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    run.stallMs = watch.longestMs();
    run.ok = upload->success();
    run.error = upload->statusString();
    run.getUrl = upload->getHttpSlot().getUrl;
    delete upload;
    return run;
}

// The slot only: an upload without a network access manager ends with it.
bool requestSlot(Client &client, const QString &path, const QString &name, HttpSlot *slot, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    HttpFileUpload upload(&client, &file, quint64(file.size()), name, mediaType, nullptr);
    QMetaObject::invokeMethod(&upload, &HttpFileUpload::start, Qt::QueuedConnection);
    if (!waitFor(&upload, &HttpFileUpload::finished, 30000)) {
        *error = QStringLiteral("no slot within the time");
        return false;
    }
    *slot = upload.getHttpSlot();
    *error = upload.statusString();
    return upload.success();
}

Upload uploadWithCurl(Client &client, const QString &path, const QString &name)
{
    Upload run;
    QElapsedTimer clock;
    clock.start();
    HttpSlot slot;
    if (!requestSlot(client, path, name, &slot, &run.error))
        return run;
    run.slotSeconds = clock.nsecsElapsed() / 1e9;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);

    // The slot's headers go in on standard input: a command line is visible to every
    // user of the machine. prosody sends no "100 Continue", which curl would wait a
    // second for before the body.
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        { QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
            QStringLiteral("--upload-file"), path, QStringLiteral("--header"), QStringLiteral("@-"),
            QStringLiteral("--header"), QStringLiteral("Content-Type: ") + mediaType, QStringLiteral("--header"),
            QStringLiteral("Expect:"), QStringLiteral("--output"), QStringLiteral("/dev/null"), slot.putUrl });
    for (const HttpHeader &header : std::as_const(slot.putHeaders))
        curl.write(header.name.toLatin1() + ": " + header.value.toLatin1() + '\n');
    curl.closeWriteChannel();
    if (!waitFor(&curl, &QProcess::finished, uploadTimeoutMs)) {
        curl.kill();
        curl.waitForFinished();
        run.error = QStringLiteral("no end within the time");
        return run;
    }
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.cpuSeconds = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    run.ok = curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
    if (!run.ok)
        run.error = QString::fromLocal8Bit(curl.readAllStandardError()).trimmed();
    run.getUrl = slot.getUrl;
    return run;
}

struct Fetched {
    qint64 bytes = -1;
    QByteArray digest;
};

// Counts and hashes what a GET gives back, without holding it all.
Fetched fetch(QNetworkAccessManager &http, const QString &url)
{
    Fetched fetched;
    std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(QUrl(url))));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 bytes = 0;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&]() {
        const QByteArray block = reply->readAll();
        bytes += block.size();
        hash.addData(block);
    });
    if (!reply->isFinished() && !waitFor(reply.get(), &QNetworkReply::finished, uploadTimeoutMs))
        return fetched;
    if (reply->error() != QNetworkReply::NoError)
        return fetched;
    const QByteArray rest = reply->readAll();
    hash.addData(rest);
    fetched.bytes = bytes + rest.size();
    fetched.digest = hash.result();
    return fetched;
}

int uploadPart(qint64 mib)
{
    // The upload says "destroying" when it goes; only the figures are wanted here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QCA::Initializer init;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivora-upload.bin"));
    if (mib <= 0 || !dir.isValid() || !writeFile(path, mib)) {
        std::fprintf(stderr, "cannot write %lld MiB into a temporary folder\n", static_cast<long long>(mib));
        return 1;
    }
    const qint64 size = mib * MiB;
    const QByteArray digest = fileDigest(path);

    constexpr int rounds = 3;
    KivoraTest::ProsodyServer server({ QStringLiteral("alice") });
    server.logInfoOnly();
    server.setConfigOption(QStringLiteral("http_file_share_size_limit"), QString::number(size));
    // Every round puts the file twice; the default daily quota is ten files.
    server.setConfigOption(QStringLiteral("http_file_share_daily_quota"), QString::number(size * (2 * rounds + 2)));
    // prosody's default network backend reads a busy socket 8 KiB a millisecond, about
    // 2.5 MiB/s; with that the service, not the client, would be what is measured.
    server.setConfigOption(QStringLiteral("network_backend"), QStringLiteral("\"select\""));
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    ClientAccount alice(server, server.account(QStringLiteral("alice")).password);
    if (!alice.login(Jid(QStringLiteral("alice"), server.domain(), QStringLiteral("bench")))) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    QNetworkAccessManager http;
    alice.client.httpFileUploadManager()->setNetworkAccessManager(&http);

    // The first slot request finds the service; every round after it asks for its slots only.
    HttpSlot first;
    if (!requestSlot(alice.client, path, QStringLiteral("kivora-warm-up.bin"), &first, &error)) {
        std::fprintf(stderr, "no upload slot: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("HTTP upload of %lld MiB to %s, %d rounds\n", static_cast<long long>(mib),
        qPrintable(server.uploadDomain()), rounds);
    double bestVelk = 0;
    double bestCurl = 0;
    bool allOk = true;
    auto report = [&](const char *what, int round, const Upload &run) {
        if (!run.ok) {
            std::printf("  round %d %-5s failed: %s\n", round, what, qPrintable(run.error));
            allOk = false;
            return;
        }
        const Fetched back = fetch(http, run.getUrl);
        const bool same = back.bytes == size && back.digest == digest;
        allOk = allOk && same;
        std::printf("  round %d %-5s %8.1f MiB/s  %7.3f s (slot %5.1f ms)  CPU %6.3f s", round, what, mib / run.seconds,
            run.seconds, run.slotSeconds * 1000, run.cpuSeconds);
        if (run.stallMs > 0)
            std::printf("  longest main-thread stall %6.2f ms", run.stallMs);
        std::printf("  GET %lld bytes, %s\n", static_cast<long long>(back.bytes),
            same ? "same as the file" : "DIFFERS FROM THE FILE");
        std::fflush(stdout);
    };
    for (int round = 1; round <= rounds; ++round) {
        const QString suffix = QStringLiteral("-%1.bin").arg(round);
        const Upload curl = uploadWithCurl(alice.client, path, QStringLiteral("kivora-curl") + suffix);
        report("curl", round, curl);
        const Upload velk = uploadWithVelk(alice.client, path, QStringLiteral("kivora-velk") + suffix);
        report("velk", round, velk);
        if (curl.ok)
            bestCurl = qMax(bestCurl, mib / curl.seconds);
        if (velk.ok)
            bestVelk = qMax(bestVelk, mib / velk.seconds);
    }
    if (bestCurl > 0 && bestVelk > 0)
        std::printf("best of %d: HttpFileUpload %.1f MiB/s, curl -T %.1f MiB/s, ratio %.1f %%\n", rounds, bestVelk,
            bestCurl, 100.0 * bestVelk / bestCurl);
    std::fflush(stdout);
    return allOk ? 0 : 1;
}

// A logged-in velk client with Jingle file transfer over the in-band transport.
struct JingleAccount {
    JingleAccount(const KivoraTest::ProsodyServer &server, const QString &user)
        : account(server, server.account(user).password)
    {
        jingle = new Jingle::Manager(&account.client);
        jingle->registerTransport(new Jingle::IBB::Manager(jingle));
        jingle->registerApplication(new Jingle::FileTransfer::Manager(jingle));
        ok = account.login(Jid(user, server.domain(), QStringLiteral("bench")));
    }

    void learnCapsOf(const JingleAccount &other) { JingleBench::learnCaps(account, other.account); }

    ClientAccount account;
    Jingle::Manager *jingle = nullptr;
    bool ok = false;
};

// One side's content: the reason it finished with, caught when it does, since the
// session may take the content away soon after.
struct Side {
    QPointer<Jingle::FileTransfer::Application> app;
    bool finished = false;
    Jingle::Reason::Condition reason = Jingle::Reason::NoReason;
    QString reasonText;
    Jingle::FileTransfer::Application::Verification verification
        = Jingle::FileTransfer::Application::Verification::NotHashed;
};

struct Transfer {
    QString error;
    double seconds = 0;
    double stallMs = 0;
    double cpuSeconds = 0;
    // Both clients' process during this transfer alone.
    long peakKiB = 0;
    Side sender;
    Side receiver;
    bool sameFile = false;
};

const char *verificationName(Jingle::FileTransfer::Application::Verification v)
{
    using V = Jingle::FileTransfer::Application::Verification;
    switch (v) {
    case V::NotHashed:
        return "not hashed";
    case V::Pending:
        return "pending";
    case V::Verified:
        return "verified";
    case V::Unverified:
        return "unverified";
    case V::Mismatch:
        return "MISMATCH";
    }
    return "?";
}

const int jingleTimeoutMs = 20 * 60 * 1000;

Transfer sendByJingle(JingleAccount &from, JingleAccount &to, const QString &sourcePath, const QString &targetPath,
    const QByteArray &digest)
{
    using Jingle::FileTransfer::Application;
    Transfer run;
    QEventLoop loop;
    QFile source(sourcePath);
    QFile sink(targetPath);

    auto bothFinished = [&]() {
        return run.sender.finished && run.receiver.finished;
    };
    auto watch = [&](Side *side) {
        QObject::connect(side->app, &Application::stateChanged, &loop, [&, side](Jingle::State state) {
            if (state != Jingle::State::Finished || side->finished || !side->app)
                return;
            side->finished = true;
            side->reason = side->app->lastReason().condition();
            side->reasonText = side->app->lastReason().text();
            side->verification = side->app->verification();
            if (bothFinished())
                loop.exit(0);
        });
        QObject::connect(side->app, &QObject::destroyed, &loop, [&, side]() {
            if (!side->finished)
                loop.exit(2);
        });
    };

    const QMetaObject::Connection incoming
        = QObject::connect(to.jingle, &Jingle::Manager::incomingSession, &loop, [&](Jingle::Session *session) {
              if (!session->contentList().isEmpty())
                  run.receiver.app = qobject_cast<Application *>(session->contentList().first());
              if (!run.receiver.app) {
                  loop.exit(3);
                  return;
              }
              watch(&run.receiver);
              QObject::connect(
                  run.receiver.app, &Application::deviceRequested, &loop, [&](quint64 offset, std::optional<quint64>) {
                      if (!sink.open(QIODevice::WriteOnly) || !sink.seek(qint64(offset))) {
                          loop.exit(4);
                          return;
                      }
                      run.receiver.app->setDevice(&sink);
                  });
              session->accept();
          });

    Jingle::Session *session = from.jingle->newSession(to.account.fullJid());
    run.sender.app = qobject_cast<Application *>(session->newContent(Jingle::FileTransfer::NS, session->role()));
    if (!run.sender.app) {
        QObject::disconnect(incoming);
        run.error = QStringLiteral("no file-transfer content");
        return run;
    }
    run.sender.app->setFile(QFileInfo(sourcePath), QString(), Thumbnail());
    watch(&run.sender);
    QObject::connect(run.sender.app, &Application::deviceRequested, &loop, [&](quint64 offset, std::optional<quint64>) {
        if (!source.open(QIODevice::ReadOnly) || !source.seek(qint64(offset))) {
            loop.exit(4);
            return;
        }
        run.sender.app->setDevice(&source, false);
    });
    session->addContent(run.sender.app);

    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&loop]() { loop.exit(1); });
    giveUp.start(jingleTimeoutMs);

    resetPeakRss();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    StallWatch stalls;
    session->initiate();
    const int code = loop.exec();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.stallMs = stalls.longestMs();
    run.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    run.peakKiB = peakRssKiB();
    QObject::disconnect(incoming);

    switch (code) {
    case 0:
        break;
    case 1:
        run.error = QStringLiteral("no end within the time");
        break;
    case 2:
        run.error = QStringLiteral("a content went away before it finished");
        break;
    case 3:
        run.error = QStringLiteral("the offer reached the receiver without a file-transfer content");
        break;
    default:
        run.error = QStringLiteral("cannot open the files");
        break;
    }
    sink.close();
    run.sameFile = QFileInfo(targetPath).size() == QFileInfo(sourcePath).size() && fileDigest(targetPath) == digest;
    return run;
}

int jinglePart(const QList<qint64> &sizes)
{
    // The clients log every step of the transfer; only the figures are wanted here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QCA::Initializer init;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    KivoraTest::ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
    server.logInfoOnly();
    // The upload part's backend, so both parts measure the same service.
    server.setConfigOption(QStringLiteral("network_backend"), QStringLiteral("\"select\""));
    // Stock prosody reads 4 KiB a turn and collects garbage often: with ~87 KB stanzas its
    // Lua core, not the clients, sets the pace. A server tuned for large stanzas is the
    // default here; KIVORA_BENCH_PROSODY_STOCK=1 measures prosody's own defaults.
    const bool stockServer = qEnvironmentVariableIntValue("KIVORA_BENCH_PROSODY_STOCK") != 0;
    QString readSize = qEnvironmentVariable("KIVORA_BENCH_PROSODY_READ_SIZE", QStringLiteral("131072"));
    QString gc = qEnvironmentVariable(
        "KIVORA_BENCH_PROSODY_GC", QStringLiteral("{ mode = \"incremental\", threshold = 1000, speed = 500 }"));
    if (!stockServer) {
        server.setConfigOption(QStringLiteral("network_default_read_size"), readSize);
        server.setConfigOption(QStringLiteral("gc"), gc);
    }
    std::printf("prosody: %s\n",
        stockServer ? "its defaults"
                    : qPrintable(QStringLiteral("network_default_read_size = %1, gc = %2").arg(readSize, gc)));
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    JingleAccount alice(server, QStringLiteral("alice"));
    JingleAccount bob(server, QStringLiteral("bob"));
    if (!alice.ok || !bob.ok) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    alice.learnCapsOf(bob);
    bob.learnCapsOf(alice);

    std::printf("Jingle file transfer over the in-band transport, %s to %s through prosody (goal >= 10 MiB/s)\n",
        qPrintable(alice.account.fullJid().full()), qPrintable(bob.account.fullJid().full()));
    bool allOk = true;
    QList<QPair<qint64, double>> perMiB;
    for (const qint64 mib : sizes) {
        const QString sourcePath = dir.filePath(QStringLiteral("kivora-jingle-%1.bin").arg(mib));
        const QString targetPath = dir.filePath(QStringLiteral("kivora-jingle-%1-received.bin").arg(mib));
        if (mib <= 0 || !writeFile(sourcePath, mib)) {
            std::fprintf(stderr, "cannot write %lld MiB into a temporary folder\n", static_cast<long long>(mib));
            return 1;
        }
        const Transfer run = sendByJingle(alice, bob, sourcePath, targetPath, fileDigest(sourcePath));
        const bool ok = run.error.isEmpty() && run.sameFile && run.sender.reason == Jingle::Reason::Success
            && run.receiver.reason == Jingle::Reason::Success;
        allOk = allOk && ok;
        std::printf("  %4lld MiB  %7.2f MiB/s  %8.2f s  %6.3f s/MiB  CPU %7.2f s  longest main-thread stall %6.2f ms"
                    "  peak RSS %.1f MiB\n",
            static_cast<long long>(mib), mib / run.seconds, run.seconds, run.seconds / mib, run.cpuSeconds, run.stallMs,
            run.peakKiB / 1024.0);
        std::printf("            received file %s; reason: sender %s, receiver %s; receiver's check %s%s%s\n",
            run.sameFile ? "same as the sent one" : "DIFFERS FROM THE SENT ONE", reasonName(run.sender.reason),
            reasonName(run.receiver.reason), verificationName(run.receiver.verification),
            run.error.isEmpty() ? "" : "; ", qPrintable(run.error));
        std::fflush(stdout);
        if (run.error.isEmpty())
            perMiB.append({ mib, run.seconds / mib });
        QFile::remove(sourcePath);
        QFile::remove(targetPath);
    }
    if (perMiB.size() > 1) {
        std::printf("  seconds per MiB:");
        for (const auto &[mib, secondsPerMiB] : std::as_const(perMiB))
            std::printf("  %lld MiB %.3f", static_cast<long long>(mib), secondsPerMiB);
        std::printf("  (largest/smallest size %.2f; 1.00 is linear)\n", perMiB.last().second / perMiB.first().second);
    }
    std::fflush(stdout);
    return allOk ? 0 : 1;
}

#endif

} // namespace

namespace {

int managerPart(int rows)
{
    std::printf("Transfer Manager with %d rows, one-second refresh (goal < 5 ms)\n", rows);
    KivIconset::instance()->loadSystem();
    const long before = statusKiB("VmRSS:");
    FileTransDlg dialog(nullptr);
    dialog.resize(640, 480);
    QList<int> ids;
    const qlonglong size = 1024LL * 1024 * 1024;
    for (int i = 0; i < rows; ++i)
        ids.append(dialog.addItem(QStringLiteral("kivora-%1.bin").arg(i), QStringLiteral("/tmp/kivora-%1.bin").arg(i),
            QPixmap(), size, QStringLiteral("peer%1@example.org/Kivora").arg(i), i % 2 == 0));
    dialog.show();
    QCoreApplication::processEvents();
    const long filled = statusKiB("VmRSS:");

    QList<double> ticks;
    QList<double> painting;
    for (int tick = 1; tick <= 60; ++tick) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < ids.size(); ++i) {
            const qlonglong sent = qMin(size, qlonglong(tick) * (1 + i % 7) * 1024 * 1024);
            dialog.setProgress(ids.at(i), int(sent >> 15), int(size >> 15), sent, (1 + i % 7) * 1024 * 1024, true);
        }
        const qint64 rowsDone = timer.nsecsElapsed();
        dialog.view()->viewport()->repaint();
        ticks.append(double(timer.nsecsElapsed()) / 1e6);
        painting.append(double(timer.nsecsElapsed() - rowsDone) / 1e6);
    }
    std::sort(painting.begin(), painting.end());
    const long after = statusKiB("VmRSS:");
    std::sort(ticks.begin(), ticks.end());
    std::printf("  one refresh: median %.2f ms, longest %.2f ms (of which painting the view: median %.2f ms)\n",
        ticks.at(ticks.size() / 2), ticks.last(), painting.at(painting.size() / 2));
    std::printf("  memory: %ld KiB for the rows, %ld KiB more after 60 refreshes\n", filled - before, after - filled);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray part = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const auto sizeArgument = [&](int index, qint64 fallback) {
        return argc > index ? QByteArray(argv[index]).toLongLong() : fallback;
    };
    const bool hasher = part.isEmpty() || part == "hasher";
    const bool upload = part.isEmpty() || part == "upload";
    const bool jingle = part.isEmpty() || part == "jingle";
    const bool manager = part.isEmpty() || part == "manager";
    if (!hasher && !upload && !jingle && !manager) {
        bool isSize = false;
        const qint64 mib = part.toLongLong(&isSize);
        if (isSize)
            return hasherPart(mib);
        std::fprintf(
            stderr, "usage: %s [manager [rows] | hasher [MiB] | upload [MiB] | jingle [MiB] | MiB]\n", argv[0]);
        return 2;
    }
    int result = 0;
    if (manager)
        result |= managerPart(int(part.isEmpty() ? 1000 : sizeArgument(2, 1000)));
    if (hasher)
        result |= hasherPart(part.isEmpty() ? 1024 : sizeArgument(2, 1024));
#ifdef KIVORA_BENCH_PROSODY
    if (upload)
        result |= uploadPart(part.isEmpty() ? 100 : sizeArgument(2, 100));
    if (jingle) {
        const qint64 given = part.isEmpty() ? 0 : sizeArgument(2, 0);
        result |= jinglePart(given > 0 ? QList<qint64> { given } : QList<qint64> { 10, 25, 50, 100 });
    }
#else
    if (upload || jingle) {
        std::fprintf(stderr, "the upload and jingle parts need the tests' private prosody: built without the tests\n");
        result |= 1;
    }
#endif
    return result;
}
