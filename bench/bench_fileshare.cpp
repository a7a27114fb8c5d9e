// Shared-file figures against the private prosody's upload service.
//
// A file of random bytes (1024 MiB unless given in MiB) is uploaded once. Then:
// - curl fetches its GET URL into /dev/null;
// - a FileSharingItem downloads it into the shares cache (partial file, hash check, move),
//   timed from the start to downloadFinished;
// - the cached file is read with QFile in 512 KiB blocks;
// - the cached file is served through the "kiv" route and read as it comes.
// Prints MiB/s of each, the ratios (download to curl, kiv route to QFile) and how far the
// peak resident memory grew in the download and in the serving.
//
// With each step that runs on the GUI thread goes its longest turn of the event loop (a
// 0 ms timer's longest gap): sharing the file (a FileSharingItem made of it, hashed and
// published to Jingle peers only) and the download. Then the thumbnails of a photo of
// 6000 x 4000 pixels, as the share dialogs and the shared-file icons make them.
//
//     bench_fileshare [MiB]
#include "../tests/velk/client/clientaccount.h"
#include "benchfiles.h"
#include "filecache.h"
#include "filehelpers.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "processmemory.h"
#include "prosodyserver.h"
#include "reference.h"
#include "turnwatch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QMimeDatabase>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <cstdio>

using namespace BenchFiles;

namespace {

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

double mibPerSecond(qint64 bytes, qint64 nsecs)
{
    return nsecs > 0 ? (double(bytes) / MiB) / (nsecs / 1e9) : 0;
}

const int timeoutMs = 20 * 60 * 1000;

// Milliseconds of one call, the fastest of three.
template<typename Work> double fastestMs(Work work)
{
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        const double ms = clock.nsecsElapsed() / 1e6;
        best = i == 0 ? ms : qMin(best, ms);
    }
    return best;
}

