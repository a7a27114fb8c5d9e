/*
 * Exercises the controller's services against one prosody that is started once for the whole
 * class, with alice and bob as its users. init() builds a fresh controller and contact list for a
 * case and cleanup() destroys them, while the cases that need KivConServices create it themselves.
 * Accounts are logged in on the contact list, so they end with the controller. The file-sharing
 * cases follow a request from its URL path through SharedFileRoute to a downloader, either inside
 * the process or over HTTP with curl, and check which account and source id arrive there.
 */
#include "testregistry.h"

#include "curlclient.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "contactupdatesmanager.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "kivaccount.h"
#include "kivcapsregistry.h"
#include "kivcon.h"
#include "kivconservices.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "networkaccessmanager.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "reference.h"
#include "serverfixture.h"
#include "serversession.h"
#include "sharedfileroute.h"
#include "testwait.h"
#include "useraccount.h"
#include "webserver.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QFileIconProvider>

#include <utility>

// The controller's network services with accounts logged in to a private prosody.
class ConServicesServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { "alice", "bob" } };
    // Taken while the members are initialised, which happens in declaration order, so the fixture
    // has to stay declared above it.
    KivoraTest::ProsodyServer *server = fixture.server();
    KivCon *controller = nullptr;
    KivContactList *contactList = nullptr;

