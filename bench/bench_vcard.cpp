// Contact cards on disk: a card with a 1 MiB photo (a PNG) written and read in vcard-temp form
// and as the store's vCard 4 cache file, and 1,000 small cache files written and read
// back through the store. Each figure is the best of a few runs; memory is the peak above
// what the process held before the step.
//   bench_vcard
#include "processmemory.h"
#include "programdirs.h"
#include "vcard.h"
#include "vcard4.h"
#include "vcardfactory.h"
#include "vcardfactory_p.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtGui/QImage>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int runs = 5;

// The two values are kept independently and may come from different runs.
struct Figure {
    double ms = 0;
    long extraKiB = 0;
};

// The best time of the runs and the largest peak any run reached above its start.
Figure measure(const std::function<void()> &step)
{
    // The time starts above that of any real run, so the first run replaces it. The memory starts
    // at 0, so a peak below the starting level never gives a negative figure.
    Figure best { 1e12, 0 };
    for (int i = 0; i < runs; ++i) {
        // The peak is reset for each run, so that a high one from an earlier run or step is not
        // counted again.
        resetPeakRss();
        const long before = statusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        // The step runs several times, so it must be able to repeat itself: writers overwrite
        // their files, and readers that go through the store first make it forget its cards.
        step();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        best.ms = std::min(best.ms, ms);
        best.extraKiB = std::max(best.extraKiB, peakRssKiB() - before);
    }
    return best;
}

void report(const char *what, const Figure &figure)
{
    std::printf("%-52s %9.2f ms %8ld KiB extra\n", what, figure.ms, figure.extraKiB);
}

// A PNG of noise, which does not compress: about 1 MiB.
QByteArray noisePng()
{
    // The format has 3 bytes of colour per pixel, so 592 x 592 x 3 = 1,051,392 bytes, just over 1
    // MiB.
    QImage image(592, 592, QImage::Format_RGB32);
    // A fixed seed gives the same picture on every run.
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), image.width());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

XMPP::VCard tempCard(const QByteArray &photo)
{
    XMPP::VCard card = XMPP::VCard::createEmpty();
    card.setFullName(QStringLiteral("Kivora Photographer"));
    card.setNickName(QStringLiteral("photo"));
    card.setGivenName(QStringLiteral("Kivora"));
    card.setFamilyName(QStringLiteral("Photographer"));
    XMPP::VCard::Email email;
    email.internet = true;
    email.userId = QStringLiteral("photographer@example.org");
    card.setEmails({ email });
    card.setPhoto(photo);
    return card;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir data;
    // Set before the application and the store exist, so the cards are written under the temporary
    // directory, which is removed when main() ends.
    qputenv("KIVDATADIR", QFile::encodeName(data.path()));
    QCoreApplication app(argc, argv);
    ProgramInfo::setActiveProfileName(QStringLiteral("bench"));
    VCardFactory cards;
    VCardFactory *store = &cards;

    const QByteArray photo = noisePng();
    std::printf("photo: %lld bytes of PNG\n", qint64(photo.size()));
    const XMPP::VCard temp = tempCard(photo);
    const QString tempFile = data.path() + QStringLiteral("/vcard-temp.xml");

    // Building the document is part of the time. Opening for writing empties the file, so each run
    // does the same work, and the stream is destroyed before the file, which flushes it while the
    // file is still open.
    report("vcard-temp card, 1 MiB photo, written to a file", measure([&] {
        QDomDocument doc;
        doc.appendChild(temp.toXml(&doc));
        QFile file(tempFile);
        file.open(QIODevice::WriteOnly);
        QTextStream stream(&file);
        doc.save(stream, 1);
    }));
    // Reads the file left by the step above. Comparing the photo's size makes sure that it was
    // really decoded.
    report("vcard-temp card, 1 MiB photo, read from its file", measure([&] {
        QFile file(tempFile);
        file.open(QIODevice::ReadOnly);
        QDomDocument doc;
        doc.setContent(&file, true);
        if (XMPP::VCard::fromXml(doc.documentElement()).photo().size() != photo.size())
            std::printf("the photo did not come back\n");
    }));

    const XMPP::Jid jid(QStringLiteral("photographer@example.org"));
    // QFile::copy() does not overwrite, so an existing file must go first. The copy puts a card in
    // vcard-temp form where the store looks for its cache file.
    QFile::remove(store->cacheFileName(jid));
    QFile::copy(tempFile, store->cacheFileName(jid));
    report("vcard-temp cache file read through the store", measure([&] {
        // Without this, runs after the first could be answered from memory and not from the file.
        VCardFactoryTestAccess::forgetMemory();
        if (XMPP::preferredPhotoData(store->cachedVCard(jid).photo()).size() != photo.size())
            std::printf("the photo did not come back\n");
    }));

    // Converted once, outside the timing, so the next figure is for storing alone.
    const XMPP::VCard4 card = XMPP::VCard4::fromVCard(temp);
    report("vCard 4 card, 1 MiB photo, stored to its cache file",
        measure([&] { store->storeVCard(jid, card, VCardFactory::Silent); }));
    report("vCard 4 card, 1 MiB photo, read from its cache file", measure([&] {
        VCardFactoryTestAccess::forgetMemory();
        if (XMPP::preferredPhotoData(store->cachedVCard(jid).photo()).size() != photo.size())
            std::printf("the photo did not come back\n");
    }));
    // Lets go of the large card before the small ones are measured.
    VCardFactoryTestAccess::forgetMemory();

    constexpr int files = 1000;
    // The addresses are parsed beforehand, so that is not part of either figure.
    QList<XMPP::Jid> jids;
    for (int i = 0; i < files; ++i)
        jids.append(XMPP::Jid(QStringLiteral("contact%1@example.org").arg(i)));
    report("1,000 small cache files written", measure([&] {
        // A figure is for all 1,000 cards together: 250 ms would be 0.25 ms per card.
        for (int i = 0; i < files; ++i) {
            XMPP::VCard4 small;
            small.setFullName({ { {}, QStringLiteral("Contact %1").arg(i) } });
            small.addNickName({ QStringLiteral("c%1").arg(i) });
            small.setEmails({ { {}, QStringLiteral("contact%1@example.org").arg(i) } });
            store->storeVCard(jids.at(i), small, VCardFactory::Silent);
        }
    }));
    report("1,000 small cache files read back", measure([&] {
        VCardFactoryTestAccess::forgetMemory();
        int found = 0;
        // A card that is missing comes back null and is not counted.
        for (const XMPP::Jid &contact : std::as_const(jids))
            found += store->cachedVCard(contact).isNull() ? 0 : 1;
        if (found != files)
            std::printf("only %d of the cards came back\n", found);
    }));
    return 0;
}
