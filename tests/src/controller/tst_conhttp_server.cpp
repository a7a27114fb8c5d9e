/*
 * Runs real uploads and shared-file downloads for accounts logged in to the fixture's server, and
 * judges certificate trust, address filtering and proxy routing by what happens. Each test builds
 * its own session over a fresh profile, and cleanup() ends it, resets the options and puts the
 * test CA back. The server is started once and shared by the tests. What went where is read from
 * the proxies' log files, from counters in local listeners and from dialogs found among the
 * top-level widgets, so most checks don't rely on the program's own account of it.
 */
#include "testregistry.h"

#include "accountconnection.h"
#include "accountenvironment.h"
#include "certificateerrordialog.h"
#include "client.h"
#include "fakedns.h"
#include "filesharedownloader.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "hash.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "optionsdlg.h"
#include "prosodyserver.h"
#include "proxychooser.h"
#include "proxyitem.h"
#include "proxymanager.h"
#include "proxyserver.h"
#include "reference.h"
#include "servercertificates.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"
#include "useraccount.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCrypto>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

// Scans the top-level widgets, so no handle from the code that opened the dialog is needed. Hidden
// dialogs are skipped, since a closed one can exist until it is deleted. Null means that no
// question is on screen.
CertificateErrorDialog *openQuestion()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<CertificateErrorDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The label must match exactly, including the ampersand that marks the mnemonic: "&Trust this
// certificate" is found, the same text without it is not. True says that a button was found and
// clicked, not what the click led to.
bool press(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// An upload as the share dialog starts it; the result once it finished, null when it did not.
struct UploadResult {
    bool finished = false;
    bool success = false;
    QString status;
    QString getUrl;
};

UploadResult uploadThrough(KivAccount *account, const QByteArray &data, const QString &name)
{
    // Declared before the upload and so destroyed after it, because the upload reads from this
    // buffer while the event loop runs.
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    std::unique_ptr<XMPP::HttpFileUpload> upload(account->client()->httpFileUploadManager()->upload(
        &source, quint64(data.size()), name, QStringLiteral("text/plain")));
    // The spy has to be in place before the event loop runs again, or a quick finish would go
    // unseen and the wait would last its full 30 seconds.
    QSignalSpy finished(upload.get(), &XMPP::HttpFileUpload::finished);
    UploadResult result;
    // False after 30 seconds without the signal. The fields below are filled in either case, so
    // this flag is what tells a timeout from an upload that was refused.
    result.finished = finished.wait(30000);
    result.success = upload->success();
    result.status = upload->statusString();
    result.getUrl = upload->getHttpSlot().getUrl;
    return result;
}

// Answers every request with a redirect to the location, and counts what it was asked.
class RedirectingServer : public QTcpServer {
public:
    // Listens on a loopback port picked by the system, which callers read with serverPort(). A
    // constructor can't return a failure, so they check isListening() first.
    explicit RedirectingServer(const QByteArray &location)
    {
        connect(this, &QTcpServer::newConnection, this, [this, location]() {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, location]() {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    // The zero length and the announced close tell the client that the answer is
                    // complete and that a further request needs a new connection.
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + location
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes only after the written bytes have gone out; abort() would drop them
                    // and the client might never see the redirect.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }

    int requests = 0;
};

// A file a contact's message shares, with the sources given.
XMPP::MediaSharing sharedFile(const QString &name, const QStringList &sources)
{
    XMPP::MediaSharing sharing;
    sharing.file.setName(name);
    // The size of 4 and the hash made from the name describe no real content. Tests that complete
    // a download replace both with values for the bytes they uploaded.
    sharing.file.setSize(4);
    sharing.file.setMediaType(QStringLiteral("application/octet-stream"));
    sharing.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, name.toUtf8()) });
    sharing.sources = sources;
    return sharing;
}

// Reads the whole log anew at each call, so a later call sees what the proxy has added since. A
// log that can't be opened reads as empty.
QByteArray logOf(const KivoraTest::ProxyServer &proxy)
{
    QFile log(proxy.logFile());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// A profile as the proxy dialog stores it; its id.
QString addHttpProxy(ProxyManager *proxies, const KivoraTest::ProxyServer &proxy, const QString &name)
{
    // The manager takes the list as a whole, so the new profile is appended to a copy of the
    // present one; applying a list with just the new item would leave out the earlier profiles.
    ProxyItemList items = proxies->itemList();
    ProxyItem item;
    item.name = name;
    item.type = QStringLiteral("http");
    item.settings.host = proxy.host();
    item.settings.port = proxy.port();
    items.append(item);
    // The index is that of the appended item: with one profile already stored the list has two,
    // and 1 is passed.
    proxies->pd_applyList(items, int(items.size() - 1));
    // No id is set on the item above, so it is read back from the manager, before another profile
    // is added.
    return proxies->lastEdited();
}

} // namespace

// The HTTP requests of the running program against a private prosody whose upload service
// speaks HTTPS with a certificate of the test CA.
class ConHttpServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { "alice", "bob" } };
    // Members are initialised in the order of declaration, so the fixture must stay above this
    // pointer, and the session below both, to be destroyed while the server still exists.
    KivoraTest::ProsodyServer *server = fixture.server();
    std::unique_ptr<KivCon> session;

    // On false the session is either null or failed in init(), so callers must stop there.
    bool startSession(const QString &profile)
    {
        // The old session has to go before the profile is renewed. Assigning the new one alone
        // would not do, since make_unique() would build the second KivCon while the first still
        // lived.
        session.reset();
        if (!KivoraTest::freshProfile(profile))
            return false;
        session = std::make_unique<KivCon>();
        return session->init();
    }

    // Needs a started session. Null covers both an account that could not be created and one that
    // did not get online.
    KivAccount *addOnline(const UserAccount &record)
    {
        KivAccount *account = session->contactList()->createAccount(record);
        return account && KivoraTest::goOnline(account) ? account : nullptr;
    }

    // For tests with nothing to set up between the start of the session and the login. A failed
    // start skips addOnline(), which would use the session.
    KivAccount *onlineAccount(const QString &user, const QString &profile)
    {
        return startSession(profile) ? addOnline(fixture.record(user)) : nullptr;
    }