private slots:
    // start() reports trouble as text. Comparing with an empty string makes QtTest print that text
    // and skip the cases.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void init()
    {
        controller = new KivCon;
        new ContactUpdatesManager(controller);
        contactList = new KivContactList(controller, controller);
    }

    // Deleting the controller takes the contact list along, so that pointer is just cleared. A
    // case may already have deleted the controller and left null here, which delete accepts. One
    // case also calls this half way through to end a session.
    void cleanup()
    {
        delete controller;
        controller = nullptr;
        contactList = nullptr;
        KivOptions::reset();
    }

    // Accounts on the controller end while it still is one: their logout asks it for its
    // services.
    void accountsEndWhileTheirControllerStands()
    {
        KivAccount *alice = KivoraTest::loggedInAccount(*server, QStringLiteral("alice"), contactList);
        QVERIFY(alice);
        // A second pointer to the controller, because the exchange below sets the member to null
        // before the destructor starts running.
        QObject *asked = controller;
        bool stood = false;
        // While ~KivCon() runs, the object still reports itself as a KivCon; once only the QObject
        // part is left, the cast gives null. The flag therefore becomes true only if the account
        // goes before that point, and it stays false if the account is not destroyed at all.
        connect(alice, &QObject::destroyed, this, [&]() { stood = qobject_cast<KivCon *>(asked) != nullptr; });
        delete std::exchange(controller, nullptr);
        contactList = nullptr;
        QVERIFY(stood);
    }

    // A contact's client seen for the first time is asked what it can do, and the
    // answer reaches the shared cache file at once.
    void capabilitiesRegistrationRewritesTheCacheFile()
    {
        // Every profile's cache is the one file in the cache base.
        const QString file = ProgramInfo::baseDir(ProgramInfo::CacheDir) + QStringLiteral("/caps.xml");
        // A file left by an earlier run could already hold an info node and would satisfy the wait
        // below without any new answer.
        QFile::remove(file);
        auto *services = new KivConServices(controller);
        QCOMPARE(services->capsRegistry()->fileName(), file);
        // Checked before the logins: the registry found through instance() has to be the one whose
        // file is watched below.
        QCOMPARE(XMPP::CapsRegistry::instance(), services->capsRegistry());

        KivAccount *alice = KivoraTest::loggedInAccount(*server, QStringLiteral("alice"), contactList);
        QVERIFY(alice);
        KivAccount *bob = KivoraTest::loggedInAccount(*server, QStringLiteral("bob"), contactList);
        QVERIFY(bob);
        // Without a subscription neither side would get the other's presence, and no client would
        // be seen for the first time.
        QVERIFY(KivoraTest::subscribePresence(alice, bob));
        QVERIFY(KivoraTest::waitUntil(
            [&file] {
                // The file is opened anew at each poll. One that does not exist yet counts as "not
                // written so far", not as a failure.
                QFile cache(file);
                return cache.open(QIODevice::ReadOnly) && cache.readAll().contains("<info node=");
            },
            20000));

        // The next session of any profile starts with it.
        QFile cache(file);
        QVERIFY(cache.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch node
            = QRegularExpression(QStringLiteral("<info node=\"([^\"]+)\"")).match(QString::fromUtf8(cache.readAll()));
        // The capture is the attribute value between the quotes: a line with node="abc#1" gives
        // abc#1.
        QVERIFY(node.hasMatch());
        // A separate registry that took part in no login, so the entry has to come from what
        // load() reads.
        KivCapsRegistry next;
        next.load();
        QVERIFY(next.hasEntry(node.captured(1)));
    }

    // Follows the route in three steps: the path resolved directly, then a request through the
    // manager that start() equipped, then one through a second manager whose downloader notes what
    // it is asked for.
    void sharedFileRequestsReachTheDownloaderOfAnActiveAccount()
    {
        auto *services = new KivConServices(controller);
        services->start(contactList, nullptr);
        NetworkAccessManager *network = services->networkAccessManager();
        KivAccount *alice = KivoraTest::loggedInAccount(*server, QStringLiteral("alice"), contactList);
        QVERIFY(alice);
        const QString id = alice->userAccount().id;

        const SharedFileRoute::Target target
            = SharedFileRoute::resolve(QStringLiteral("/kiv/account/%1/sharedfile/src-1").arg(id), contactList);
        QCOMPARE(target.account, alice);
        QCOMPARE(target.sourceId, QStringLiteral("src-1"));
        // Path segments behind the source id are ignored: src-1/more still names src-1.
        QCOMPARE(SharedFileRoute::resolve(QStringLiteral("/kiv/account/%1/sharedfile/src-1/more").arg(id), contactList)
                     .sourceId,
            QStringLiteral("src-1"));

        // The file-sharing manager answers for an active account: a file it does not know
        // is not found.
        QNetworkReply *reply = network->get(
            QNetworkRequest(network->localUrl(QStringLiteral("/kiv/account/%1/sharedfile/src-1").arg(id))));
        // A NAMNotFoundReply would mean that no route took the request. Ruling it out first shows
        // that the 404 below is the downloader's answer and not the manager's own.
        QVERIFY(!qobject_cast<NAMNotFoundReply *>(reply));
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

        NetworkAccessManager own;
        QList<std::pair<KivAccount *, QString>> asked;
        SharedFileRoute::install(
            &own, contactList, [&asked](KivAccount *account, const QString &source, const QNetworkRequest &request) {
                asked.append({ account, source });
                // The downloader's reply is what the caller of get() ends up reading, so the body
                // checked below proves the whole way through.
                return new ByteArrayReply(request, "file body", QStringLiteral("text/plain"));
            });
        QNetworkReply *served
            = own.get(QNetworkRequest(own.localUrl(QStringLiteral("/kiv/account/%1/sharedfile/src-2").arg(id))));
        QSignalSpy servedDone(served, &QNetworkReply::finished);
        QVERIFY(servedDone.wait(5000));
        QCOMPARE(served->readAll(), QByteArray("file body"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first, alice);
        QCOMPARE(asked.first().second, QStringLiteral("src-2"));

        alice->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        // Logging out takes a while, and the route goes by whether the account is active, so the
        // path is resolved again only after this wait.
        QVERIFY(KivoraTest::waitUntil([alice] { return !alice->isActive(); }, 20000));
        QVERIFY(
            !SharedFileRoute::resolve(QStringLiteral("/kiv/account/%1/sharedfile/src-1").arg(id), contactList).account);
    }

    // The web server's route hands GETs for an active account's files to the downloader,
    // which answers later; a POST, or an account gone offline, is for no route.
    void sharedFileRouteOfTheWebServerServesGetsOfAnActiveAccount()
    {
        KivAccount *alice = KivoraTest::loggedInAccount(*server, QStringLiteral("alice"), contactList);
        QVERIFY(alice);
        WebServer web(nullptr);
        QList<std::pair<KivAccount *, QString>> asked;
        SharedFileRoute::installWebRoute(&web, contactList,
            [&asked](KivAccount *account, const QString &source, qhttp::server::QHttpRequest *,
                qhttp::server::QHttpResponse *response) {
                asked.append({ account, source });
                // Answers after the handler has returned. With the response as context object, the
                // timer is dropped if the response is destroyed first.
                QTimer::singleShot(0, response, [response] { response->end("file body"); });
            });
        const QString url = web.serverUrl().toString()
            + QStringLiteral("/kiv/account/%1/sharedfile/src-3").arg(alice->userAccount().id);
        // The access header goes along with the requests that must fail too, so they differ from
        // the good one just in method or in the account's state.
        const QStringList secret { QStringLiteral("-H"),
            QString::fromLatin1(WebServer::accessHeaderName() + ": " + web.accessToken()) };

        const QList<KivoraTest::CurlTransfer> got = KivoraTest::runCurl(secret + QStringList { url });
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().status, 200);
        QCOMPARE(got.first().body, QByteArray("file body"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first, alice);
        QCOMPARE(asked.first().second, QStringLiteral("src-3"));

        // --data-binary makes curl send a POST. The unchanged size of the list shows that the
        // downloader was not called for it.
        const QList<KivoraTest::CurlTransfer> posted
            = KivoraTest::runCurl(secret + QStringList { QStringLiteral("--data-binary"), QStringLiteral("x"), url });
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().status, 404);
        QCOMPARE(asked.size(), 1);

        alice->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        QVERIFY(KivoraTest::waitUntil([alice] { return !alice->isActive(); }, 20000));
        // value(0) gives a default transfer if curl returned none, so the case fails in the
        // comparison instead of reading past the end of the list.
        QCOMPARE(KivoraTest::runCurl(secret + QStringList { url }).value(0).status, 404);
        QCOMPARE(asked.size(), 1);
    }

    // Who a shared file was sent to outlives the session: the shares of the next one
    // still serve that room's occupants over Jingle, and nobody else.
    void sentToRecordOfASharedFileOutlivesTheSession()
    {
        QTemporaryDir dir;
        const QByteArray data("the agenda Kivora shared in the lobby");
        const QString path = dir.filePath(QStringLiteral("agenda.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        file.close();
        // The same hash is the key for storing the file, for recording the room and for finding
        // both again in the second session.
        const XMPP::Hash hash(XMPP::Hash::Sha1, data);
        auto *services = new KivConServices(controller);
        services->start(contactList, nullptr);
        FileSharingManager *shares = services->fileSharingManager();
        QVERIFY(shares);
        QVERIFY(shares->storeInShares({ hash }, QByteArray(), { { QStringLiteral("link"), path } }, 31536000));
        shares->recordSharedWith({ hash }, XMPP::Jid(QStringLiteral("lobby@conference.example.org")));

        // The program ends and starts again on the same profile.
        cleanup();
        // The pointers from the first session are dead from here on. The options were reset as
        // well, while the shared file still exists because its temporary directory lives until the
        // end of the case.
        init();
        auto *next = new KivConServices(controller);
        next->start(contactList, nullptr);
        FileSharingManager *kept = next->fileSharingManager();
        QVERIFY(kept && kept->cacheItem(hash));
        QVERIFY(kept->isSharedWith(hash, XMPP::Jid(QStringLiteral("lobby@conference.example.org/nurse"))));
        QVERIFY(!kept->isSharedWith(hash, XMPP::Jid(QStringLiteral("romeo@example.org/ladder"))));
    }

    // A file that is no picture is shown in the share window, and offered to peers as a
    // thumbnail, with the desktop's icon for its kind.
    void sharedFileThatIsNoPictureShowsTheDesktopsIcon()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("minutes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the minutes of the meeting") > 0);
        file.close();
        auto *services = new KivConServices(controller);
        services->start(contactList, nullptr);
        FileSharingManager *shares = services->fileSharingManager();
        QVERIFY(shares);
        // Never logged in; it is needed for its BoB manager, from which the thumbnail's data is
        // fetched below.
        XMPP::Client client;
        const QList<FileSharingItem *> items = shares->addFiles({ path }, &client);
        QCOMPARE(items.size(), 1);
        QSignalSpy hashed(items.first(), &FileSharingItem::hashed);
        // The spy is attached before the state is asked. If hashing has already finished, the
        // signal will not come again and waiting for it would run into the timeout.
        QVERIFY(!items.first()->isHashing() || hashed.wait());

        // The expected picture comes straight from Qt's icon provider, at the same 64x64 size that
        // the item is asked for.
        const QImage desktops = QFileIconProvider().icon(QFileInfo(path)).pixmap(QSize(64, 64)).toImage();
        QVERIFY(!desktops.isNull());
        QCOMPARE(items.first()->icon(QSize(64, 64)).pixmap(QSize(64, 64)).toImage(), desktops);
        const XMPP::Thumbnail thumbnail
            = items.first()->toReference(QStringLiteral("alice@example.org/desk")).mediaSharing().file.thumbnail();
        QVERIFY(thumbnail.uri.toString().startsWith(QLatin1String("cid:")));
        // mid(4) cuts off the "cid:" prefix, so cid:abc is looked up as abc.
        const XMPP::BoBData offered = client.bobManager()->bobData(thumbnail.uri.toString().mid(4));
        // Compares sizes after decoding the offered data. Data that is no image decodes to a null
        // image of size 0x0 and fails here.
        QCOMPARE(QImage::fromData(offered.data()).size(), desktops.size());
    }
};

KIVORA_TEST(ConServicesServerTest)
#include "tst_conservices_server.moc"
