// The avatar cache at start with 5,000 contacts, each with a picture of its own: how long
// the file cache's index and the entries take to come back, and the memory they take.
// A child process fills the folder first, so the figures are those of a fresh start.
// Run by hand: taskset -c 3 bin/bench_avatars
#include "processmemory.h"

#include "avatarcache.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <malloc.h>

namespace {

constexpr int contacts = 5000;

// What the heap hands out right now, in MiB: unlike the resident size, blind to memory
// freed but kept by the allocator.
double heapMiB()
{
    return mallinfo2().uordblks / (1024.0 * 1024.0);
}

QString contactJid(int i)
{
    return QStringLiteral("c%1@bench.example.org").arg(i);
}

// A 64x64 PNG that no other contact has: its number written on a colour of its own.
QByteArray pictureOf(int i)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 37 % 360, 160, 100 + i % 150));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int populate(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    {
        AvatarCache cache(folder);
        for (int i = 0; i < contacts; ++i) {
            const QByteArray bytes = pictureOf(i);
            cache.storePicture(AvatarCache::PepAvatar, contactJid(i), bytes,
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha1));
        }
        cache.sync();
    }
    QTextStream(stdout) << "filled: " << contacts << " pictures stored and the index written in " << timer.elapsed()
                        << " ms\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The card store looks for contacts' cards: in a folder of the run, not the user's.
    const QString dataDir = QDir::tempPath() + QStringLiteral("/kivora-bench-avatars-data");
    qputenv("KIVDATADIR", dataDir.toLocal8Bit());
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--populate"))
        return populate(args.at(2));

    QTextStream out(stdout);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kivora-bench-avatars-"));
    QProcess filler;
    filler.setProcessChannelMode(QProcess::ForwardedChannels);
    filler.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--populate"), folder.path() });
    if (!filler.waitForFinished(600000) || filler.exitCode() != 0) {
        out << "filling the cache folder failed\n";
        return 1;
    }
    const QFileInfo index(folder.filePath(QStringLiteral("cache.xml")));
    qint64 blobs = 0;
    for (const QFileInfo &file : QDir(folder.path()).entryInfoList(QDir::Files))
        blobs += file.fileName() == index.fileName() ? 0 : file.size();

    const long rssBefore = statusKiB("VmRSS:");
    const double heapBefore = heapMiB();
    resetPeakRss();
    QElapsedTimer timer;
    timer.start();
    auto *cache = new AvatarCache(folder.path());
    const qint64 startMs = timer.elapsed();
    const long rssAfter = statusKiB("VmRSS:");
    const long peak = peakRssKiB();
    const double heapAfter = heapMiB();

    int found = 0;
    for (int i = 0; i < contacts; ++i)
        found += cache->entry(contactJid(i)).avatar ? 1 : 0;

    timer.restart();
    int shown = 0;
    for (int i = 0; i < contacts; ++i)
        shown += cache->getAvatar(XMPP::Jid(contactJid(i))).isNull() ? 0 : 1;
    const qint64 pixmapsMs = timer.elapsed();
    const long rssPixmaps = statusKiB("VmRSS:");

    timer.restart();
    for (int i = 0; i < contacts; ++i)
        cache->getAvatar(XMPP::Jid(contactJid(i)));
    const qint64 againMs = timer.elapsed();

    out << "folder: " << cache->uniqueItems().size() << " items, index " << index.size() / 1024 << " KiB, pictures "
        << blobs / 1024 << " KiB\n"
        << "start (index read, entries rebuilt): " << startMs << " ms; " << found << " of " << contacts
        << " contacts found\n"
        << "memory of the started cache: " << (rssAfter - rssBefore) / 1024.0 << " MiB more resident ("
        << (peak - rssBefore) / 1024.0 << " MiB at the peak), " << heapAfter - heapBefore << " MiB more heap in use\n"
        << "first lookups, every picture decoded into a pixmap: " << pixmapsMs << " ms for " << shown
        << "; memory then " << (rssPixmaps - rssBefore) / 1024.0 << " MiB above the start\n"
        << "lookups again, from the built pixmaps: " << againMs << " ms\n";
    out.flush();
    delete cache;
    QDir(dataDir).removeRecursively();
    return 0;
}