private slots:
    void initTestCase()
    {
        // Chosen before the server starts. start() returns an error text, empty on success, and
        // comparing it prints that text when the start fails.
        server->setUploadsOverHttps(true);
        QCOMPARE(fixture.start(), QString());
    }

    void cleanup()
    {
        // Runs after each test and each data row, after failed ones too. The CA is installed again
        // every time, as one test removes it and may end early.
        session.reset();
        KivOptions::reset();
        QVERIFY(KivoraTest::installTestCa(*server));
    }

    // The authorities of the certificate folder, which the account's login trusts, are
    // trusted by the program's HTTPS too.
    void uploadTrustsTheCertificateFolder()
    {
        KivAccount *alice = onlineAccount(QStringLiteral("alice"), QStringLiteral("httpsfolder"));
        QVERIFY(alice);
        const UploadResult upload = uploadThrough(alice, "kivora over https", QStringLiteral("folder.txt"));
        QVERIFY(upload.finished);
        QVERIFY2(upload.success, qPrintable(upload.status));
        // Without this check a plain http upload would pass too, and prove nothing about
        // certificates.
        QVERIFY2(upload.getUrl.startsWith(QStringLiteral("https://")), qPrintable(upload.getUrl));
        // An upload that needed the user's consent must not count as trusted by the folder.
        QVERIFY(!openQuestion());
    }

    // A certificate nobody accepted is refused, and the user is asked as at login; the
    // certificate trusted there is the account's, and the next upload goes through.
    void unacceptedCertificateIsAskedAboutAsForTheAccount()
    {
        KivAccount *alice = onlineAccount(QStringLiteral("alice"), QStringLiteral("httpsasked"));
        QVERIFY(alice);
        // Removed only after the login, which still needs the CA, so the question awaited below
        // belongs to the upload.
        KivoraTest::removeTestCa();

        const UploadResult refused = uploadThrough(alice, "kivora refused", QStringLiteral("refused.txt"));
        QVERIFY(refused.finished);
        QVERIFY(!refused.success);
        CertificateErrorDialog *question = nullptr;
        // The dialog may open after the upload has finished, so it is polled for up to 10 seconds.
        // The lambda keeps the pointer for the steps that follow.
        QVERIFY(KivoraTest::waitUntil([&question] { return (question = openQuestion()) != nullptr; }, 10000));
        QVERIFY2(question->windowTitle().contains(QStringLiteral("Server Authentication")),
            qPrintable(question->windowTitle()));
        // Nothing may be stored while the question is still open; this ties the certificate found
        // later to the click.
        QVERIFY(alice->connection()->storedTrust().overrideCertificate.isEmpty());

        QSignalSpy saved(alice, &KivAccount::updatedAccount);
        QVERIFY(press(question, QStringLiteral("&Trust this certificate")));
        // wait() only notices signals emitted after it starts. If the click saved the account at
        // once, the count is already above zero and waiting would run into the timeout.
        QVERIFY(saved.count() > 0 || saved.wait(5000));
        // The certificate the upload service showed, the one the login shows too.
        const QByteArray trusted = alice->storedSettings().tlsOverrideCertificate;
        QCOMPARE(QCA::Certificate::fromDER(trusted).commonName(), server->domain());

        // The CA is still absent here, so this success rests on the certificate stored by the
        // click.
        const UploadResult accepted = uploadThrough(alice, "kivora trusted", QStringLiteral("trusted.txt"));
        QVERIFY(accepted.finished);
        QVERIFY2(accepted.success, qPrintable(accepted.status));
        QVERIFY(!openQuestion());
    }

    void sharedFilesComeFromPublicAddressesOnly_data()
    {
        QTest::addColumn<bool>("redirected");
        QTest::newRow("a name of a loopback address") << false;
        QTest::newRow("a redirect to such a name") << true;
    }

    // A public-looking name that resolves to the user's own machine is refused, and so is a
    // redirect to it from the account's own server, before any connection to it.
    void sharedFilesComeFromPublicAddressesOnly()
    {
        QFETCH(bool, redirected);
        KivAccount *alice = onlineAccount(QStringLiteral("alice"), QStringLiteral("fetchguard"));
        QVERIFY(alice);
        // What a chat window of the account does first: the own server may sit nearby.
        QVERIFY(alice->mediaOpener());
        FileSharingManager *manager = alice->environment()->fileSharingManager();
        QVERIFY(manager);
        // The redirecting server below is reached under this host. Were it not trusted, the
        // redirect row could fail at its first address and say nothing about the target of the
        // redirect.
        QVERIFY(manager->trustedHosts().contains(server->host()));

        // Stands at the address the public-looking name resolves to, and counts the connections
        // that must not come.
        QTcpServer inner;
        QVERIFY(inner.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&inner, &QTcpServer::newConnection, &inner, [&inner, &connections] {
            while (QTcpSocket *socket = inner.nextPendingConnection()) {
                ++connections;
                socket->deleteLater();
            }
        });
        const QByteArray name = "files.kivora.example.org";
        FakeDns::reset();
        // The name gives nothing away; only the resolved address shows that it is local, so a
        // check of the URL's text would let it pass.
        FakeDns::addAddress(name, QHostAddress::LocalHost);
        const QString hidden
            = QStringLiteral("http://%1:%2/kivora.bin").arg(QString::fromLatin1(name)).arg(inner.serverPort());
        RedirectingServer outer(hidden.toLatin1());
        QVERIFY(outer.isListening());
        // The redirect row starts at the trusted host with the port of the outer listener, which
        // then points to the hidden URL. The other row asks for the hidden URL directly.
        const QString source
            = redirected ? QStringLiteral("http://%1:%2/moved").arg(server->host()).arg(outer.serverPort()) : hidden;

        FileSharingItem item(
            sharedFile(QStringLiteral("kivora.bin"), { source }), alice->jid(), alice->client(), manager);
        FileShareDownloader *downloader = item.download();
        QVERIFY(downloader);
        QSignalSpy failed(downloader, &FileShareDownloader::failed);
        QVERIFY(downloader->open(QIODevice::ReadOnly));
        QVERIFY(failed.wait(20000));
        // The reason and the host name are both required, so that a failed lookup or a refused
        // connection can't pass for the guard.
        QVERIFY2(downloader->lastError().contains(QStringLiteral("local address"))
                && downloader->lastError().contains(QString::fromLatin1(name)),
            qPrintable(downloader->lastError()));
        // One request shows that the first hop was allowed and that the refusal concerned the
        // target. In the direct row the outer server has no part.
        QCOMPARE(outer.requests, redirected ? 1 : 0);
        // Gives a late connection another 100 ms to show up before the count is compared with
        // zero.
        KivoraTest::expectNothingFor(100);
        QCOMPARE(connections, 0);
        delete downloader;
    }

    // With a proxy chosen for the program, its HTTP requests go through it: an upload, and
    // a shared file from the account's server. An account that sends its uploads through
    // its own proxy uploads through that one, trusting the server as its login does.
    void requestsGoThroughTheChosenProxy()
    {
        // Two proxies with a log each, so the log that holds a request tells which route it took.
        KivoraTest::ProxyServer programProxy(KivoraTest::ProxyServer::HttpConnect);
        KivoraTest::ProxyServer accountProxy(KivoraTest::ProxyServer::HttpConnect);
        QString error;
        QVERIFY2(programProxy.start(&error), qPrintable(error));
        QVERIFY2(accountProxy.start(&error), qPrintable(error));
        // The session is started apart from the login, so that the proxies and the choice for the
        // program are in place before the account goes online.
        QVERIFY(startSession(QStringLiteral("proxied")));
        const QString programId = addHttpProxy(session->proxyManager(), programProxy, QStringLiteral("Kivora office"));
        const QString accountId = addHttpProxy(session->proxyManager(), accountProxy, QStringLiteral("Kivora upload"));
        QVERIFY(!programId.isEmpty() && !accountId.isEmpty() && programId != accountId);
        // As the options page saves the choice for the program as a whole.
        session->proxyManager()->options()->setOption(QStringLiteral("proxy.Default"), programId);

        KivAccount *alice = addOnline(fixture.record(QStringLiteral("alice")));
        QVERIFY(alice);
        const UploadResult upload = uploadThrough(alice, "kivora proxied", QStringLiteral("proxied.txt"));
        QVERIFY(upload.finished);
        QVERIFY2(upload.success, qPrintable(upload.status));
        // For https a client asks the proxy for a tunnel, so the log shows only host and port. The
        // plain http request further down appears with its full URL.
        const QByteArray tunnel
            = QStringLiteral("CONNECT %1:%2").arg(server->host()).arg(server->httpsPort()).toLatin1();
        QVERIFY2(logOf(programProxy).contains(tunnel), logOf(programProxy).constData());

        // The same file from the server's plain http port.
        QUrl plain(upload.getUrl);
        // The port has to change along with the scheme, since the upload's URL belongs to the
        // https port.
        plain.setScheme(QStringLiteral("http"));
        plain.setPort(server->httpPort());
        QVERIFY(alice->mediaOpener());
        FileSharingManager *manager = alice->environment()->fileSharingManager();
        XMPP::MediaSharing sharing = sharedFile(QStringLiteral("proxied.txt"), { plain.toString() });
        // The uploaded text has 14 bytes, where the helper would announce 4.
        sharing.file.setSize(quint64(qstrlen("kivora proxied")));
        sharing.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, "kivora proxied") });
        FileSharingItem item(sharing, alice->jid(), alice->client(), manager);
        QSignalSpy done(&item, &FileSharingItem::downloadFinished);
        item.startDownload();
        QVERIFY(done.wait(30000));
        QCOMPARE(item.storage(), FileSharingItem::CachedFile);
        const QByteArray fetched = "GET " + plain.toString().toLatin1();
        QVERIFY2(logOf(programProxy).contains(fetched), logOf(programProxy).constData());

        UserAccount bobRecord = fixture.record(QStringLiteral("bob"));
        // Bob's record names the other proxy and asks for its use in uploads, while the program's
        // choice stays as it was. His upload shows which of the two wins.
        bobRecord.proxyId = accountId;
        bobRecord.useProxyForUpload = true;
        KivAccount *bob = addOnline(bobRecord);
        QVERIFY(bob);
        // Counted after Bob's login and right before his upload, since Alice's upload has already
        // left such a line. An unchanged count then shows that his did not pass here.
        const int programTunnels = int(logOf(programProxy).count(tunnel));
        const UploadResult own = uploadThrough(bob, "kivora own proxy", QStringLiteral("own.txt"));
        QVERIFY(own.finished);
        QVERIFY2(own.success, qPrintable(own.status));
        QVERIFY2(logOf(accountProxy).contains(tunnel), logOf(accountProxy).constData());
        QCOMPARE(int(logOf(programProxy).count(tunnel)), programTunnels);
    }

    // The proxy picked for the program on the preferences' Application page holds from the
    // OK on: a shared file from the account's server comes through it, with no restart.
    void proxyPickedOnTheOptionsPageHoldsAtOnce()
    {
        KivoraTest::ProxyServer proxy(KivoraTest::ProxyServer::HttpConnect);
        QString error;
        QVERIFY2(proxy.start(&error), qPrintable(error));
        KivAccount *alice = onlineAccount(QStringLiteral("alice"), QStringLiteral("proxypage"));
        QVERIFY(alice);
        const QByteArray content = "kivora through the page";
        // Uploaded before the proxy profile exists, so what the proxy logs for this file comes
        // from the download at the end.
        const UploadResult upload = uploadThrough(alice, content, QStringLiteral("page.txt"));
        QVERIFY2(upload.success, qPrintable(upload.status));
        const QString id = addHttpProxy(session->proxyManager(), proxy, QStringLiteral("Kivora office"));

        session->doOptions();
        OptionsDlg *window = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<OptionsDlg *>(widget); found && found->isVisible())
                window = found;
        }
        QVERIFY(window);
        // Turns null when the window is destroyed, which is how the test later learns that OK has
        // closed it.
        QPointer<OptionsDlg> guard(window);
        window->openTab(QStringLiteral("application"));
        auto *chooser = window->findChild<ProxyChooser *>();
        QVERIFY(chooser);
        QComboBox *objects = nullptr;
        for (QComboBox *combo : window->findChildren<QComboBox *>()) {
            // The window may hold other boxes with such an entry, so the box must also share its
            // parent with the chooser.
            if (combo->findText(QStringLiteral("Default")) >= 0 && combo->parentWidget() == chooser->parentWidget())
                objects = combo;
        }
        QVERIFY(objects);
        QCOMPARE(objects->currentText(), QStringLiteral("Default"));
        auto *profiles = chooser->findChild<QComboBox *>();
        QVERIFY(profiles);
        QTRY_VERIFY(QTest::qWaitForWindowExposed(window));
        profiles->setFocus();
        const int wanted = profiles->findData(id);
        // Rules out -1, for a profile that is not listed, and 0, where the loop below would press
        // no key and pick nothing.
        QVERIFY(wanted > 0);
        // Key presses make the box emit activated(), as a user's choice does; setCurrentIndex()
        // would not. Each press is expected to move one entry down.
        while (profiles->currentIndex() < wanted)
            QTest::keyClick(profiles, Qt::Key_Down);
        QCOMPARE(chooser->currentItem(), id);
        window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/options-application-proxy.png"));
        QTest::mouseClick(window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // The option is read only after the window is gone, when the OK has been dealt with.
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QCOMPARE(session->proxyManager()->options()->getOption(QStringLiteral("proxy.Default")).toString(), id);

        QUrl plain(upload.getUrl);
        // Plain http again, so that the proxy's log shows the whole URL of this file.
        plain.setScheme(QStringLiteral("http"));
        plain.setPort(server->httpPort());
        QVERIFY(alice->mediaOpener());
        XMPP::MediaSharing sharing = sharedFile(QStringLiteral("page.txt"), { plain.toString() });
        sharing.file.setSize(quint64(content.size()));
        sharing.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, content) });
        FileSharingItem item(sharing, alice->jid(), alice->client(), alice->environment()->fileSharingManager());
        QSignalSpy done(&item, &FileSharingItem::downloadFinished);
        item.startDownload();
        QVERIFY(done.wait(30000));
        QCOMPARE(item.storage(), FileSharingItem::CachedFile);
        const QByteArray fetched = "GET " + plain.toString().toLatin1();
        // The session and the account are the ones from before the choice, so this line in the log
        // shows that it took hold without a new login.
        QVERIFY2(logOf(proxy).contains(fetched), logOf(proxy).constData());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it.
KIVORA_TEST(ConHttpServerTest)
#include "tst_conhttp_server.moc"
