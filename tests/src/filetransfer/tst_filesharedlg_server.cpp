#include "client.h"
#include "curlclient.h"
#include "filecache.h"
#include "filesharedlg.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "kivaccount.h"
#include "multifiletransferitem.h"
#include "multifiletransfermodel.h"
#include "prosodyserver.h"
#include "reference.h"
#include "scriptedcomponent.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

// The start of a PDF document, padded to the size asked, so the type reads from the content.
QByteArray pdfBytes(int size)
{
    QByteArray bytes("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    bytes.append(QByteArray(size - bytes.size() - 6, 'k'));
    bytes.append("%%EOF\n");
    return bytes;
}

// A PDF document of that size in the folder under the name: its path, empty when it could not
// be written.
QString writePdf(const QTemporaryDir &dir, const QString &name, int size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(pdfBytes(size)) == size ? path : QString();
}

// A share manager of the case's own in the accounts' environment, which forgets it when it
// goes: the accounts outlive it until the fixture ends the case.
class CaseShares {
public:
    explicit CaseShares(TestEnvironment *environment)
        : environment(environment)
    {
        environment->sharing = &manager;
    }
    ~CaseShares() { environment->sharing = nullptr; }

    FileSharingManager manager;

private:
    Q_DISABLE_COPY(CaseShares)
    TestEnvironment *const environment;
};

struct Handed {
    int calls = 0;
    QList<XMPP::Reference> references;
    QString body;
    bool encryptionRequired = false;

    FileShareDlg::Callback callback()
    {
        return [this](const FileShareDlg::SharedMessage &message) {
            ++calls;
            references = message.references;
            body = message.body;
            encryptionRequired = message.encryptionRequired;
        };
    }
};

} // namespace

// The share dialog against the private prosody, whose upload service here takes no file
// above 1024 bytes: what the service refuses is not sent and the dialog stays to try
// again; a file with no upload service to go to goes out as a reference with a
// plain-text stand-in, for peers to fetch through Jingle.
class FileShareDlgServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };

private slots:
    void initTestCase()
    {
        fixture.server()->setConfigOption(QStringLiteral("http_file_share_size_limit"), QStringLiteral("1024"));
        QCOMPARE(fixture.start(), QString());
    }
    void init()
    {
        QDir(FileSharingManager::sharesDirectory()).removeRecursively();
        fixture.newContactList();
    }
    void cleanup() { fixture.endCase(); }

    void fileWithoutUploadServiceGoesOutAsStandInText()
    {
        CaseShares shares(fixture.environment());
        FileSharingManager &sharing = shares.manager;
        KivAccount *alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);

        QTemporaryDir dir;
        const QString path = writePdf(dir, QStringLiteral("kivora-minutes.pdf"), 2048);
        QVERIFY(!path.isEmpty());
        // An item that has no session to upload through, as on a server without an upload service.
        auto *item = new FileSharingItem(path, nullptr, &sharing);
        Handed handed;
        QPointer<FileShareDlg> dialog = new FileShareDlg(alice, alice->client()->jid(),
            XMPP::Jid(QStringLiteral("bob@example.org")), { item }, handed.callback(), nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Share Files"));
        // A single file that is no picture shows as a row, not as a preview.
        auto *list = dialog->findChild<QListView *>(QStringLiteral("lv_files"));
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("kivora-minutes.pdf"));

        QPushButton *share
            = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply);
        QCOMPARE(share->text(), QStringLiteral("Share"));
        QTest::mouseClick(share, Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&handed] { return handed.calls > 0; }, 30000));

        QCOMPARE(handed.calls, 1);
        // Without typed text the body is only the stand-in, and the span (end exclusive,
        // XEP-0372) covers all of it.
        QCOMPARE(handed.body, QStringLiteral("SIMS(application/pdf, 2048B, requires compliant client)"));
        QVERIFY(!handed.encryptionRequired);
        QCOMPARE(handed.references.size(), 1);
        QCOMPARE(handed.references.first().begin(), 0);
        QCOMPARE(handed.references.first().end(), int(handed.body.size()));
        // Without a web source peers still reach the file through us.
        QVERIFY(!handed.references.first().mediaSharing().sources.isEmpty());
        QVERIFY(handed.references.first().mediaSharing().sources.last().startsWith(QStringLiteral("xmpp:")));
        // Nothing failed: the dialog goes.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
    }

    // The service refuses the file: nothing is handed over, the row says why, and the
    // dialog stays with "Retry", which tries again.
    void fileTheServiceRefusesIsNotSent()
    {
        CaseShares shares(fixture.environment());
        FileSharingManager &sharing = shares.manager;
        QNetworkAccessManager http;
        KivAccount *alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        alice->client()->setNetworkAccessManager(&http);

        QTemporaryDir dir;
        const QString path = writePdf(dir, QStringLiteral("kivora-minutes.pdf"), 2048);
        QVERIFY(!path.isEmpty());

        const QList<FileSharingItem *> items = sharing.addFiles({ path }, alice->client());
        QCOMPARE(items.size(), 1);
        Handed handed;
        QPointer<FileShareDlg> dialog = new FileShareDlg(alice, alice->client()->jid(),
            XMPP::Jid(QStringLiteral("bob@example.org")), items, handed.callback(), nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *text = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        QTest::keyClicks(text, QStringLiteral("Minutes"));
        QPushButton *share
            = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply);
        for (int attempt = 0; attempt < 2; ++attempt) {
            QTest::mouseClick(share, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(dialog->model()->item(0)->state(), MultiFileTransferItem::Failed, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(share->isEnabled(), 10000);
            QCOMPARE(share->text(), QStringLiteral("Retry"));
            QCOMPARE(handed.calls, 0);
            // The reason is the row's own text.
            QCOMPARE(dialog->model()->index(0, 0).data(MultiFileTransferModel::ErrorStringRole).toString(),
                QStringLiteral("No suitable http upload services were found"));
            // A deferred deletion would have run by now: the dialog stays.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(dialog);
            QVERIFY(dialog->isVisible());
            // The text waits for the file.
            QCOMPARE(text->text(), QStringLiteral("Minutes"));
        }
        QVERIFY(dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/filesharedlg.png")));
        delete dialog;
    }

    // A picture published before shows as a preview; Share hands over at once, the text
    // first and the reference over the blank and the link, which serves the same bytes.
    void publishedPictureIsHandedOverAtOnce()
    {
        CaseShares shares(fixture.environment());
        FileSharingManager &sharing = shares.manager;
        QNetworkAccessManager http;
        KivAccount *alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        alice->client()->setNetworkAccessManager(&http);

        QImage image(QSize(48, 32), QImage::Format_RGB32);
        image.fill(QColor(0x2a, 0x7f, 0x62));
        auto *item = new FileSharingItem(image, alice->client(), &sharing);
        QFile png(item->fileName());
        QVERIFY(png.open(QIODevice::ReadOnly));
        const QByteArray bytes = png.readAll();
        png.close();
        QVERIFY(bytes.size() < 1024);
        QSignalSpy published(item, &FileSharingItem::publishFinished);
        item->publish();
        QVERIFY(published.count() || published.wait(30000));
        QCOMPARE(item->uris().size(), 1);

        Handed handed;
        QPointer<FileShareDlg> dialog = new FileShareDlg(alice, alice->client()->jid(),
            XMPP::Jid(QStringLiteral("bob@example.org")), { item }, handed.callback(), nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("pixmapRatioLabel"))->isVisible());
        QVERIFY(!dialog->findChild<QListView *>(QStringLiteral("lv_files"))->isVisible());
        QCOMPARE(dialog->model()->item(0)->state(), MultiFileTransferItem::Done);
        QVERIFY(dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/filesharedlg-preview.png")));

        auto *text = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
        QTest::keyClicks(text, QStringLiteral("Look"));
        QTest::mouseClick(
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply),
            Qt::LeftButton);
        QCOMPARE(handed.calls, 1);
        QVERIFY2(handed.body.startsWith(QStringLiteral("Look http://")), qPrintable(handed.body));
        const QString url = handed.body.mid(5);
        QCOMPARE(handed.references.size(), 1);
        // The span is the link alone: not the space before it, and its last character in.
        QCOMPARE(handed.references.first().begin(), 5);
        QCOMPARE(handed.references.first().end(), int(5 + url.size()));
        QCOMPARE(handed.body.mid(handed.references.first().begin(),
                     handed.references.first().end() - handed.references.first().begin()),
            url);
        QCOMPARE(handed.references.first().uri(), url);
        const QList<KivoraTest::CurlTransfer> fetched = KivoraTest::runCurl({ QStringLiteral("-s"), url });
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched.first().body, bytes);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
    }

    // A file from disk is hashed away from the window: the dialog comes up before its hash
    // is known and Share waits for it. The message carries that hash, its link serves the
    // bytes, and the shares know the file under it.
    void fileFromDiskIsSharedOnceItsHashIsKnown()
    {
        CaseShares shares(fixture.environment());
        FileSharingManager &sharing = shares.manager;
        QNetworkAccessManager http;
        KivAccount *alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        alice->client()->setNetworkAccessManager(&http);

        QTemporaryDir dir;
        const QString path = writePdf(dir, QStringLiteral("kivora-agenda.pdf"), 900);
        QVERIFY(!path.isEmpty());
        const QByteArray bytes = pdfBytes(900);

        const QList<FileSharingItem *> items = sharing.addFiles({ path }, alice->client());
        QCOMPARE(items.size(), 1);
        FileSharingItem *item = items.first();
        QVERIFY(item->isHashing());
        QVERIFY(item->sums().isEmpty());
        QSignalSpy hashed(item, &FileSharingItem::hashed);
        Handed handed;
        QPointer<FileShareDlg> dialog = new FileShareDlg(alice, alice->client()->jid(),
            XMPP::Jid(QStringLiteral("bob@example.org")), items, handed.callback(), nullptr);
        dialog->show();
        // Share before the hash has come back (what the button runs, before the loop turns).
        dialog->publish();
        QCOMPARE(hashed.count(), 0);
        QVERIFY(KivoraTest::waitUntil([&handed] { return handed.calls > 0; }, 30000));
        QCOMPARE(hashed.count(), 1);
        QCOMPARE(handed.calls, 1);
        QCOMPARE(handed.references.size(), 1);
        const XMPP::Jingle::FileTransfer::File sent = handed.references.first().mediaSharing().file;
        QCOMPARE(sent.hashes().size(), 1);
        QCOMPARE(sent.hashes().first().type(), XMPP::Hash::Sha1);
        QCOMPARE(sent.hashes().first().data(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha1));
        QCOMPARE(sent.size().value_or(0), quint64(bytes.size()));
        QCOMPARE(sent.mediaType(), QStringLiteral("application/pdf"));

        const QString url = handed.references.first().uri();
        QVERIFY2(url.startsWith(QStringLiteral("http://")), qPrintable(url));
        const QList<KivoraTest::CurlTransfer> fetched = KivoraTest::runCurl({ QStringLiteral("-s"), url });
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched.first().body, bytes);
        FileCacheItem *entry = sharing.cacheItem(sent.hashes().first());
        QVERIFY(entry);
        QCOMPARE(entry->metadata().value(QStringLiteral("link")).toString(), path);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
    }

    // Closing before Share sends nothing, and the items made for the dialog go with it.
    void cancelledDialogHandsNothingOver()
    {
        CaseShares shares(fixture.environment());
        FileSharingManager &sharing = shares.manager;
        KivAccount *alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        QTemporaryDir dir;
        const QString path = writePdf(dir, QStringLiteral("kivora-agenda.pdf"), 600);
        QVERIFY(!path.isEmpty());
        const QList<FileSharingItem *> items = sharing.addFiles({ path }, alice->client());
        QCOMPARE(items.size(), 1);
        QPointer<FileSharingItem> item = items.first();
        int calls = 0;
        QPointer<FileShareDlg> dialog = new FileShareDlg(
            alice, alice->client()->jid(), XMPP::Jid(QStringLiteral("bob@example.org")), items,
            [&calls](const FileShareDlg::SharedMessage &) { ++calls; }, nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel),
            Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QCOMPARE(calls, 0);
        QVERIFY(!item);
    }
};

