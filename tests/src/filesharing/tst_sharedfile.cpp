/*
 * Follows shared files through FileSharingItem and FileSharingManager, from a received or local
 * file to a cache entry and back to a reference. Received references are written as XML text and
 * parsed, so the items get what a real message would give them. Publishing is watched through
 * signal spies and then checked in three places: the item, the manager's cache entry and the file
 * on disk. Items made from bytes have their hash at once, while items made from a path compute it
 * on a worker, so those tests wait for a signal. What is on disk outlives items, which is why
 * init() clears the shares before each test.
 */
#include "testregistry.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "filecache.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "reference.h"
#include "testdatadir.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// The 40 characters are the length of a SHA-1 digest in hex, so this has the form of a valid
// content id although no data stands behind it.
const QString bobCid = QStringLiteral("cid:sha1+%1@bob.xmpp.org").arg(QString(40, QLatin1Char('a')));

// The digest is a real one of the given data, in Base64 as the element carries it. The tests put
// it in front of the other file elements to give the file one usable hash.
QString sha256Xml(const QByteArray &data)
{
    return QStringLiteral("<hash xmlns='urn:xmpp:hashes:2' algo='sha-256'>%1</hash>")
        .arg(QString::fromLatin1(XMPP::Hash(XMPP::Hash::Sha256, data).data().toBase64()));
}

// Reads a received reference the way a message carries it.
XMPP::Reference parseReference(const QString &fileXml, const QStringList &sources)
{
    // Each source becomes a nested reference, and the first one is also the uri of the outer
    // reference. Escaping keeps an & or < in a source from breaking the XML, while fileXml is
    // markup already and goes in as it is.
    QString sourcesXml;
    for (const QString &source : sources)
        sourcesXml += QStringLiteral("<reference xmlns='urn:xmpp:reference:0' type='data' uri='%1'/>")
                          .arg(source.toHtmlEscaped());
    // The arg() with three arguments replaces all markers in one pass, so a percent sequence
    // inside a source or the file XML is not taken for a marker. value(0) gives an empty string
    // for an empty list, where first() would not be allowed.
    const QString xml = QStringLiteral("<reference xmlns='urn:xmpp:reference:0' type='data' uri='%1'>"
                                       "<media-sharing xmlns='urn:xmpp:sims:1'>"
                                       "<file xmlns='urn:xmpp:jingle:apps:file-transfer:5'>%2</file>"
                                       "<sources>%3</sources></media-sharing></reference>")
                            .arg(sources.value(0).toHtmlEscaped(), fileXml, sourcesXml);
    QDomDocument doc;
    // The second argument turns on namespace processing, without which the parsed elements would
    // carry no namespace to be recognised by. The result of parsing is not looked at here, so
    // callers test isValid() on the reference.
    doc.setContent(xml, true);
    XMPP::Reference reference;
    reference.fromXml(doc.documentElement());
    return reference;
}

// What the receiving side reads of a reference we wrote.
XMPP::Reference roundTrip(const XMPP::Reference &reference)
{
    // The document goes through text and is parsed again instead of being handed over as a DOM
    // tree. Whatever is lost or changed in writing then shows up in the result.
    QDomDocument doc;
    doc.appendChild(reference.toXml(&doc));
    QDomDocument received;
    received.setContent(doc.toString(), true);
    XMPP::Reference parsed;
    parsed.fromXml(received.documentElement());
    return parsed;
}

// The picture has a single colour. Tests use different sizes and colours so that their pictures,
// and with them their hashes, differ.
QByteArray pngOf(const QSize &size, Qt::GlobalColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A short write counts as a failure. The QFile is closed when the function returns, which flushes
// it, so the path can be read right away.
bool writeSharedFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The sender of the received references. ownJid below is our own address, which toReference()
// turns into the source "xmpp:...?jingle-ft".
const XMPP::Jid alice(QStringLiteral("alice@example.org/desk"));
const QString ownJid = QStringLiteral("kivora@example.org/laptop");

} // namespace

