#include "clientaccount.h"
#include "testregistry.h"

#include "bobfilecache.h"
#include "bobmanager.h"
#include "filecache.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "prosodyserver.h"
#include "reference.h"
#include "testdatadir.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using KivoraTest::ProsodyServer;

namespace {

QByteArray fetch(QNetworkAccessManager &http, const QString &url)
{
    std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(QUrl(url))));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !done.wait(20000))
        return QByteArray();
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

} // namespace

// Publishing shared files on the private prosody's http_file_share.
class SharedFileServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    ProsodyServer server { { "alice" } };
    QNetworkAccessManager http;

private slots:
    void initTestCase()
    {
        testDataDir();
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void init() { QDir(testDataDir() + QStringLiteral("/shares")).removeRecursively(); }

    void publishedPictureOffersUploadThenJingle()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        account.client.setNetworkAccessManager(&http);
        QTemporaryDir bobDir;
        BoBFileCache bob(bobDir.path());
        account.client.bobManager()->setCache(&bob);

        QImage image(QSize(300, 120), QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        FileSharingManager manager;
        auto *item = new FileSharingItem(image, &account.client, &manager);
        QFile temporary(item->fileName());
        QVERIFY(temporary.open(QIODevice::ReadOnly));
        const QByteArray png = temporary.readAll();
        temporary.close();
        QVERIFY(!png.isEmpty());

        QSignalSpy finished(item, &FileSharingItem::publishFinished);
        QSignalSpy logChanged(item, &FileSharingItem::logChanged);
        item->publish();
        QVERIFY(finished.count() == 1 || finished.wait(30000));
        QCOMPARE(finished.count(), 1);
        QVERIFY2(item->log().contains(QStringLiteral("Published on HttpUpload service")),
            qPrintable(item->log().join(QLatin1Char('\n'))));
        QCOMPARE(logChanged.count(), 1);
        QCOMPARE(item->uris().size(), 1);
        const QString getUrl = item->uris().first();
        QVERIFY(getUrl.startsWith(QStringLiteral("http://")));
        QCOMPARE(item->storage(), FileSharingItem::CachedFile);

        // What the service hands out is what we shared, byte for byte.
        QCOMPARE(QCryptographicHash::hash(fetch(http, getUrl), QCryptographicHash::Sha256),
            QCryptographicHash::hash(png, QCryptographicHash::Sha256));

        FileCacheItem *entry = manager.cacheItem(item->sums().first());
        QVERIFY(entry);
        QCOMPARE(entry->metadata().value(QStringLiteral("uris")).toStringList(), QStringList { getUrl });
        QCOMPARE(entry->maxAge(), quint32(FileSharingItem::TemporaryMaxAge));

        const QString own = account.fullJid().full();
        const XMPP::Reference reference = item->toReference(own);
        QCOMPARE(reference.uri(), getUrl);
        QCOMPARE(
            reference.mediaSharing().sources, QStringList({ getUrl, QStringLiteral("xmpp:%1?jingle-ft").arg(own) }));
        const XMPP::Thumbnail thumbnail = reference.mediaSharing().file.thumbnail();
        QVERIFY(thumbnail.uri.toString().startsWith(QLatin1String("cid:")));
        QCOMPARE(thumbnail.mimeType, QStringLiteral("image/png"));
        QCOMPARE(thumbnail.width, 64u);
        QCOMPARE(thumbnail.height, 64u);
        // The thumbnail is in the bits-of-binary file cache, for peers that ask for it.
        const XMPP::BoBData stored = bob.get(XMPP::BoBData::hashFromCid(thumbnail.uri.path()));
        QCOMPARE(QImage::fromData(stored.data()).size(), QSize(64, 64));
        QCOMPARE(stored.maxAge(), unsigned(FileSharingItem::LongMaxAge));

        // A second publish of the same picture finds it in the cache without an upload.
        FileSharingItem again(image, &account.client, &manager);
        QCOMPARE(again.storage(), FileSharingItem::CachedFile);
        QCOMPARE(again.uris(), QStringList { getUrl });
        delete item;
    }
};

KIVORA_TEST(SharedFileServerTest)
#include "tst_sharedfile_server.moc"