KIVORA_TEST(FileShareDlgServerTest)

// The share dialog closed while its file is still going up, to a service that stops
// reading the body halfway: the upload goes with the dialog and the service sees the
// connection close before the whole file came.
class FileShareDlgSlowUploadTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice") } };
    std::unique_ptr<KivoraTest::ScriptedComponent> files;
    const QString secret = QStringLiteral("kivora-files-secret");

private slots:
    void initTestCase()
    {
        // The server's own service refuses the file, so the slow one gets it.
        fixture.server()->setConfigOption(QStringLiteral("http_file_share_size_limit"), QStringLiteral("1024"));
        fixture.server()->addExternalComponent(QStringLiteral("files"), secret);
        QCOMPARE(fixture.start(), QString());
        files = std::make_unique<KivoraTest::ScriptedComponent>(*fixture.server());
        QVERIFY(files->start(QStringLiteral("files"), secret, QStringLiteral(UPLOAD_SERVICE_SCRIPT)));
        QVERIFY(files->call(QStringLiteral("configure"), QJsonObject { { QStringLiteral("stallAfter"), 65536 } }));
    }
    void cleanupTestCase() { files.reset(); }
    void init()
    {
        QDir(FileSharingManager::sharesDirectory()).removeRecursively();
        fixture.newContactList();
    }
    void cleanup() { fixture.endCase(); }

    void closingTheDialogDuringThePutStopsIt()
    {
        CaseShares shares(fixture.environment());
        FileSharingManager &sharing = shares.manager;
        QNetworkAccessManager http;
        KivAccount *alice = fixture.loggedIn(QStringLiteral("alice"));
        QVERIFY(alice);
        alice->client()->setNetworkAccessManager(&http);

        QTemporaryDir dir;
        // Far more than the loopback's buffers hold.
        const int size = 32 * 1024 * 1024;
        const QString path = writePdf(dir, QStringLiteral("kivora-recording.pdf"), size);
        QVERIFY(!path.isEmpty());
        const QList<FileSharingItem *> items = sharing.addFiles({ path }, alice->client());
        QCOMPARE(items.size(), 1);
        Handed handed;
        QPointer<FileShareDlg> dialog = new FileShareDlg(alice, alice->client()->jid(),
            XMPP::Jid(QStringLiteral("bob@example.org")), items, handed.callback(), nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply),
            Qt::LeftButton);
        QVERIFY(files->waitForEvent(QStringLiteral("stalled"), 30000));
        QCOMPARE(dialog->model()->item(0)->state(), MultiFileTransferItem::Active);

        QTest::mouseClick(
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel),
            Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
        QVERIFY(files->call(QStringLiteral("resume")));
        const auto closed = files->waitForEvent(QStringLiteral("closed"), 30000);
        QVERIFY(closed);
        QVERIFY2(closed->value(QStringLiteral("read")).toInteger() < size,
            qPrintable(QString::number(closed->value(QStringLiteral("read")).toInteger())));
        QCOMPARE(handed.calls, 0);
    }
};

KIVORA_TEST(FileShareDlgSlowUploadTest)
#include "tst_filesharedlg_server.moc"