// A photo-sized picture with enough detail that its encoding is not trivially small.
bool writePhoto(const QString &path, const char *format)
{
    QImage photo(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(0x2a, 0x7f, 0x62));
    gradient.setColorAt(1, QColor(0xe0, 0xc0, 0x40));
    painter.fillRect(photo.rect(), gradient);
    for (int i = 0; i < 400; ++i)
        painter.fillRect((i * 37) % 5900, (i * 53) % 3900, 100, 100, QColor::fromHsv((i * 7) % 360, 200, 200));
    painter.end();
    return photo.save(path, format, 90);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("KIVDATADIR", data.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    QCA::Initializer qca;
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivora-share.bin"));
    if (mib <= 0 || !dir.isValid() || !writeFile(path, mib)) {
        std::fprintf(stderr, "cannot write %lld MiB into a temporary folder\n", static_cast<long long>(mib));
        return 1;
    }
    const qint64 size = mib * MiB;

    KivoraTest::ProsodyServer server({ QStringLiteral("alice") });
    server.logInfoOnly();
    server.setConfigOption(QStringLiteral("http_file_share_size_limit"), QString::number(size));
    server.setConfigOption(QStringLiteral("http_file_share_daily_quota"), QString::number(size * 4));
    server.setConfigOption(QStringLiteral("network_backend"), QStringLiteral("\"select\""));
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    ClientAccount alice(server, server.account(QStringLiteral("alice")).password);
    if (!alice.login(XMPP::Jid(QStringLiteral("alice"), server.domain(), QStringLiteral("bench")))) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    QNetworkAccessManager network;
    alice.client.setNetworkAccessManager(&network);
    XMPP::HttpFileUpload *upload = alice.client.httpFileUploadManager()->upload(
        path, QStringLiteral("kivora-share.bin"), QStringLiteral("application/octet-stream"));
    if (!waitFor(upload, &XMPP::HttpFileUpload::finished, timeoutMs) || !upload->success()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(upload->statusString()));
        return 1;
    }
    const QString getUrl = upload->getHttpSlot().getUrl;
    delete upload;
    std::printf("file: %lld MiB on %s\n", static_cast<long long>(mib), qPrintable(getUrl));

    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    curl.start(
        QStringLiteral("curl"), { QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"), getUrl });
    if (!curl.waitForFinished(timeoutMs) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
    }
    const double curlRate = mibPerSecond(size, clock.nsecsElapsed());

    XMPP::MediaSharing sharing;
    sharing.file.setName(QStringLiteral("kivora-share.bin"));
    sharing.file.setSize(quint64(size));
    sharing.file.setMediaType(QStringLiteral("video/mp4"));
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        sharing.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, &file) });
    }
    sharing.sources = { getUrl };
    FileSharingManager manager;
    manager.setTrustedHosts({ QUrl(getUrl).host() });
    auto *item = new FileSharingItem(sharing, alice.fullJid(), &alice.client, &manager);
    item->setParent(&manager);
    manager.registerItem(item);

    resetPeakRss();
    const long downloadBase = peakRssKiB();
    TurnWatch downloadTurns;
    downloadTurns.restart();
    clock.restart();
    item->startDownload();
    if (!waitFor(item, &FileSharingItem::downloadFinished, timeoutMs)
        || item->storage() != FileSharingItem::CachedFile) {
        std::fprintf(stderr, "download into the shares failed: %s\n", qPrintable(item->log().join(QLatin1Char(' '))));
        return 1;
    }
    const double downloadTurnMs = downloadTurns.longestMs();
    const double downloadRate = mibPerSecond(size, clock.nsecsElapsed());
    const long downloadPeak = peakRssKiB() - downloadBase;

    QString cached;
    manager.cacheItem(sharing.file.hashes().first(), false, &cached);
    clock.restart();
    {
        QFile file(cached);
        file.open(QIODevice::ReadOnly);
        QByteArray block(524288, Qt::Uninitialized);
        while (file.read(block.data(), block.size()) > 0) { }
    }
    const double fileRate = mibPerSecond(size, clock.nsecsElapsed());

    resetPeakRss();
    const long serveBase = peakRssKiB();
    clock.restart();
    QNetworkReply *reply = manager.answerNetworkRequest(&alice.client, sharing.file.hashes().first().toString(),
        QNetworkRequest(QUrl(QStringLiteral("http://kiv/bench"))));
    qint64 received = 0;
    QByteArray block(524288, Qt::Uninitialized);
    QObject::connect(reply, &QIODevice::readyRead, reply, [&]() {
        qint64 n;
        while ((n = reply->read(block.data(), block.size())) > 0)
            received += n;
    });
    if (!reply->isFinished() && !waitFor(reply, &QNetworkReply::finished, timeoutMs)) {
        std::fprintf(stderr, "kiv route stalled after %lld bytes\n", static_cast<long long>(received));
        return 1;
    }
    received += reply->readAll().size();
    const double serveRate = mibPerSecond(received, clock.nsecsElapsed());
    const long servePeak = peakRssKiB() - serveBase;
    delete reply;

    // Sharing the file: made, hashed and published on the GUI thread's loop. Without a
    // client it goes to Jingle peers only, so the upload is not what is measured.
    // The program has its type database loaded long before the user shares a file.
    QMimeDatabase().mimeTypeForFile(path);
    TurnWatch turns;
    FileSharingItem *shared = nullptr;
    turns.restart();
    clock.restart();
    {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&]() {
            shared = new FileSharingItem(path, nullptr, &manager);
            // Before the hash went to a worker the item was hashed once made.
            if (shared->metaObject()->indexOfSignal("hashed()") >= 0 && shared->sums().isEmpty())
                QObject::connect(shared, SIGNAL(hashed()), &loop, SLOT(quit()));
            else
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
        });
        loop.exec();
    }
    {
        QEventLoop loop;
        QObject::connect(shared, &FileSharingItem::publishFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, shared, &FileSharingItem::publish);
        loop.exec();
    }
    const double shareMs = clock.nsecsElapsed() / 1e6;
    const double shareTurnMs = turns.longestMs();
    QByteArray sha1;
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(&file);
        sha1 = hash.result();
    }
    const bool shareRight = !shared->sums().isEmpty() && shared->sums().first().data() == sha1
        && (shared->publishFlags() & FileSharingItem::PublishDone);
    delete shared;

    // The thumbnails of a large photo: the share dialog's preview (half a 1920 x 1080
    // screen), the item's 64 x 64 icon and the multi-file dialog's row picture.
    const QString photo = dir.filePath(QStringLiteral("kivora-photo.jpg"));
    if (!writePhoto(photo, "JPEG")) {
        std::fprintf(stderr, "cannot write the photo\n");
        return 1;
    }
    auto *picture = new FileSharingItem(photo, nullptr, &manager);
    int sink = 0;
    const double previewMs = fastestMs([&] { sink += picture->thumbnail(QSize(960, 540)).width(); });
    const double iconMs = fastestMs([&] { sink += int(picture->icon(QSize(64, 64)).isNull()); });
    delete picture;
    const double rowMs = fastestMs([&] { sink += FileUtil::readScaledImage(photo, QSize(64, 64), true).width(); });
    // The row picture as it was made before: the photo decoded whole, then scaled.
    const double wholeMs = fastestMs([&] {
        QImageReader reader(photo);
        reader.setAutoTransform(true);
        sink += reader.read().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation).width();
    });
    if (sink == 0)
        std::fprintf(stderr, "no thumbnail of the photo\n");

    std::printf("curl GET:                 %8.1f MiB/s\n", curlRate);
    std::printf("download into the shares: %8.1f MiB/s  (%.0f %% of curl), peak memory +%.1f MiB\n", downloadRate,
        100 * downloadRate / curlRate, downloadPeak / 1024.0);
    std::printf("QFile read of the cache:  %8.1f MiB/s\n", fileRate);
    std::printf("kiv route from the cache: %8.1f MiB/s  (%.0f %% of QFile), peak memory +%.1f MiB, %s\n", serveRate,
        100 * serveRate / fileRate, servePeak / 1024.0, received == size ? "complete" : "INCOMPLETE");
    std::printf("download, longest turn:   %8.1f ms\n", downloadTurnMs);
    std::printf("sharing the file:         %8.0f ms to published, longest turn %.1f ms, %s\n", shareMs, shareTurnMs,
        shareRight ? "right SHA-1" : "WRONG HASH");
    std::printf(
        "6000 x 4000 JPEG:         preview %.1f ms, icon %.1f ms, multi-file row %.1f ms (decoded whole %.1f ms)\n",
        previewMs, iconMs, rowMs, wholeMs);
    return 0;
}