// The shared-file record: what it keeps of received references, what it writes into
// its own, and how publishing moves it into the shares.
class SharedFileRecordTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test and before every row of a table.
    void init()
    {
        files = std::make_unique<QTemporaryDir>(testDataDir() + QStringLiteral("/files-XXXXXX"));
        QVERIFY(files->isValid());
        // Items look up their hash in the cache when they are made. A share left behind by another
        // test could turn an item that should start as a temporary file into a cached one.
        QDir(testDataDir() + QStringLiteral("/shares")).removeRecursively();
    }

    // Destroying the QTemporaryDir deletes the directory with everything in it.
    void cleanup() { files.reset(); }

    void keepsOnlyUsablePartsOfReceivedReferences_data()
    {
        QTest::addColumn<QString>("fileXml");
        QTest::addColumn<QStringList>("sources");
        // The number of hashes expected to be left, not their values. In the size column -1 means
        // that the item has no size.
        QTest::addColumn<int>("sums");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QStringList>("uris");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mimeType");

        const QString https = QStringLiteral("https://upload.example.org/f/picture.png");
        const QString jingle = QStringLiteral("xmpp:alice@example.org/desk?jingle-ft");
        const QString hash = sha256Xml("picture");
        // The item keeps the sources in the order received. Sorting happens only when a reference
        // is written, see sourcesRunFromBestToWorst().
        QTest::newRow("all kinds of source")
            << hash + QStringLiteral("<name>picture.png</name><size>1000</size><media-type>image/png</media-type>")
            << QStringList { https, jingle, QStringLiteral("ftp://files.example.org/picture.png"), bobCid } << 1
            << 1000ll << QStringList { https, jingle, QStringLiteral("ftp://files.example.org/picture.png"), bobCid }
            << QStringLiteral("picture.png") << QStringLiteral("image/png");
        // Four Base64 characters make 3 bytes, but a SHA-1 digest has 20. The hash is dropped and
        // only the SHA-256 one counts.
        QTest::newRow("digest of the wrong length")
            << hash + QStringLiteral("<hash xmlns='urn:xmpp:hashes:2' algo='sha-1'>AAAA</hash><name>a</name>")
            << QStringList { https } << 1 << -1ll << QStringList { https } << QStringLiteral("a") << QString();
        // hash-used only names an algorithm, so it must not add an empty hash to the list.
        QTest::newRow("hash announced without a value")
            << hash + QStringLiteral("<hash-used xmlns='urn:xmpp:hashes:2' algo='sha-1'/><name>a</name>")
            << QStringList { https } << 1 << -1ll << QStringList { https } << QStringLiteral("a") << QString();
        // The number is 2^64 - 1, which fits the unsigned size of the file element but not the
        // signed one of the item. The size is then treated as not given.
        QTest::newRow("size past 64 signed bits")
            << hash + QStringLiteral("<name>a</name><size>18446744073709551615</size>") << QStringList { https } << 1
            << -1ll << QStringList { https } << QStringLiteral("a") << QString();
        // Ten sources go in and only the last comes out. The xmpp ones each lack a single thing:
        // the jingle-ft query, the user before the @, or the resource after the slash. Others have
        // a scheme that merely begins like a known one, no host, or a content id without a hash.
        QTest::newRow("sources that do not parse")
            << hash + QStringLiteral("<name>a</name>")
            << QStringList { QStringLiteral("javascript:alert(1)"), QStringLiteral("http:///picture.png"),
                   QStringLiteral("httpx://example.org/a"), QStringLiteral("xmpp:alice@example.org/desk?other"),
                   QStringLiteral("xmpp:example.org?jingle-ft"), QStringLiteral("xmpp:alice@example.org?jingle-ft"),
                   QStringLiteral("ftpx://example.org/a"), QStringLiteral("cid:nothing@bob.xmpp.org"),
                   QStringLiteral("gopher://example.org/a"), https }
            << 1 << -1ll << QStringList { https } << QStringLiteral("a") << QString();
        // Only the part after the last slash is kept, so a sender cannot choose a folder through
        // the name.
        QTest::newRow("name with folders")
            << hash + QStringLiteral("<name>../../home/user/.profile</name>") << QStringList { https } << 1 << -1ll
            << QStringList { https } << QStringLiteral(".profile") << QString();
        // Shown anywhere, the override would make it read "invoiceexe.pdf".
        QTest::newRow("name with direction controls")
            << hash + QStringLiteral("<name>\u2067invoice\u202efdp.exe\u2069</name>") << QStringList { https } << 1
            << -1ll << QStringList { https } << QStringLiteral("invoicefdp.exe") << QString();
    }

    void keepsOnlyUsablePartsOfReceivedReferences()
    {
        QFETCH(QString, fileXml);
        QFETCH(QStringList, sources);
        QFETCH(int, sums);
        QFETCH(qint64, size);
        QFETCH(QStringList, uris);
        QFETCH(QString, name);
        QFETCH(QString, mimeType);

        const XMPP::Reference reference = parseReference(fileXml, sources);
        QVERIFY(reference.isValid());
        // Locals are destroyed in reverse order, so the manager declared first outlives the item
        // that was given its address.
        FileSharingManager manager;
        FileSharingItem item(reference.mediaSharing(), alice, nullptr, &manager);
        QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
        // An item made from a reference gets no parent, so whoever creates it has to delete it.
        // The item made from an image in unpublishedTemporaryFileIsRemoved() belongs to the
        // manager instead.
        QCOMPARE(item.parent(), nullptr);
        QCOMPARE(item.sums().size(), sums);
        for (const XMPP::Hash &hash : item.sums())
            QVERIFY(FileSharingItem::isUsableHash(hash));
        QCOMPARE(item.size().value_or(-1), size);
        QCOMPARE(item.uris(), uris);
        QCOMPARE(item.fileName(), name);
        QCOMPARE(item.mimeType(), mimeType);
        QCOMPARE(item.jids(), QList<XMPP::Jid>() << alice);
    }

    void keepsBitsOfBinaryThumbnailsAndAmplitudes()
    {
        // The type is given as mime-type here and as media-type in the second thumbnail below.
        const QString thumb = QStringLiteral("<thumbnail xmlns='urn:xmpp:thumbs:1' uri='%1' mime-type='image/png' "
                                             "width='64' height='64'/>")
                                  .arg(bobCid);
        const XMPP::Reference reference = parseReference(sha256Xml("voice")
                + QStringLiteral("<name>note.ogg</name>%1<amplitudes xmlns='urn:audio:amplitudes'>AQID</amplitudes>")
                      .arg(thumb),
            { QStringLiteral("https://upload.example.org/note.ogg") });
        FileSharingManager manager;
        FileSharingItem item(reference.mediaSharing(), alice, nullptr, &manager);
        QCOMPARE(item.metaData().value(QStringLiteral("thumb-uri")).toString(), bobCid);
        QCOMPARE(item.metaData().value(QStringLiteral("thumb-mt")).toString(), QStringLiteral("image/png"));
        // The metadata holds the decoded bytes and not the Base64 text of the element.
        QCOMPARE(item.metaData().value(QStringLiteral("amplitudes")).toByteArray(), QByteArray("\x01\x02\x03"));

        const XMPP::Reference webThumb = parseReference(sha256Xml("voice")
                + QStringLiteral("<name>n</name><thumbnail xmlns='urn:xmpp:thumbs:1' "
                                 "uri='https://tracker.example.org/t.png' media-type='image/png'/>"),
            { QStringLiteral("https://upload.example.org/note.ogg") });
        FileSharingItem tracked(webThumb.mediaSharing(), alice, nullptr, &manager);
        // A thumbnail on a web server leaves no thumb-uri behind, even though an https source for
        // the file itself is accepted.
        QVERIFY(!tracked.metaData().contains(QStringLiteral("thumb-uri")));
    }

    void sourcesRunFromBestToWorst()
    {
        const QString ftp = QStringLiteral("ftp://files.example.org/a.bin");
        const QString https = QStringLiteral("https://upload.example.org/a.bin");
        // The sources are out of order on purpose, and the gopher one is dropped on receipt.
        const XMPP::Reference received = parseReference(sha256Xml("a") + QStringLiteral("<name>a.bin</name>"),
            { ftp, bobCid, https, QStringLiteral("gopher://example.org/a") });
        FileSharingManager manager;
        FileSharingItem item(received.mediaSharing(), alice, nullptr, &manager);

        const XMPP::Reference reference = roundTrip(item.toReference(ownJid));
        QVERIFY(reference.isValid());
        // Our own jingle source has been added behind the http one, although the received
        // reference did not list it. The full order is http, jingle, ftp, cid.
        QCOMPARE(reference.mediaSharing().sources,
            QStringList({ https, QStringLiteral("xmpp:%1?jingle-ft").arg(ownJid), ftp, bobCid }));
        // The uri of the outer reference is the best source, the same as the first in the list.
        QCOMPARE(reference.uri(), https);
        QCOMPARE(reference.type(), XMPP::Reference::Data);
        QCOMPARE(reference.mediaSharing().file.name(), QStringLiteral("a.bin"));
        QCOMPARE(reference.mediaSharing().file.hashes(), item.sums());

        const QStringList twoWebSources { QStringLiteral("http://a.example.org/"),
            QStringLiteral("http://b.example.org/") };
        // Two sources of the same rank come out swapped: a, b becomes b, a. Code that needs the
        // first one given must therefore not read it from the sorted list.
        QCOMPARE(FileSharingItem::sortSourcesByPriority(twoWebSources),
            QStringList({ QStringLiteral("http://b.example.org/"), QStringLiteral("http://a.example.org/") }));
    }

    void remoteUrlIsTheBestWebSource_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("remote");

        const QString jingle = QStringLiteral("xmpp:alice@example.org/desk?jingle-ft");
        const QString ftp = QStringLiteral("ftp://files.example.org/a");
        const QString http = QStringLiteral("http://upload.example.org/a");
        // Neither kind can be fetched by URL, so the result is an empty QUrl, which is also what
        // an empty string in the column gives.
        QTest::newRow("jingle and cid") << QStringList { jingle, bobCid } << QString();
        QTest::newRow("ftp without http") << QStringList { bobCid, ftp } << ftp;
        // The best source decides. Jingle ranks above ftp, so no URL is offered even though the
        // ftp one exists.
        QTest::newRow("jingle above ftp") << QStringList { jingle, ftp } << QString();
        QTest::newRow("http before ftp") << QStringList { ftp, http } << http;
        // http and https rank the same, so the first one given wins and https gets no preference.
        QTest::newRow("first of two http")
            << QStringList { http, QStringLiteral("https://mirror.example.org/a") } << http;
    }

    void remoteUrlIsTheBestWebSource()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, remote);
        const XMPP::Reference reference = parseReference(sha256Xml("a") + QStringLiteral("<name>a</name>"), sources);
        FileSharingManager manager;
        FileSharingItem item(reference.mediaSharing(), alice, nullptr, &manager);
        QCOMPARE(item.remoteUrl(), QUrl(remote));
    }

    void displayNameWithoutFileName()
    {
        // With no name in the reference, the display name is built from the hash and the media
        // type: "kiv-", the digest in hex, and the suffix for image/png. The reference carries the
        // same digest in Base64, so the item has to convert it.
        const QByteArray data("unnamed picture");
        const QString fileXml = QStringLiteral("<hash xmlns='urn:xmpp:hashes:2' algo='sha-1'>%1</hash>"
                                               "<media-type>image/png</media-type>")
                                    .arg(QString::fromLatin1(XMPP::Hash(XMPP::Hash::Sha1, data).data().toBase64()));
        const XMPP::Reference reference = parseReference(fileXml, { QStringLiteral("https://upload.example.org/x") });
        FileSharingManager manager;
        FileSharingItem item(reference.mediaSharing(), alice, nullptr, &manager);
        QCOMPARE(item.displayName(),
            QStringLiteral("kiv-%1.png").arg(QString::fromLatin1(XMPP::Hash(XMPP::Hash::Sha1, data).data().toHex())));
    }

    void publishedPictureComesBackFromTheCache()
    {
        const QByteArray png = pngOf(QSize(320, 200), Qt::darkCyan);
        // This session never connects. It is needed for its bobManager(), where the thumbnail is
        // stored, and it is declared first so that it outlives the items using it.
        XMPP::Client client;
        FileSharingManager manager;
        // Without a client there is no upload service, which only costs the http source.
        auto *published = new FileSharingItem(QStringLiteral("image/png"), png, {}, nullptr, &manager);
        // The bytes are not in the cache yet, so they are written to a temporary file whose suffix
        // follows from the media type.
        QCOMPARE(published->storage(), FileSharingItem::TemporaryFile);
        // Remembered now because publishing changes what fileName() returns.
        const QString temporary = published->fileName();
        QVERIFY(QFileInfo::exists(temporary));
        QCOMPARE(QFileInfo(temporary).suffix(), QStringLiteral("png"));

        // The spy has to exist before publish() is called. The hash of bytes is known at once and
        // there is nothing to upload, so the signal comes before the call returns and no wait is
        // needed.
        QSignalSpy finished(published, &FileSharingItem::publishFinished);
        published->publish();
        QCOMPARE(finished.count(), 1);
        // HttpPublished here says that the upload step is settled, not that an http source exists:
        // uris() is still empty.
        QCOMPARE(published->publishFlags(),
            FileSharingItem::HttpPublished | FileSharingItem::XmppPublished | FileSharingItem::PublishDone);
        QVERIFY(published->uploadError().isEmpty());
        QVERIFY(published->uris().isEmpty());
        // Publishing moves the data into the shares. The temporary path is gone and fileName() now
        // points into the shares directory.
        QCOMPARE(published->storage(), FileSharingItem::CachedFile);
        QVERIFY(!QFileInfo::exists(temporary));
        QVERIFY(published->fileName().startsWith(FileSharingManager::sharesDirectory() + QLatin1Char('/')));
        // With the first item gone, the next one can learn about the picture only from the
        // manager's cache.
        delete published;
        // The same picture shared again, now with a session, is the cached one.
        auto *item = new FileSharingItem(QStringLiteral("image/png"), png, {}, &client, &manager);
        QCOMPARE(item->storage(), FileSharingItem::CachedFile);
        FileCacheItem *entry = manager.cacheItem(item->sums().first());
        QVERIFY(entry);
        // Data that came as bytes is kept for TemporaryMaxAge, while a linked file gets
        // LongMaxAge, see publishedLocalFileIsLinked().
        QCOMPARE(entry->maxAge(), quint32(FileSharingItem::TemporaryMaxAge));
        QVERIFY(!entry->metadata().contains(QStringLiteral("uris")));
        QCOMPARE(entry->metadata().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));

        // Writing the reference also makes the thumbnail and stores it with the client, which is
        // why this item was given one.
        const XMPP::Reference reference = roundTrip(item->toReference(ownJid));
        QVERIFY(reference.isValid());
        const XMPP::Jingle::FileTransfer::File file = reference.mediaSharing().file;
        QCOMPARE(file.size().value_or(0), quint64(png.size()));
        QCOMPARE(file.mediaType(), QStringLiteral("image/png"));
        QCOMPARE(file.thumbnail().mimeType, QStringLiteral("image/png"));
        // The thumbnail is square whatever the shape of the picture. Fitting 320 by 200 into 64
        // with the ratio kept would give 64 by 40.
        QCOMPARE(file.thumbnail().width, 64u);
        QCOMPARE(file.thumbnail().height, 64u);
        const QString thumbUri = file.thumbnail().uri.toString();
        QVERIFY(thumbUri.startsWith(QLatin1String("cid:")));
        // bobData() is asked for the bare content id, so the four characters of "cid:" are cut
        // off.
        const XMPP::BoBData thumbnail = client.bobManager()->bobData(thumbUri.mid(4));
        QCOMPARE(thumbnail.maxAge(), unsigned(FileSharingItem::LongMaxAge));
        QCOMPARE(QImage::fromData(thumbnail.data()).size(), QSize(64, 64));

        // The cached file survives its item; a receiver of our reference finds it there.
        const QString cached = item->fileName();
        delete item;
        QVERIFY(QFileInfo::exists(cached));
        FileSharingItem received(reference.mediaSharing(), alice, nullptr, &manager);
        // The reference carries the hash of the picture, so the receiving item finds the cached
        // file and has nothing to download.
        QCOMPARE(received.storage(), FileSharingItem::CachedFile);
        QCOMPARE(received.fileName(), cached);
        QCOMPARE(received.uris(), QStringList { QStringLiteral("xmpp:%1?jingle-ft").arg(ownJid) });
        // The flags tell what the cache entry lists, and ours was stored without sources.
        QCOMPARE(received.publishFlags(), 0);
    }

    // A session that is not connected puts nothing on the server: that is a failure, not
    // a share through Jingle alone. Nothing is stored, and publishing again tries again.
    void uploadThatCannotStartIsNoPublishing()
    {
        const QByteArray png = pngOf(QSize(40, 30), Qt::darkYellow);
        XMPP::Client client;
        FileSharingManager manager;
        FileSharingItem item(QStringLiteral("image/png"), png, {}, &client, &manager);
        const QString temporary = item.fileName();
        QSignalSpy finished(&item, &FileSharingItem::publishFinished);
        // The second round shows that a failed attempt leaves nothing behind that would block the
        // next. publishFinished is emitted on failure too, once per call and before publish()
        // returns, so a listener has to look at uploadError().
        for (int attempt = 1; attempt <= 2; ++attempt) {
            item.publish();
            QCOMPARE(finished.count(), attempt);
            QCOMPARE(item.uploadError(), QStringLiteral("Not connected"));
            // Only these two flags are ruled out. The test says nothing about XmppPublished.
            QVERIFY(!(item.publishFlags() & (FileSharingItem::HttpPublished | FileSharingItem::PublishDone)));
            QCOMPARE(item.storage(), FileSharingItem::TemporaryFile);
            QVERIFY(QFileInfo::exists(temporary));
            // An entry here would make a later item with the same bytes start as a cached one.
            QVERIFY(!manager.cacheItem(item.sums().first()));
        }
        QCOMPARE(item.log().last(), QStringLiteral("Failed to publish on HttpUpload service: Not connected"));
    }

    void cachedEntryWithBothSourcesIsPublished()
    {
        const QByteArray data("already everywhere");
        const QString path = files->path() + QStringLiteral("/everywhere.txt");
        QVERIFY(writeSharedFile(path, data));
        const QStringList uris { QStringLiteral("https://upload.example.org/everywhere.txt"),
            QStringLiteral("xmpp:%1?jingle-ft").arg(ownJid) };
        FileSharingManager manager;
        // The entry has to be stored before the item is made, as the item looks for it by hash. It
        // uses SHA-1, the hash an item computes for a local file, and its link names the file
        // outside the shares.
        QVERIFY(manager.storeInShares({ XMPP::Hash(XMPP::Hash::Sha1, data) }, QByteArray(),
            { { QStringLiteral("type"), QStringLiteral("text/plain") }, { QStringLiteral("uris"), uris },
                { QStringLiteral("link"), path } },
            FileSharingItem::LongMaxAge));

        FileSharingItem item(path, nullptr, &manager);
        // The entry is found by the hash, which is computed on a worker.
        QSignalSpy hashed(&item, &FileSharingItem::hashed);
        // wait() runs the event loop and returns as soon as the signal arrives. The ten seconds
        // are only an upper limit for slow machines.
        QVERIFY(hashed.wait(10000));
        QCOMPARE(item.storage(), FileSharingItem::LinkedFile);
        QCOMPARE(item.uris(), uris);
        // An entry that lists both an http and a jingle source counts as published, without
        // publish() having been called on this item.
        QVERIFY(item.publishFlags() & FileSharingItem::PublishDone);
        QSignalSpy finished(&item, &FileSharingItem::publishFinished);
        item.publish();
        // With nothing left to do, publish() still emits publishFinished, and does so before it
        // returns. Callers can thus wait for the signal in every case.
        QCOMPARE(finished.count(), 1);
    }

    void publishedLocalFileIsLinked()
    {
        const QByteArray data("a report the user chose");
        const QString path = files->path() + QStringLiteral("/report.txt");
        QVERIFY(writeSharedFile(path, data));
        FileSharingManager manager;
        FileSharingItem item(path, nullptr, &manager);
        // Storage, size and type are known straight after construction. Only the hash takes time.
        QCOMPARE(item.storage(), FileSharingItem::LinkedFile);
        QCOMPARE(item.size().value_or(-1), qint64(data.size()));
        QCOMPARE(item.mimeType(), QStringLiteral("text/plain"));
        // Asked before the hash is known, publishing goes on once it is.
        QVERIFY(item.isHashing());
        QSignalSpy finished(&item, &FileSharingItem::publishFinished);
        item.publish();
        // Still nothing after the call: publish() has noted the request and returned, and the
        // signal follows once the worker is done.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(item.uploadError().isEmpty());
        // The hash is a single SHA-1, and the cache entry below is found under it.
        QCOMPARE(item.sums(), QList<XMPP::Hash> { XMPP::Hash(XMPP::Hash::Sha1, data) });

        FileCacheItem *entry = manager.cacheItem(XMPP::Hash(XMPP::Hash::Sha1, data));
        QVERIFY(entry);
        // The entry records the path of the file and not a copy, so the share depends on the file
        // staying where it is.
        QCOMPARE(entry->metadata().value(QStringLiteral("link")).toString(), path);
        QCOMPARE(entry->maxAge(), quint32(FileSharingItem::LongMaxAge));
        QVERIFY(!entry->metadata().contains(QStringLiteral("uris")));
        // Unlike a temporary file, a file chosen by the user is neither moved nor changed by
        // publishing.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
    }

    void downloadWithoutUsableSourceFails()
    {
        // The one source is accepted as valid, but without a client there is no session to fetch
        // it through.
        const XMPP::Reference reference = parseReference(sha256Xml("only by jingle") + QStringLiteral("<name>j</name>"),
            { QStringLiteral("xmpp:alice@example.org/desk?jingle-ft") });
        FileSharingManager manager;
        FileSharingItem item(reference.mediaSharing(), alice, nullptr, &manager);
        // download() returns a downloader as soon as there is a source to try. Whether the source
        // works shows only after open().
        FileShareDownloader *downloader = item.download();
        QVERIFY(downloader);
        QSignalSpy failed(downloader, &FileShareDownloader::failed);
        QSignalSpy done(&item, &FileSharingItem::downloadFinished);
        // open() succeeds even though the download is bound to fail. The error arrives through the
        // failed signal and lastError().
        QVERIFY(downloader->open(QIODevice::ReadOnly));
        // The signal may already have come during open(). wait() reacts only to new signals and
        // would then run into its time limit, so the count is tested first.
        QVERIFY(failed.count() == 1 || failed.wait(10000));
        // downloadFinished is emitted after a failure as well, so it does not mean that the file
        // is there. The storage checked below is still RemoteFile.
        QCOMPARE(done.count(), 1);
        QVERIFY(!downloader->lastError().isEmpty());
        QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
        // The downloader is deleted here, while the item it came from still exists.
        delete downloader;

        FileSharingItem nothing(QStringLiteral("text/plain"), QByteArray("no sources"), {}, nullptr, &manager);
        // With no sources at all there is no downloader, so callers have to test the result for
        // null.
        QVERIFY(!nothing.download());
    }

    void unreadableFileGivesUnusableItem()
    {
        FileSharingManager manager;
        // The constructor cannot report a failure. A missing file shows only in the empty hash
        // list and the absent size, which callers must check before using the item.
        FileSharingItem item(files->path() + QStringLiteral("/missing.txt"), nullptr, &manager);
        QVERIFY(item.sums().isEmpty());
        QVERIFY(!item.size());
    }

    void unpublishedTemporaryFileIsRemoved()
    {
        FileSharingManager manager;
        auto *item = new FileSharingItem(QImage::fromData(pngOf(QSize(8, 8), Qt::red)), nullptr, &manager);
        // The manager would delete an item still alive when it is destroyed itself. Deleting the
        // item earlier is fine, as that removes it from its parent.
        QCOMPARE(item->parent(), &manager);
        const QString temporary = item->fileName();
        QVERIFY(QFileInfo(temporary).fileName().startsWith(QLatin1String("kivshare-")));
        QVERIFY(QFileInfo::exists(temporary));
        // The item owns its temporary file until publishing moves it into the shares, so deleting
        // an unpublished item deletes the file too.
        delete item;
        QVERIFY(!QFileInfo::exists(temporary));
    }

private:
    // Holds a directory only between init() and cleanup(), so each test gets an empty one of its
    // own.
    std::unique_ptr<QTemporaryDir> files;
};

KIVORA_TEST(SharedFileRecordTest)
#include "tst_sharedfile.moc"
