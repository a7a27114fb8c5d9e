/*
 * Exercises file sharing end to end: picture publishing, downloads over HTTP and Jingle, the
 * partial-file stage, and bits-of-binary exchange. A typical test uploads random bytes to the
 * private prosody, or serves them from a small TCP server below, wraps them in a MediaSharing and
 * lets a FileSharingItem fetch them. It then checks the item's storage state, the manager's cache
 * entry and the folder of partial files. The server and the network access manager are shared by
 * the tests, while init() empties the shares folder before each one. The local servers run in the
 * same thread as the code under test, so each wait has to keep the event loop turning.
 */
#include "capsmanager.h"
#include "capsregistry.h"
#include "clientaccount.h"
#include "discoitem.h"
#include "filetransferapplication.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "jt_roster.h"
#include "liveroster.h"
#include "resourcelist.h"
#include "testregistry.h"
#include "testwait.h"
#include "webserver.h"

#include "bobfilecache.h"
#include "bobmanager.h"
#include "filecache.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "jt_bitsofbinary.h"
#include "prosodyserver.h"
#include "reference.h"
#include "scriptedpeer.h"
#include "testdatadir.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using KivoraTest::ProsodyServer;

namespace {

// Timeouts and network errors both give an empty array, so a caller has to compare the result with
// content it knows is not empty.
QByteArray fetch(QNetworkAccessManager &http, const QString &url)
{
    std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(QUrl(url))));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    // QSignalSpy::wait() sees only signals emitted while it runs. Without the isFinished() check,
    // a reply that had already ended would cost the whole 20 seconds and count as a failure.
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
    // The failed flag is written on each path out of here, so a caller can reuse one variable for
    // several fetches without resetting it.
    auto *task = new XMPP::JT_BitsOfBinary(client.rootTask());
    task->get(peer, cid);
    QSignalSpy finished(task, &XMPP::Task::finished);
    task->go();
    // The count covers a task that finishes inside go(), before wait() could notice it.
    if (!finished.count() && !finished.wait(20000)) {
        *failed = true;
        return XMPP::BoBData();
    }
    *failed = !task->success();
    // The item is copied out first because the task that holds it is deleted on the next line.
    const XMPP::BoBData data = task->success() ? task->data() : XMPP::BoBData();
    delete task;
    return data;
}

// Random content gives each file its own hash in practice, so a share made in one step is not
// mistaken for one already cached by another.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The buffer starts uninitialized and this loop fills all of it; bounded(256) yields 0 to 255,
    // so zero bytes and line breaks occur too and a transfer that treats the content as text would
    // show.
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A file that cannot be opened reads as empty, which fails the comparisons below because their
// expected data is never empty.
QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A reference as a contact's message brings it: our description of the file, with
// the sources given.
XMPP::MediaSharing sharedBy(const QByteArray &data, const QString &name, const QStringList &sources)
{
    // Size and hash come from the bytes passed in, not from what the sources really serve. Tests
    // use this to announce one content and serve another.
    XMPP::MediaSharing sharing;
    sharing.file.setName(name);
    sharing.file.setSize(quint64(data.size()));
    sharing.file.setMediaType(QStringLiteral("application/octet-stream"));
    sharing.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, data) });
    sharing.sources = sources;
    return sharing;
}

// A logged-in, present client that fetches and serves files through Jingle over in-band
// streams, as an account of ours does.
struct JingleAccount {
    // A constructor cannot return a result, so the outcome is left in ok and callers must check it
    // before using the account. It stays false when login fails, and turns false again when the
    // roster request fails or takes longer than 20 seconds.
    JingleAccount(const ProsodyServer &server, const QString &user, const QString &resource)
        : account(server, server.account(user).password)
    {
        // The transport and the file transfer application are registered before login, so both are
        // in place by the time the first presence goes out and a session can arrive.
        jingle = new XMPP::Jingle::Manager(&account.client);
        jingle->registerTransport(new XMPP::Jingle::IBB::Manager(jingle));
        jingle->registerApplication(new XMPP::Jingle::FileTransfer::Manager(jingle));
        ok = account.login(XMPP::Jid(user, server.domain(), resource));
        if (!ok)
            return;
        // Roster pushes and presences of contacts count only once the roster is in.
        QSignalSpy roster(&account.client, &XMPP::Client::rosterRequestFinished);
        // The spy is set up before the request so that the answer cannot slip past it. Its first
        // argument tells whether the roster was fetched.
        account.client.rosterRequest();
        ok = roster.wait(20000) && roster.at(0).at(0).toBool();
        account.client.setPresence(XMPP::Status(XMPP::Status::Online));
    }

    // What the other announces, so that sessions know its hash functions.
    void learnCapsOf(const JingleAccount &other)
    {
        // Builds the other client's disco result locally, files it in the process-wide registry
        // and ties its hash to the other's full JID, so no query crosses the network. This works
        // in one direction only: two parties that both need it call it once each.
        XMPP::DiscoItem item = other.account.client.makeDiscoResult(QStringLiteral("https://kivora.example.org"));
        const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
        XMPP::CapsRegistry::instance()->addEntry(spec, item);
        account.client.capsManager()->updateCaps(other.account.fullJid(), spec);
    }

    // Declared first because the Jingle manager is built on this account's client.
    ClientAccount account;
    XMPP::Jingle::Manager *jingle = nullptr;
    bool ok = false;
};

