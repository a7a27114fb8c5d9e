#include "clientaccount.h"
#include "testregistry.h"

#include "bobfilecache.h"
#include "bobmanager.h"
#include "filecache.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "jt_bitsofbinary.h"
#include "prosodyserver.h"
#include "reference.h"
#include "scriptedpeer.h"
#include "testdatadir.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QJsonObject>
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

// A slixmpp peer with its bits-of-binary plug-in: it serves items it registers and
// fetches those of others.
const char bobPeerScript[] = R"(
import base64
xmpp.register_plugin('xep_0231')

@peer.command("set_bob")
async def set_bob(args):
    return await xmpp['xep_0231'].set_bob(base64.b64decode(args['data']), args['type'],
                                         cid=args.get('cid'), max_age=args.get('max_age'))

@peer.command("get_bob")
async def get_bob(args):
    iq = await xmpp['xep_0231'].get_bob(jid=args['jid'], cid=args['cid'], cached=False)
    return {'data': base64.b64encode(iq['bob']['data']).decode(), 'type': iq['bob']['type']}
)";

// Asks the peer for a cid with the session's own request task; the item when it came
// and matched its cid.
XMPP::BoBData fetchBoB(XMPP::Client &client, const XMPP::Jid &peer, const QString &cid, bool *failed)
{
    auto *task = new XMPP::JT_BitsOfBinary(client.rootTask());
    task->get(peer, cid);
    QSignalSpy finished(task, &XMPP::Task::finished);
    task->go();
    if (!finished.count() && !finished.wait(20000)) {
        *failed = true;
        return XMPP::BoBData();
    }
    *failed = !task->success();
    const XMPP::BoBData data = task->success() ? task->data() : XMPP::BoBData();
    delete task;
    return data;
}

} // namespace

// Publishing shared files on the private prosody's http_file_share.
class SharedFileServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    ProsodyServer server { { "alice", "bob" } };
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

    void bitsOfBinaryComeFromAndGoToASlixmppPeer()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        QTemporaryDir bobDir;
        auto cache = std::make_unique<BoBFileCache>(bobDir.path());
        account.client.bobManager()->setCache(cache.get());

        const ProsodyServer::Account bob = server.account(QStringLiteral("bob"));
        KivoraTest::ScriptedPeer peer(server);
        QVERIFY(peer.start(bob.jid() + QStringLiteral("/peer"), bob.password, QString::fromUtf8(bobPeerScript)));
        const XMPP::Jid peerJid(peer.jid());

        // The peer's item is fetched, checked against its cid and kept across a restart.
        QImage image(QSize(40, 30), QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const std::optional<QJsonValue> cid = peer.call(QStringLiteral("set_bob"),
            { { QStringLiteral("data"), QString::fromLatin1(png.toBase64()) },
                { QStringLiteral("type"), QStringLiteral("image/png") }, { QStringLiteral("max_age"), 0 } });
        QVERIFY(cid && cid->isString());
        bool failed = false;
        const XMPP::BoBData fetched = fetchBoB(account.client, peerJid, cid->toString(), &failed);
        QVERIFY(!failed);
        QCOMPARE(fetched.data(), png);
        QCOMPARE(QImage::fromData(fetched.data()).size(), QSize(40, 30));
        cache.reset();
        account.client.bobManager()->setCache(nullptr);
        cache = std::make_unique<BoBFileCache>(bobDir.path());
        account.client.bobManager()->setCache(cache.get());
        const XMPP::BoBData restored = cache->get(XMPP::BoBData::hashFromCid(cid->toString()));
        QCOMPARE(restored.data(), png);
        QCOMPARE(restored.type(), QStringLiteral("image/png"));

        // An item whose bytes are not what its cid names is refused and not stored.
        const QString forgedCid
            = QStringLiteral("sha1+%1@bob.xmpp.org")
                  .arg(QString::fromLatin1(QCryptographicHash::hash("the real one", QCryptographicHash::Sha1).toHex()));
        QVERIFY(peer.call(QStringLiteral("set_bob"),
            { { QStringLiteral("data"), QString::fromLatin1(QByteArray("a substitute").toBase64()) },
                { QStringLiteral("type"), QStringLiteral("text/plain") }, { QStringLiteral("cid"), forgedCid } }));
        fetchBoB(account.client, peerJid, forgedCid, &failed);
        QVERIFY(failed);
        QVERIFY(!cache->get(XMPP::BoBData::hashFromCid(forgedCid)).hash().isValid());

        // Our own item goes to the peer it was offered to.
        const XMPP::BoBData own
            = account.client.bobManager()->append("kivora's own picture", QStringLiteral("image/png"));
        account.client.bobManager()->offer(own.cid(), peerJid);
        const std::optional<QJsonValue> answer = peer.call(QStringLiteral("get_bob"),
            { { QStringLiteral("jid"), account.fullJid().full() }, { QStringLiteral("cid"), own.cid() } }, 20000);
        QVERIFY(answer && answer->isObject());
        QCOMPARE(QByteArray::fromBase64(answer->toObject().value(QStringLiteral("data")).toString().toLatin1()),
            QByteArray("kivora's own picture"));
        QCOMPARE(answer->toObject().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        account.client.bobManager()->setCache(nullptr);
    }
};

KIVORA_TEST(SharedFileServerTest)
#include "tst_sharedfile_server.moc"
