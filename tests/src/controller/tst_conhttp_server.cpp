#include "testregistry.h"

#include "certificateerrordialog.h"
#include "client.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "prosodyserver.h"
#include "servercertificates.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"
#include "useraccount.h"

#include <QtCore/QBuffer>
#include <QtCrypto>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

CertificateErrorDialog *openQuestion()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<CertificateErrorDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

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
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    std::unique_ptr<XMPP::HttpFileUpload> upload(account->client()->httpFileUploadManager()->upload(
        &source, quint64(data.size()), name, QStringLiteral("text/plain")));
    QSignalSpy finished(upload.get(), &XMPP::HttpFileUpload::finished);
    UploadResult result;
    result.finished = finished.wait(30000);
    result.success = upload->success();
    result.status = upload->statusString();
    result.getUrl = upload->getHttpSlot().getUrl;
    return result;
}

} // namespace

// The HTTP requests of the running program against a private prosody whose upload service
// speaks HTTPS with a certificate of the test CA.
class ConHttpServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { "alice", "bob" } };
    KivoraTest::ProsodyServer *server = fixture.server();
    std::unique_ptr<KivCon> session;

    KivAccount *onlineAccount(const QString &user, const QString &profile)
    {
        session.reset();
        if (!KivoraTest::freshProfile(profile))
            return nullptr;
        session = std::make_unique<KivCon>();
        if (!session->init())
            return nullptr;
        KivAccount *account = session->contactList()->createAccount(fixture.record(user));
        return account && KivoraTest::goOnline(account) ? account : nullptr;
    }

private slots:
    void initTestCase()
    {
        server->setUploadsOverHttps(true);
        QCOMPARE(fixture.start(), QString());
    }

    void cleanup()
    {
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
        QVERIFY2(upload.getUrl.startsWith(QStringLiteral("https://")), qPrintable(upload.getUrl));
        QVERIFY(!openQuestion());
    }

    // A certificate nobody accepted is refused, and the user is asked as at login; the
    // certificate trusted there is the account's, and the next upload goes through.
    void unacceptedCertificateIsAskedAboutAsForTheAccount()
    {
        KivAccount *alice = onlineAccount(QStringLiteral("alice"), QStringLiteral("httpsasked"));
        QVERIFY(alice);
        KivoraTest::removeTestCa();

        const UploadResult refused = uploadThrough(alice, "kivora refused", QStringLiteral("refused.txt"));
        QVERIFY(refused.finished);
        QVERIFY(!refused.success);
        CertificateErrorDialog *question = nullptr;
        QVERIFY(KivoraTest::waitUntil([&question] { return (question = openQuestion()) != nullptr; }, 10000));
        QVERIFY2(question->windowTitle().contains(QStringLiteral("Server Authentication")),
            qPrintable(question->windowTitle()));
        QVERIFY(alice->certificateTrust().overrideCertificate.isEmpty());

        QSignalSpy saved(alice, &KivAccount::updatedAccount);
        QVERIFY(press(question, QStringLiteral("&Trust this certificate")));
        QVERIFY(saved.count() > 0 || saved.wait(5000));
        // The certificate the upload service showed, the one the login shows too.
        const QByteArray trusted = alice->storedSettings().tlsOverrideCertificate;
        QCOMPARE(QCA::Certificate::fromDER(trusted).commonName(), server->domain());

        const UploadResult accepted = uploadThrough(alice, "kivora trusted", QStringLiteral("trusted.txt"));
        QVERIFY(accepted.finished);
        QVERIFY2(accepted.success, qPrintable(accepted.status));
        QVERIFY(!openQuestion());
    }
};

KIVORA_TEST(ConHttpServerTest)
#include "tst_conhttp_server.moc"