// Sends the headers of a long body, a little of it, then hangs up: a source that fails
// after its metadata.
class BreakingServer : public QTcpServer {
public:
    // With start at 1000 bytes and announced at 200000, the client gets valid headers and 1000
    // bytes, then the connection closes 199000 bytes short.
    explicit BreakingServer(const QByteArray &start, qint64 announced)
    {
        // The lambdas take start and announced by value because they run long after the
        // constructor's arguments are gone.
        connect(this, &QTcpServer::newConnection, this, [this, start, announced]() {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, start, announced]() {
                    // Nothing is sent until the blank line that ends the request headers has been
                    // read.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                        + QByteArray::number(announced) + "\r\n\r\n" + start);
                    // disconnectFromHost() first sends what is still queued, so the short body
                    // reaches the client before the close. An abort here could lose the headers as
                    // well, and the test would no longer cover a failure after the metadata.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // With no port given the system picks a free one, which url() reads back. Several of these
        // servers can therefore exist at once.
        listen(QHostAddress::LocalHost);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/kivora.png").arg(serverPort()); }
};

// Reads a reply of the "kiv" route as it comes, the way a media player does.
QByteArray readServed(QNetworkReply *reply, QNetworkReply::NetworkError *error)
{
    // Collects the body piece by piece on readyRead. The error is set on both ways out, and a
    // reply that never ends is reported as TimeoutError, which lets a caller tell a stalled reply
    // from one that failed by itself.
    QByteArray body;
    QObject::connect(reply, &QIODevice::readyRead, reply, [&]() { body += reply->readAll(); });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(30000)) {
        *error = QNetworkReply::TimeoutError;
        return body;
    }
    // Picks up whatever was still buffered when the reply finished.
    body += reply->readAll();
    *error = reply->error();
    return body;
}

// Answers every request with a redirect; no web server package we test against is set
// up to redirect.
class RedirectingServer : public QTcpServer {
public:
    // The target goes into the Location header exactly as passed, so the caller must hand over a
    // complete, encoded URL.
    explicit RedirectingServer(const QByteArray &location)
    {
        connect(this, &QTcpServer::newConnection, this, [this, location]() {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, location]() {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The empty body with its explicit length completes the answer, so the client
                    // fails or succeeds on the redirect target alone.
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + location
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/shared").arg(serverPort()); }
};

// Sends the headers and the first half of a file to every request, and the rest only
// when told: downloads that stay under way as long as the test needs.
class HeldServer : public QTcpServer {
public:
    // The body is cut at size / 2, rounded down. For 307207 bytes the first part is 153603 bytes
    // and finish() sends the other 153604, so the two always add up to the announced length.
    explicit HeldServer(const QByteArray &body)
        : body(body)
    {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The member is spelled this->body because the constructor's parameter of the
                    // same name hides it and is not captured by the lambda.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                        + QByteArray::number(this->body.size()) + "\r\nConnection: close\r\n\r\n"
                        + this->body.left(this->body.size() / 2));
                    // A request that comes after release() gets its second half straight away; an
                    // earlier one is parked with its connection open.
                    if (released)
                        finish(socket);
                    else
                        held.append(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }

    // The rest goes to the requests held and, from now on, to every request at once.
    void release()
    {
        // Set before the loop, so that from here on no request is parked in a list nobody will go
        // through again.
        released = true;
        for (const QPointer<QTcpSocket> &socket : std::as_const(held)) {
            // A client that dropped its download has had its socket deleted on disconnect, which
            // leaves a null pointer in the list.
            if (socket)
                finish(socket);
        }
        held.clear();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/kivora-held.bin").arg(serverPort()); }

private:
    // Closing after the rest has been queued ends the response in the way its Connection: close
    // header announced.
    void finish(QTcpSocket *socket)
    {
        socket->write(body.mid(body.size() / 2));
        socket->disconnectFromHost();
    }

    QByteArray body;
    // Guarded pointers, since a socket deletes itself on disconnect and may be gone before
    // release() is called.
    QList<QPointer<QTcpSocket>> held;
    bool released = false;
};

// The files in the shares' folder of partial downloads.
QStringList partialFiles()
{
    // Lists plain files only, so a directory standing at a partial path is not counted, and a
    // folder that does not exist gives an empty list.
    return QDir(FileSharingManager::sharesDirectory() + QStringLiteral("/partial")).entryList(QDir::Files);
}

} // namespace

// Publishing shared files on the private prosody's http_file_share.
class SharedFileServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // The three accounts are the ones the tests log in with. The QCA initializer above is declared
    // first, so it is set up before the server and torn down after it.
    ProsodyServer server { { "alice", "bob", "carol" } };
    QNetworkAccessManager http;

private slots:
    // Qt Test runs this once before the other tests. If the server does not start, the failed
    // check here keeps them from running against nothing.
    void initTestCase()
    {
        testDataDir();
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    // Qt Test calls this before each test function. Checks for an empty partial folder or for an
    // item that starts out as RemoteFile depend on nothing being left from the previous test.
    void init() { QDir(testDataDir() + QStringLiteral("/shares")).removeRecursively(); }

    // Follows one picture from construction to its reference: upload, cache entry, order of
    // sources, thumbnail, and reuse by a second item. The web URL must come before the Jingle one
    // in the sources.
    void publishedPictureOffersUploadThenJingle()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        account.client.setNetworkAccessManager(&http);
        QTemporaryDir bobDir;
        BoBFileCache bob(bobDir.path());
        account.client.bobManager()->setCache(&bob);

        // The picture is deliberately not square: 300 by 120 still has to give the 64 by 64
        // thumbnail checked below.
        QImage image(QSize(300, 120), QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        FileSharingManager manager;
        auto *item = new FileSharingItem(image, &account.client, &manager);
        // The bytes are read before publish(), so the later comparison is against what the item
        // wrote on construction and not against whatever file it names afterwards.
        QFile temporary(item->fileName());
        QVERIFY(temporary.open(QIODevice::ReadOnly));
        const QByteArray png = temporary.readAll();
        temporary.close();
        QVERIFY(!png.isEmpty());

        QSignalSpy finished(item, &FileSharingItem::publishFinished);
        QSignalSpy logChanged(item, &FileSharingItem::logChanged);
        item->publish();
        // Accepts a publish that finishes inside the call as well as one that finishes later. The
        // next check then makes sure it was reported exactly once.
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

        // The cache entry is looked up by the first checksum and lists the web URL alone. The
        // Jingle source is absent from it and appears only once toReference() is given a full JID.
        FileCacheItem *entry = manager.cacheItem(item->sums().first());
        QVERIFY(entry);
        QCOMPARE(entry->metadata().value(QStringLiteral("uris")).toStringList(), QStringList { getUrl });
        // A picture published from memory is kept for the temporary age, whereas a downloaded
        // share and the thumbnail get LongMaxAge.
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
        // The path of a cid: URI is the cid itself, from which the cache key is derived. Decoding
        // the stored bytes shows that they are a usable image of the size the reference announces.
        QCOMPARE(QImage::fromData(stored.data()).size(), QSize(64, 64));
        QCOMPARE(stored.maxAge(), unsigned(FileSharingItem::LongMaxAge));

        // A second publish of the same picture finds it in the cache without an upload.
        FileSharingItem again(image, &account.client, &manager);
        // publish() is not called and no event loop runs between construction and these checks, so
        // the constructor alone must have recognised the picture.
        QCOMPARE(again.storage(), FileSharingItem::CachedFile);
        QCOMPARE(again.uris(), QStringList { getUrl });
        delete item;
    }

    // Uploads the bytes as the contact's share would be, and gives the GET URL.
    QString upload(ClientAccount &account, const QByteArray &data, const QString &name)
    {
        // Not run as a test despite standing among the slots, because Qt Test takes only slots
        // that return nothing and have no parameters. The temporary folder lives until the return,
        // so the file exists for as long as the upload reads it.
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return QString();
        // Closing flushes the buffered bytes, without which the upload could read a shorter file.
        file.close();
        XMPP::HttpFileUpload *upload
            = account.client.httpFileUploadManager()->upload(path, name, QStringLiteral("application/octet-stream"));
        QSignalSpy finished(upload, &XMPP::HttpFileUpload::finished);
        if (!finished.wait(30000) || !upload->success())
            return QString();
        // The URL is copied out before the upload object that holds the slot is deleted. An empty
        // string tells the caller that some step failed.
        const QString url = upload->getHttpSlot().getUrl;
        delete upload;
        return url;
    }

    // A share not yet cached is fetched from its source while it is served, past one
    // chunk, and lands in the shares; a source that breaks off fails the reply.
    void liveDownloadIsServedWhileItComes()
    {
        // Runs three rounds with one manager: a reply object, the same through the local web
        // server, and a source that breaks off. Each round uses fresh bytes, because a file cached
        // by an earlier round would be answered without any download.
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        account.client.setNetworkAccessManager(&http);
        // That is 1573865 bytes: three full stretches of 512 KiB and a tail of 1001, so both the
        // step between chunks and an uneven end are covered.
        const QByteArray data = randomBytes(3 * 524288 + 1001);
        const QString getUrl = upload(account, data, QStringLiteral("kivora-clip.bin"));
        QVERIFY(!getUrl.isEmpty());

        FileSharingManager manager;
        // The upload service runs on a local address, which a manager without this setting
        // refuses, as the last part of failedSourcesFallBackAndPoisonIsNeverCached() shows.
        manager.setTrustedHosts({ QUrl(getUrl).host() });
        const XMPP::MediaSharing sharing = sharedBy(data, QStringLiteral("kivora-clip.bin"), { getUrl });
        auto *item = new FileSharingItem(sharing, account.fullJid(), &account.client, &manager);
        item->setParent(&manager);
        // Registration lets the manager find the item from the hash in the request. The id passed
        // below carries that hash; the URL of the request does not.
        manager.registerItem(item);
        const QString id = sharing.file.hashes().first().toString();

        QSignalSpy cached(item, &FileSharingItem::downloadFinished);
        std::unique_ptr<QNetworkReply> reply(
            manager.answerNetworkRequest(&account.client, id, QNetworkRequest(QUrl(QStringLiteral("http://kiv/x")))));
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        const QByteArray served = readServed(reply.get(), &error);
        QCOMPARE(error, QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(served.size(), data.size());
        QVERIFY(served == data);
        // The reply may end before or after the file is moved into the shares, so both orders are
        // accepted.
        QVERIFY(cached.count() || cached.wait(20000));
        QCOMPARE(item->storage(), FileSharingItem::CachedFile);
        QVERIFY(readAllOf(item->fileName()) == data);

        // The same on the web build's local web server, with its token, for another file.
        const QByteArray other = randomBytes(2 * 524288 + 333);
        const QString otherUrl = upload(account, other, QStringLiteral("kivora-clip-2.bin"));
        QVERIFY(!otherUrl.isEmpty());
        const XMPP::MediaSharing otherSharing = sharedBy(other, QStringLiteral("kivora-clip-2.bin"), { otherUrl });
        auto *otherItem = new FileSharingItem(otherSharing, account.fullJid(), &account.client, &manager);
        otherItem->setParent(&manager);
        manager.registerItem(otherItem);
        WebServer web(nullptr);
        QVERIFY(web.isListening());
        // The handler takes the last path segment as the id, which is the hash appended to the URL
        // below. It captures the manager and the account by reference; web is declared after both
        // and so is destroyed before them.
        web.route(QStringLiteral("/kiv/account"),
            [&](qhttp::server::QHttpRequest *request, qhttp::server::QHttpResponse *response) {
                manager.answerWebRequest(
                    &account.client, request->url().path().section(QLatin1Char('/'), -1), request, response);
                return true;
            });
        QUrl webUrl = web.serverUrl();
        webUrl.setPath(QStringLiteral("/kiv/account/a1/sharedfile/") + otherSharing.file.hashes().first().toString());
        QNetworkRequest webRequest(webUrl);
        // The request carries the header name and token that the running web server itself
        // reports.
        webRequest.setRawHeader(WebServer::accessHeaderName(), web.accessToken());
        std::unique_ptr<QNetworkReply> fromWeb(http.get(webRequest));
        const QByteArray webBody = readServed(fromWeb.get(), &error);
        QCOMPARE(error, QNetworkReply::NoError);
        QCOMPARE(webBody.size(), other.size());
        QVERIFY(webBody == other);

        const QByteArray start = randomBytes(1000);
        BreakingServer breaking(start, 200000);
        manager.setTrustedHosts({ QStringLiteral("127.0.0.1") });
        // The description announces 200000 bytes, the same as the server's Content-Length, so
        // nothing looks wrong until the body stops after 1000.
        XMPP::MediaSharing broken = sharedBy(randomBytes(200000), QStringLiteral("kivora.png"), { breaking.url() });
        auto *brokenItem = new FileSharingItem(broken, account.fullJid(), &account.client, &manager);
        brokenItem->setParent(&manager);
        manager.registerItem(brokenItem);
        std::unique_ptr<QNetworkReply> short_(manager.answerNetworkRequest(&account.client,
            broken.file.hashes().first().toString(), QNetworkRequest(QUrl(QStringLiteral("http://kiv/y")))));
        readServed(short_.get(), &error);
        // Both checks are needed: the reply has to fail, and it has to do so by itself instead of
        // being given up on by readServed().
        QVERIFY(error != QNetworkReply::NoError);
        QVERIFY(error != QNetworkReply::TimeoutError);
        QVERIFY(!manager.cacheItem(broken.file.hashes().first()));
    }

    // With no web source, a second resource fetches the file from its publisher through
    // Jingle; the publisher serves it unasked only because it sent the file there, and
    // turns down a contact that never got it.
    void jingleServesOnlyPeersTheFileWasSentTo()
    {
        // Created before the file is stored for the publisher, and kept apart from publishShares,
        // so that the fetching side starts without knowing the file.
        FileSharingManager fetchShares;
        JingleAccount publisher(server, QStringLiteral("alice"), QStringLiteral("desk"));
        JingleAccount fetcher(server, QStringLiteral("bob"), QStringLiteral("laptop"));
        JingleAccount stranger(server, QStringLiteral("carol"), QStringLiteral("kivora"));
        QVERIFY(publisher.ok && fetcher.ok && stranger.ok);
        // Bob has Alice among his contacts and sees her online.
        const XMPP::Jid aliceBare(publisher.account.fullJid().bare());
        // The roster entry has to arrive before the subscription steps, since the later waits call
        // first() on the roster and need it not to be empty.
        auto *add = new XMPP::JT_Roster(fetcher.account.client.rootTask());
        add->set(aliceBare, QStringLiteral("Alice"), {});
        add->go(true);
        QVERIFY(KivoraTest::waitUntil([&] { return !fetcher.account.client.roster().isEmpty(); }, 20000));
        fetcher.account.client.sendSubscription(aliceBare, QStringLiteral("subscribe"));
        publisher.account.client.sendSubscription(
            XMPP::Jid(fetcher.account.fullJid().bare()), QStringLiteral("subscribed"));
        // Subscription type To means that Bob receives Alice's presence, without her receiving
        // his.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return fetcher.account.client.roster().first().subscription().type() == XMPP::Subscription::To; },
            20000));
        // Sent again now that the subscription exists; the wait ends once Alice's entry in Bob's
        // roster lists a resource.
        publisher.account.client.setPresence(XMPP::Status(XMPP::Status::Online));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !fetcher.account.client.roster().first().resourceList().isEmpty(); }, 20000));
        // After the presences, whose own capabilities would otherwise replace these.
        publisher.learnCapsOf(fetcher);
        // Each pair that opens a session learns both directions. Fetcher and stranger never talk
        // to each other, so they have no pair.
        publisher.learnCapsOf(stranger);
        fetcher.learnCapsOf(publisher);
        stranger.learnCapsOf(publisher);

        QTemporaryDir dir;
        const QByteArray data = randomBytes(300 * 1024 + 7);
        const QString path = dir.filePath(QStringLiteral("kivora-report.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        file.close();
        // The only source is the publisher's Jingle address, so the download cannot succeed by way
        // of the web.
        const XMPP::MediaSharing sharing = sharedBy(data, QStringLiteral("kivora-report.bin"),
            { QStringLiteral("xmpp:%1?jingle-ft").arg(publisher.account.fullJid().full()) });
        const QList<XMPP::Hash> hashes = sharing.file.hashes();

        FileSharingManager publishShares;
        // No bytes are handed over, only the path under "link". The content therefore has to come
        // from the file in dir, which must stay in place until the transfer is over.
        QVERIFY(publishShares.storeInShares(hashes, QByteArray(),
            { { QStringLiteral("link"), path },
                { QStringLiteral("type"), QStringLiteral("application/octet-stream") } },
            FileSharingItem::LongMaxAge));
        // This record is what the first session relies on. The stranger gets none, and its request
        // for the very same hash is turned down.
        publishShares.recordSharedWith(hashes, fetcher.account.fullJid());
        QList<bool> taken;
        // Returning false leaves the session open for the caller to end, hence the explicit
        // Decline. The list keeps the verdicts in order, so it also shows that each request
        // reached the handler exactly once.
        connect(publisher.jingle, &XMPP::Jingle::Manager::incomingSession, this, [&](XMPP::Jingle::Session *session) {
            const bool accepted = publishShares.acceptSharedFileSession(session);
            taken.append(accepted);
            if (!accepted)
                session->terminate(XMPP::Jingle::Reason::Decline, QStringLiteral("not shared with you"));
        });

        FileSharingItem item(sharing, publisher.account.fullJid(), &fetcher.account.client, &fetchShares);
        // Guards the point of the test: had the item found the file already cached, no Jingle
        // session would take place.
        QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
        QSignalSpy done(&item, &FileSharingItem::downloadFinished);
        item.startDownload();
        QVERIFY(done.wait(60000));
        QCOMPARE(taken, QList<bool> { true });
        QCOMPARE(item.storage(), FileSharingItem::CachedFile);
        QCOMPARE(QCryptographicHash::hash(readAllOf(item.fileName()), QCryptographicHash::Sha256),
            QCryptographicHash::hash(data, QCryptographicHash::Sha256));

        // Bob knows the hash but was never sent the file.
        XMPP::Jingle::Session *request = stranger.jingle->newSession(publisher.account.fullJid());
        // A guarded pointer, because the application may be deleted when its session ends. The
        // content is created with the responder as origin, which makes this a request for the
        // publisher's file and not an offer of one.
        QPointer<XMPP::Jingle::FileTransfer::Application> asked
            = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(
                request->newContent(XMPP::Jingle::FileTransfer::NS, XMPP::Jingle::Origin::Responder));
        QVERIFY(asked);
        asked->setFile(sharing.file);
        asked->setStreamingMode(true);
        // The file is described before the content joins the session, and initiate() comes last so
        // that the request goes out complete.
        request->addContent(asked);
        request->initiate();
        QVERIFY(
            KivoraTest::waitUntil([&] { return !asked || asked->state() == XMPP::Jingle::State::Finished; }, 30000));
        QCOMPARE(taken, (QList<bool> { true, false }));
        // The reason can be read only if the application still exists; the list of verdicts has
        // already shown the refusal either way.
        if (asked)
            QVERIFY(asked->lastReason().condition() != XMPP::Jingle::Reason::Success);
    }

    void downloadGoesThroughPartialIntoTheShares()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        account.client.setNetworkAccessManager(&http);
        // Past 512 KiB, where a reader that waits for the wrong signal would stall.
        const QByteArray data = randomBytes(700 * 1024 + 13);
        const QString getUrl = upload(account, data, QStringLiteral("kivora-video.bin"));
        QVERIFY(!getUrl.isEmpty());

        FileSharingManager manager;
        manager.setTrustedHosts({ QUrl(getUrl).host() });
        // The web URL is listed first and the Jingle source names the fetching account itself, so
        // the upload is what this download is expected to use.
        const XMPP::MediaSharing sharing = sharedBy(data, QStringLiteral("kivora-video.bin"),
            { getUrl, QStringLiteral("xmpp:%1?jingle-ft").arg(account.fullJid().full()) });
        FileSharingItem item(sharing, account.fullJid(), &account.client, &manager);
        QCOMPARE(item.storage(), FileSharingItem::RemoteFile);

        // The path follows from the hash alone, so it is known before the download begins.
        const QString partial = FileSharingManager::partialFilePath(sharing.file.hashes().first());
        bool partialSeen = false;
        FileShareDownloader *downloader = item.download();
        QVERIFY(downloader);
        // The partial file exists only while the download runs, so its presence is sampled at the
        // moment the metadata arrives; checking after the end would find nothing.
        connect(downloader, &FileShareDownloader::metaDataChanged, this,
            [&]() { partialSeen = QFileInfo::exists(partial); });
        // The bytes are thrown away. Reading them keeps the device drained, and the content is
        // checked later from the cached file.
        connect(downloader, &QIODevice::readyRead, downloader, [downloader]() { downloader->readAll(); });
        QSignalSpy done(&item, &FileSharingItem::downloadFinished);
        QSignalSpy cacheReady(downloader, &FileShareDownloader::cacheReady);
        // Spies and connections are in place before open(), which starts the transfer, so that no
        // early signal is missed.
        QVERIFY(downloader->open(QIODevice::ReadOnly));
        QVERIFY(done.wait(30000));
        QCOMPARE(cacheReady.count(), 1);
        QVERIFY(partialSeen);
        QVERIFY(!QFileInfo::exists(partial));
        QCOMPARE(item.storage(), FileSharingItem::CachedFile);
        QCOMPARE(QCryptographicHash::hash(readAllOf(item.fileName()), QCryptographicHash::Sha256),
            QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        FileCacheItem *entry = manager.cacheItem(sharing.file.hashes().first());
        QVERIFY(entry);
        QCOMPARE(entry->maxAge(), quint32(FileSharingItem::LongMaxAge));
        // The entry keeps the whole list of sources, the Jingle one included, so the file can
        // later be shared on with them.
        QCOMPARE(entry->metadata().value(QStringLiteral("uris")).toStringList(), item.uris());
        delete downloader;
    }

    // Alice at her desk, fetching over the test's network access manager.
    bool logInToFetch(ClientAccount &account)
    {
        // On false the client has no network access manager set, so callers stop there. It returns
        // a value and takes a parameter, and Qt Test therefore does not run it as a test.
        if (!account.login(XMPP::Jid(server.account(QStringLiteral("alice")).jid() + QStringLiteral("/desk"))))
            return false;
        account.client.setNetworkAccessManager(&http);
        return true;
    }

    // Two items of one shared file fetched at the same time: each download writes its own
    // partial file, and both end with the file in the shares.
    void twoDownloadsOfOneFileWriteAPartialFileEach()
    {
        ClientAccount account(server, server.account(QStringLiteral("alice")).password);
        QVERIFY(logInToFetch(account));
        const QByteArray data = randomBytes(300 * 1024 + 7);
        // Holding back the second half keeps both downloads open together. With a source that
        // answered at once, the first could be done before the second began and the clash would
        // never arise.
        HeldServer source(data);
        QVERIFY(source.isListening());

        FileSharingManager manager;
        manager.setTrustedHosts({ QStringLiteral("127.0.0.1") });
        const XMPP::MediaSharing sharing = sharedBy(data, QStringLiteral("kivora-twice.bin"), { source.url() });
        FileSharingItem first(sharing, account.fullJid(), &account.client, &manager);
        FileSharingItem second(sharing, account.fullJid(), &account.client, &manager);
        QSignalSpy firstDone(&first, &FileSharingItem::downloadFinished);
        QSignalSpy secondDone(&second, &FileSharingItem::downloadFinished);
        first.startDownload();
        second.startDownload();
        // With a shared partial file the count would stay at 1 and the wait would time out,
        // printing the names that were found.
        QVERIFY2(KivoraTest::waitUntil([] { return partialFiles().size() == 2; }, 20000),
            qPrintable(partialFiles().join(QLatin1Char(' '))));
        // One of the two uses the plain name derived from the hash, so the other must have been
        // given a different one.
        QVERIFY(partialFiles().contains(
            QFileInfo(FileSharingManager::partialFilePath(sharing.file.hashes().first())).fileName()));

        source.release();
        // The second download may finish while the first is being waited for, which is why each
        // count is checked before waiting.
        QVERIFY(firstDone.count() || firstDone.wait(30000));
        QVERIFY(secondDone.count() || secondDone.wait(30000));
        for (const FileSharingItem *item : { &first, &second }) {
            // An empty log means that neither download reported a problem, including the one that
            // reached the shares when the file was already there.
            QVERIFY2(item->log().isEmpty(), qPrintable(item->log().join(QLatin1Char('\n'))));
            QCOMPARE(item->storage(), FileSharingItem::CachedFile);
            QVERIFY(readAllOf(item->fileName()) == data);
        }
        QString cached;
        QVERIFY(manager.cacheItem(sharing.file.hashes().first(), false, &cached));
        QVERIFY(readAllOf(cached) == data);
        QCOMPARE(partialFiles(), QStringList());
    }

    // A download that breaks off or is dropped leaves no partial file behind, so nothing
    // half-written ever reaches the shares; what a crash left under the partial name is
    // written over by the next download of the file.
    void brokenDownloadsLeaveNoPartialFile()
    {
        ClientAccount account(server, server.account(QStringLiteral("alice")).password);
        QVERIFY(logInToFetch(account));
        FileSharingManager manager;
        manager.setTrustedHosts({ QStringLiteral("127.0.0.1") });

        // The source hangs up after some of the bytes.
        {
            // The source sends 1000 of the 200000 bytes it announced. The block ends the server
            // and the item before the next case starts.
            BreakingServer breaking(randomBytes(1000), 200000);
            const XMPP::MediaSharing broken
                = sharedBy(randomBytes(200000), QStringLiteral("kivora-cut.bin"), { breaking.url() });
            FileSharingItem item(broken, account.fullJid(), &account.client, &manager);
            QSignalSpy done(&item, &FileSharingItem::downloadFinished);
            item.startDownload();
            QVERIFY(done.wait(30000));
            QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
            QVERIFY(!item.log().isEmpty());
            QCOMPARE(partialFiles(), QStringList());
            QVERIFY(!manager.cacheItem(broken.file.hashes().first()));
        }

        // 204803 bytes, of which the held server sends the first 102401 and then waits, so the
        // download cannot complete before it is dropped.
        const QByteArray data = randomBytes(200 * 1024 + 3);
        HeldServer source(data);
        QVERIFY(source.isListening());
        const XMPP::MediaSharing sharing = sharedBy(data, QStringLiteral("kivora-dropped.bin"), { source.url() });
        const QString partial = FileSharingManager::partialFilePath(sharing.file.hashes().first());

        // The reader goes away halfway.
        {
            FileSharingItem item(sharing, account.fullJid(), &account.client, &manager);
            FileShareDownloader *downloader = item.download();
            QVERIFY(downloader);
            connect(downloader, &QIODevice::readyRead, downloader, [downloader]() { downloader->readAll(); });
            QVERIFY(downloader->open(QIODevice::ReadOnly));
            // Waiting for a size above zero makes sure that something has been written and that
            // the deletion below really interrupts a half-filled file.
            QVERIFY(KivoraTest::waitUntil([&] { return QFileInfo(partial).size() > 0; }, 20000));
            // No event loop runs between this and the check, so the destructor itself has to
            // remove the partial file.
            delete downloader;
            QCOMPARE(partialFiles(), QStringList());
            QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
            QVERIFY(!manager.cacheItem(sharing.file.hashes().first()));
        }

        // Bytes of another file where a crash left them: the download starts over under its name.
        {
            QFile leftover(partial);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
            // 5000 foreign bytes at the start of the file would spoil the hash if the next
            // download appended to them or resumed after them.
            QVERIFY(leftover.write(randomBytes(5000)) == 5000);
            leftover.close();
            // From now on the source sends both halves at once. The socket of the dropped download
            // is skipped or already closed.
            source.release();
            FileSharingItem item(sharing, account.fullJid(), &account.client, &manager);
            QSignalSpy done(&item, &FileSharingItem::downloadFinished);
            item.startDownload();
            QVERIFY(done.wait(30000));
            QVERIFY2(item.log().isEmpty(), qPrintable(item.log().join(QLatin1Char('\n'))));
            QCOMPARE(item.storage(), FileSharingItem::CachedFile);
            QVERIFY(readAllOf(item.fileName()) == data);
            QCOMPARE(partialFiles(), QStringList());
        }
    }

    void failedSourcesFallBackAndPoisonIsNeverCached()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        account.client.setNetworkAccessManager(&http);
        const QByteArray data = randomBytes(4096);
        const QString getUrl = upload(account, data, QStringLiteral("kivora-notes.bin"));
        QVERIFY(!getUrl.isEmpty());
        // The changed path keeps the host, so the request passes the host check and fails at the
        // web service itself.
        QUrl missing(getUrl);
        missing.setPath(missing.path() + QStringLiteral("-missing"));

        FileSharingManager manager;
        manager.setTrustedHosts({ QUrl(getUrl).host() });

        // The first web source answers 404 before any data; the second one serves.
        {
            // The dead URL is listed first, so a finished download proves that the item moved on
            // to the next source.
            FileSharingItem item(sharedBy(data, QStringLiteral("a.bin"), { missing.toString(), getUrl }),
                account.fullJid(), &account.client, &manager);
            QSignalSpy done(&item, &FileSharingItem::downloadFinished);
            item.startDownload();
            QVERIFY(done.wait(30000));
            QCOMPARE(item.storage(), FileSharingItem::CachedFile);
            QCOMPARE(readAllOf(item.fileName()), data);
        }

        // Bytes that are not what the reference announced are deleted and reported failed.
        const QByteArray announced = randomBytes(4096);
        {
            FileSharingItem item(
                sharedBy(announced, QStringLiteral("b.bin"), { getUrl }), account.fullJid(), &account.client, &manager);
            // What is served and what was announced are both 4096 bytes long, so the size cannot
            // give the swap away and only the hash can.
            FileShareDownloader *downloader = item.download();
            QSignalSpy failed(downloader, &FileShareDownloader::failed);
            QSignalSpy done(&item, &FileSharingItem::downloadFinished);
            connect(downloader, &QIODevice::readyRead, downloader, [downloader]() { downloader->readAll(); });
            QVERIFY(downloader->open(QIODevice::ReadOnly));
            QVERIFY(done.wait(30000));
            // The failure is reported once and its message names the hash, which rules out that
            // the download failed for some other reason.
            QCOMPARE(failed.count(), 1);
            QVERIFY(downloader->lastError().contains(QStringLiteral("hash")));
            QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
            QVERIFY(!manager.cacheItem(XMPP::Hash(XMPP::Hash::Sha256, announced)));
            QVERIFY(!QFileInfo::exists(FileSharingManager::partialFilePath(XMPP::Hash(XMPP::Hash::Sha256, announced))));
            delete downloader;
        }

        // A partial file that cannot be made fails the download instead of leaving its reader waiting.
        {
            // One extra byte gives this share a hash of its own. The original data was cached in
            // the first case and would be found without a download.
            const QByteArray blocked = data + "!";
            const QString partial = FileSharingManager::partialFilePath(XMPP::Hash(XMPP::Hash::Sha256, blocked));
            // A directory at the partial path keeps a file from being opened there.
            QVERIFY(QDir().mkpath(partial));
            FileSharingItem item(
                sharedBy(blocked, QStringLiteral("p.bin"), { getUrl }), account.fullJid(), &account.client, &manager);
            QSignalSpy done(&item, &FileSharingItem::downloadFinished);
            item.startDownload();
            QVERIFY(done.wait(30000));
            QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
            QVERIFY(!item.log().isEmpty());
            // rmdir() succeeds only on an empty directory that still exists, so this also shows
            // that the failed download left the obstacle untouched.
            QVERIFY(QDir().rmdir(partial));
        }

        // A local address that no upload service of ours stands at is never asked.
        {
            FileSharingManager untrusting;
            // The first case left this file in the shares. They are emptied before the fresh
            // manager is made, or the item would start as CachedFile and ask no source.
            QDir(FileSharingManager::sharesDirectory()).removeRecursively();
            FileSharingManager fresh;
            FileSharingItem item(
                sharedBy(data, QStringLiteral("c.bin"), { getUrl }), account.fullJid(), &account.client, &fresh);
            QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
            FileShareDownloader *downloader = item.download();
            QSignalSpy failed(downloader, &FileShareDownloader::failed);
            QVERIFY(downloader->open(QIODevice::ReadOnly));
            QVERIFY(failed.wait(20000));
            // No host was allowed on this manager, and the message has to give the local address
            // as the reason, not a failed connection.
            QVERIFY2(
                downloader->lastError().contains(QStringLiteral("local address")), qPrintable(downloader->lastError()));
            QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
            delete downloader;
        }
    }

    // Two redirects start at an allowed address. One leads to the upload service and is followed,
    // the other leads to a host name that is not on the list and has to be refused.
    void redirectsAreCheckedLikeTheFirstUrl()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        account.client.setNetworkAccessManager(&http);
        const QByteArray data = randomBytes(2000);
        const QString getUrl = upload(account, data, QStringLiteral("kivora-moved.bin"));
        QVERIFY(!getUrl.isEmpty());
        FileSharingManager manager;
        // This is the host in RedirectingServer::url(), so the first request passes in both cases
        // and the outcome depends on the redirect target.
        manager.setTrustedHosts({ QStringLiteral("127.0.0.1") });

        // To the trusted upload service: followed.
        {
            RedirectingServer moved(getUrl.toUtf8());
            QVERIFY(moved.isListening());
            FileSharingItem item(
                sharedBy(data, QStringLiteral("m.bin"), { moved.url() }), account.fullJid(), &account.client, &manager);
            QSignalSpy done(&item, &FileSharingItem::downloadFinished);
            item.startDownload();
            QVERIFY(done.wait(30000));
            QCOMPARE(item.storage(), FileSharingItem::CachedFile);
            QCOMPARE(readAllOf(item.fileName()), data);
        }

        // To another name of this machine, which no upload service of ours stands at.
        const QByteArray other = randomBytes(2000);
        // The port and path stay those of the real upload and only the host name differs. The
        // share announces other bytes, because the uploaded ones are cached by now and would need
        // no request.
        QUrl local(getUrl);
        local.setHost(QStringLiteral("localhost"));
        RedirectingServer moved(local.toString().toUtf8());
        FileSharingItem item(
            sharedBy(other, QStringLiteral("l.bin"), { moved.url() }), account.fullJid(), &account.client, &manager);
        FileShareDownloader *downloader = item.download();
        QSignalSpy failed(downloader, &FileShareDownloader::failed);
        QVERIFY(downloader->open(QIODevice::ReadOnly));
        QVERIFY(failed.wait(20000));
        QVERIFY2(downloader->lastError().contains(QStringLiteral("localhost")), qPrintable(downloader->lastError()));
        QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
        delete downloader;
    }

    // Asks for 100 bytes at offset 100 of a 1000-byte file and gets all 1000. The downloader has
    // to drop its range, pass everything on, and keep a complete partial file.
    void wholeAnswerToARangeIsKeptAsTheFile()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        account.client.setNetworkAccessManager(&http);
        const QByteArray data = randomBytes(1000);
        const QString getUrl = upload(account, data, QStringLiteral("kivora-range.bin"));
        QVERIFY(!getUrl.isEmpty());

        FileSharingManager manager;
        manager.setTrustedHosts({ QUrl(getUrl).host() });
        FileSharingItem item(
            sharedBy(data, QStringLiteral("r.bin"), { getUrl }), account.fullJid(), &account.client, &manager);
        // http_file_share serves ranges only to the end of the file, so this one comes whole.
        FileShareDownloader *downloader = item.download(FileShareDownloader::Range { 100, 100 });
        QByteArray received;
        connect(downloader, &QIODevice::readyRead, downloader, [&]() { received += downloader->readAll(); });
        QSignalSpy meta(downloader, &FileShareDownloader::metaDataChanged);
        QSignalSpy cacheReady(downloader, &FileShareDownloader::cacheReady);
        QVERIFY(downloader->open(QIODevice::ReadOnly));
        QVERIFY(meta.wait(20000));
        // The range is known to be void only once the response headers are in, so this is checked
        // after metaDataChanged and not right after open().
        QVERIFY(!downloader->range());
        QVERIFY(cacheReady.count() == 1 || cacheReady.wait(20000));
        QCOMPARE(received, data);
        // takeFile() hands the finished partial file to the caller, who decides what becomes of
        // it; here the test compares it and removes it.
        const QString partial = downloader->takeFile();
        QCOMPARE(partial, FileSharingManager::partialFilePath(XMPP::Hash(XMPP::Hash::Sha256, data)));
        QCOMPARE(readAllOf(partial), data);
        // Nothing was connected for a range: the item is still remote.
        QCOMPARE(item.storage(), FileSharingItem::RemoteFile);
        QFile::remove(partial);
        delete downloader;
    }

    // Covers three exchanges with a peer running another XMPP library: fetching its item and
    // finding it again in a new cache, refusing one that does not match its cid, and serving one
    // of our own.
    void bitsOfBinaryComeFromAndGoToASlixmppPeer()
    {
        const ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        ClientAccount account(server, alice.password);
        QVERIFY(account.login(XMPP::Jid(alice.jid() + QStringLiteral("/desk"))));
        QTemporaryDir bobDir;
        // Held by pointer so that it can be destroyed and rebuilt over the same folder in the
        // middle of the test.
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
        // No cid is passed, so the peer works it out from the bytes and returns it. The picture
        // travels as base64 because the command arguments are JSON.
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
        // A new cache object over the same folder stands in for a restart: whatever the old one
        // held only in memory is gone.
        cache = std::make_unique<BoBFileCache>(bobDir.path());
        account.client.bobManager()->setCache(cache.get());
        // Asks the cache directly, so the item cannot have come from the peer a second time.
        const XMPP::BoBData restored = cache->get(XMPP::BoBData::hashFromCid(cid->toString()));
        QCOMPARE(restored.data(), png);
        QCOMPARE(restored.type(), QStringLiteral("image/png"));

        // An item whose bytes are not what its cid names is refused and not stored.
        const QString forgedCid
            = QStringLiteral("sha1+%1@bob.xmpp.org")
                  .arg(QString::fromLatin1(QCryptographicHash::hash("the real one", QCryptographicHash::Sha1).toHex()));
        // The peer registers the bytes under the cid it is told to use. That cid carries the SHA-1
        // of "the real one" while the data is "a substitute", so the mismatch can only be noticed
        // on our side.
        QVERIFY(peer.call(QStringLiteral("set_bob"),
            { { QStringLiteral("data"), QString::fromLatin1(QByteArray("a substitute").toBase64()) },
                { QStringLiteral("type"), QStringLiteral("text/plain") }, { QStringLiteral("cid"), forgedCid } }));
        // The returned item is ignored; the flag tells that the bytes were refused.
        fetchBoB(account.client, peerJid, forgedCid, &failed);
        QVERIFY(failed);
        // A cache miss comes back as an item whose hash is not valid, so this shows that the
        // forged bytes were not stored.
        QVERIFY(!cache->get(XMPP::BoBData::hashFromCid(forgedCid)).hash().isValid());

        // Our own item goes to the peer it was offered to.
        const XMPP::BoBData own
            = account.client.bobManager()->append("kivora's own picture", QStringLiteral("image/png"));
        // The offer names the peer's full JID, the same address its request will come from.
        account.client.bobManager()->offer(own.cid(), peerJid);
        // The request runs from the peer to our client, which has to answer while this call is
        // waiting.
        const std::optional<QJsonValue> answer = peer.call(QStringLiteral("get_bob"),
            { { QStringLiteral("jid"), account.fullJid().full() }, { QStringLiteral("cid"), own.cid() } }, 20000);
        QVERIFY(answer && answer->isObject());
        QCOMPARE(QByteArray::fromBase64(answer->toObject().value(QStringLiteral("data")).toString().toLatin1()),
            QByteArray("kivora's own picture"));
        QCOMPARE(answer->toObject().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        // The cache is declared after the account and so is destroyed first. Detaching it keeps
        // the client's manager from holding a pointer to a dead object while the account shuts
        // down.
        account.client.bobManager()->setCache(nullptr);
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code is included here,
// after the definition it needs.
KIVORA_TEST(SharedFileServerTest)
#include "tst_sharedfile_server.moc"
