/*
 * Issues throwaway certificates from a test authority and puts them through the result texts, the
 * folder loader, the display dialog and the error dialog. The authority is one member shared by
 * the test methods, but each method issues the certificates it needs, so the methods do not depend
 * on each other's order. Certificates reach QCA through the PEM files the authority wrote, and
 * expected fingerprints come from the openssl program, so the dialog is not checked against its
 * own crypto library. Dialogs are examined from outside, through child widgets found by object
 * name or by text.
 */
#include "testregistry.h"

#include "certificatedisplaydialog.h"
#include "certificateerrordialog.h"
#include "servercertificates.h"
#include "testcertificateauthority.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

namespace {

// Reads the certificate back from the file the authority wrote. A file that cannot be read or
// parsed gives a null certificate rather than an error, so a test that relies on the content
// should check isNull() first.
QCA::Certificate certificateOf(const KivoraTest::TestCertificateAuthority::Certificate &issued)
{
    return QCA::Certificate::fromPEMFile(issued.certificateFile);
}

// What openssl itself says the fingerprint is: "AA:BB:...".
QString opensslFingerprint(const QString &file, const QString &digest)
{
    // Needs the openssl program in the search path of the test run. The digest becomes an option
    // of its own, so "sha1" is passed as "-sha1".
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"), QLatin1Char('-') + digest,
            QStringLiteral("-in"), file });
    // False covers a program that could not be started as well as one that takes longer than ten
    // seconds. The caller then gets an empty string and has to notice it.
    if (!openssl.waitForFinished(10000))
        return QString();
    // The output is one line with the fingerprint behind an equals sign: from "x=AA:BB" the part
    // from index 2 on is kept, "AA:BB". Without an equals sign indexOf() gives -1 and the whole
    // output is returned.
    const QString out = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    return out.mid(out.indexOf(QLatin1Char('=')) + 1);
}

// The text must match exactly, with the ampersand that marks the shortcut key. The search goes
// through nested children too, and null means there is no such button, which the tests also use to
// show that a choice is not offered.
QPushButton *buttonWithText(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Names the active colour group explicitly, so the answer does not depend on whether the window
// has the focus during the run.
QColor textColour(QLabel *label)
{
    return label->palette().color(QPalette::Active, QPalette::WindowText);
}

// A failed QVERIFY here leaves this helper but not the test that called it; the failure is
// recorded all the same. The file is flushed and closed when the QFile goes out of scope, so the
// loader afterwards sees the whole content.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// The certificate texts, the loading of trusted authorities from folders and the two
// certificate dialogs, with certificates of a test authority.
class CertificatesTest : public QObject {
    Q_OBJECT

    KivoraTest::TestCertificateAuthority authority;

private slots:
    // The validity matters for result 2 alone: the host mismatch row passes 6 and still expects
    // the hostname text, while 2 with 6 gives "self-signed". The full stop tells the two general
    // texts apart: 2 with 64 has none, the unknown result 7 has one.
    void resultTexts_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("validity");
        QTest::addColumn<QString>("text");
        QTest::newRow("valid") << 0 << 0 << "Certificate is valid.";
        QTest::newRow("host mismatch") << 1 << 6
                                       << "The hostname does not match the one the certificate was issued to.";
        QTest::newRow("self-signed") << 2 << 6 << "Certificate is self-signed";
        QTest::newRow("expired") << 2 << 9 << "Certificate has expired";
        QTest::newRow("expired CA") << 2 << 10 << "CA has expired";
        QTest::newRow("unknown validity") << 2 << 64 << "General certificate validation error";
        QTest::newRow("no certificate") << 3 << 0 << "The server did not present a certificate.";
        QTest::newRow("other result") << 7 << 0 << "General certificate validation error.";
    }

    // Runs once for each row above. The type in each QFETCH has to be the one its column was
    // declared with.
    void resultTexts()
    {
        QFETCH(int, result);
        QFETCH(int, validity);
        QFETCH(QString, text);
        QCOMPARE(certificateResultText(result, validity), text);
    }

    // The system store comes first; a broken file is named in the log and skipped, the
    // rest of its folder and the next folder still load; an XML store counts only when
    // its root is "store".
    void loadingSkipsBrokenFiles()
    {
        // Two folders are needed to show that a broken file in the first does not keep the second
        // from loading. Both are deleted with their files when the test returns.
        QTemporaryDir first;
        QTemporaryDir second;
        const auto one = authority.issueSelfSigned(QStringLiteral("one.example.org"));
        const auto two = authority.issueSelfSigned(QStringLiteral("two.example.org"));
        const auto three = authority.issueSelfSigned(QStringLiteral("three.example.org"));
        // Has the PEM markers but no certificate between them, so a look at the markers alone
        // would not reject it. Its name sorts ahead of the good file, which therefore has to load
        // after a failure.
        writeFile(first.filePath(QStringLiteral("a-broken.pem")),
            "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
        writeFile(first.filePath(QStringLiteral("b-one.pem")), one.certificatePem);
        // The content is a good certificate, so the file name alone keeps it out. Were it read,
        // one.example.org would turn up twice and the count below would be off.
        writeFile(first.filePath(QStringLiteral("notes.txt")), one.certificatePem);
        writeFile(second.filePath(QStringLiteral("two.crt")), two.certificatePem);
        const QByteArray der = certificateOf(three).toDER().toBase64();
        // Three entries, of which one counts: a real certificate as base64 of its DER, data that
        // is no certificate, and an element without data.
        writeFile(second.filePath(QStringLiteral("store.xml")),
            "<store><certificate><data>" + der + "</data></certificate><certificate><data>AAAA</data></certificate>"
                + "<certificate/></store>");
        writeFile(second.filePath(QStringLiteral("wrongroot.xml")),
            "<other><certificate><data>" + certificateOf(one).toDER().toBase64() + "</data></certificate></other>");

        // The expectations must be set before the loading starts. Qt Test fails the test when one
        // of these messages does not arrive, so they check the log as well as keep it quiet.
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(QStringLiteral("certutil: Invalid PEM certificate: ") + first.filePath("a-broken.pem")));
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(QStringLiteral("Loading certificate in obsolete XML format: ") + second.filePath("store.xml")));
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(QStringLiteral("certutil: Invalid XML certificate: ") + second.filePath("store.xml")));
        // A store with the wrong root is still announced as XML; that its certificate does not
        // count shows in the total below.
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(
                QStringLiteral("Loading certificate in obsolete XML format: ") + second.filePath("wrongroot.xml")));
        const QList<QCA::Certificate> loaded = loadCaCertificates({ first.path(), second.path() }).certificates();
        const QList<QCA::Certificate> system = QCA::systemStore().certificates();
        // Must come before the comparison of the first entries, because first() may not be called
        // on an empty list.
        QVERIFY2(!system.isEmpty(), "the system's CA bundle is missing");
        // The three are b-one.pem, two.crt and the one good entry of store.xml. The broken file,
        // the text file, the two bad entries and the wrong root add nothing.
        QCOMPARE(loaded.size(), system.size() + 3);
        QVERIFY(loaded.first() == system.first());
        QStringList names;
        for (int i = system.size(); i < loaded.size(); ++i)
            names.append(loaded.at(i).commonName());
        // The order is part of the check. By name store.xml would come before two.crt, yet
        // two.example.org is expected ahead of three.example.org, so a folder's XML stores are
        // read after its other certificates.
        QCOMPARE(names,
            QStringList({ QStringLiteral("one.example.org"), QStringLiteral("two.example.org"),
                QStringLiteral("three.example.org") }));
    }

    // The fingerprints are openssl's own; an expired certificate's end is marked red and
    // its start green; remote names stay text.
    void displayShowsCertificateDetails()
    {
        KivoraTest::TestCertificateAuthority::Request request;
        // The markup in the name is deliberate: if the browser took it as HTML, the tags would be
        // missing from its plain text and the search for the literal name below would fail.
        request.commonName = QStringLiteral("<b>old</b>.example.org");
        request.dnsNames = { QStringLiteral("old.example.org") };
        // Both ends of the validity lie in the past, so the start is met and the end is not, which
        // gives the two dates different colours.
        request.notBefore = QDateTime::currentDateTimeUtc().addDays(-60);
        request.notAfter = QDateTime::currentDateTimeUtc().addDays(-30);
        const auto expired = authority.issue(request);
        QVERIFY(!expired.isNull());
        const QCA::Certificate certificate = certificateOf(expired);
        QVERIFY(!certificate.isNull());

        // The verdict is handed in and not worked out from the certificate, so it has to agree
        // with the dates chosen above.
        CertificateDisplayDialog dialog(certificate, QCA::TLS::InvalidCertificate, QCA::ErrorExpired);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Certificate Information"));
        auto *valid = dialog.findChild<QLabel *>(QStringLiteral("lb_valid"));
        auto *notBefore = dialog.findChild<QLabel *>(QStringLiteral("lb_notBefore"));
        auto *notAfter = dialog.findChild<QLabel *>(QStringLiteral("lb_notAfter"));
        auto *serial = dialog.findChild<QLabel *>(QStringLiteral("lb_sn"));
        auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("tb_cert"));
        QVERIFY(valid && notBefore && notAfter && serial && browser);
        QCOMPARE(valid->text(), QStringLiteral("The certificate is NOT valid!\nReason: Certificate has expired."));
        QCOMPARE(textColour(valid), QColor(129, 0, 0));
        QCOMPARE(textColour(notAfter), QColor(129, 0, 0));
        QCOMPARE(textColour(notBefore), QColor(42, 153, 59));
        QCOMPARE(notAfter->text(), certificate.notValidAfter().toString(Qt::TextDate));
        QCOMPARE(serial->text(), certificate.serialNumber().toString());

        const QString text = browser->toPlainText();
        const QString sha1 = opensslFingerprint(expired.certificateFile, QStringLiteral("sha1"));
        const QString md5 = opensslFingerprint(expired.certificateFile, QStringLiteral("md5"));
        // SHA-1 has 20 bytes, hence 19 colons. This also catches an empty answer from openssl,
        // with which the next check would find just the label and pass.
        QVERIFY(sha1.count(QLatin1Char(':')) == 19);
        QVERIFY2(text.contains(QStringLiteral("Fingerprint(SHA-1): ") + sha1), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Fingerprint(MD5): ") + md5), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Subject Details:")));
        QVERIFY(text.contains(QStringLiteral("Issuer Details:")));
        QVERIFY(text.contains(QStringLiteral("<b>old</b>.example.org")));
        QVERIFY(text.contains(QStringLiteral("Kivora Test CA")));
        // Leaves a picture in the working directory for people to look at. Whether the save worked
        // is not checked.
        dialog.grab().save(QStringLiteral("certificate-display.png"));
    }

    void displayOfNullCertificateStaysEmpty()
    {
        // The verdict says valid on purpose, so the label can stay empty solely because the
        // certificate is null.
        CertificateDisplayDialog dialog(QCA::Certificate(), QCA::TLS::Valid, QCA::ValidityGood);
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("lb_valid"))->text().isEmpty());
        QVERIFY(dialog.findChild<QTextBrowser *>(QStringLiteral("tb_cert"))->toPlainText().isEmpty());
    }

    void errorDialogOffersTheTrustThatFits_data()
    {
        // An empty domainOffered stands for the self-signed case, any other value for the host
        // mismatch. The answer travels as an int and is cast back when compared, so the enum
        // itself needs no column type.
        QTest::addColumn<QString>("domainOffered");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<int>("answer");
        QTest::newRow("trust certificate") << QString() << "&Trust this certificate" << int(CertificateAnswer::Trust);
        QTest::newRow("trust domain") << "elsewhere.example.org"
                                      << "&Trust this domain" << int(CertificateAnswer::Trust);
        QTest::newRow("connect anyway") << QString() << "&Connect anyway" << int(CertificateAnswer::ConnectAnyway);
        QTest::newRow("cancel") << QString() << "Cancel" << int(CertificateAnswer::Cancel);
    }

    void errorDialogOffersTheTrustThatFits()
    {
        QFETCH(QString, domainOffered);
        QFETCH(QString, clicked);
        QFETCH(int, answer);
        const auto selfSigned = authority.issueSelfSigned(QStringLiteral("localhost"));
        CertificateQuestion question;
        question.title = QStringLiteral("Server Authentication");
        question.host = QStringLiteral("localhost");
        question.certificate = certificateOf(selfSigned);
        // Both cases use the same self-signed certificate; the fields of the question make the
        // difference. The validity stays "self-signed" even for the mismatch, where the expected
        // text ignores it.
        question.result = domainOffered.isEmpty() ? QCA::TLS::InvalidCertificate : QCA::TLS::HostMismatch;
        question.validity = QCA::ErrorSelfSigned;
        question.domainOffered = domainOffered;
        QList<CertificateAnswer> answers;
        // The dialog is modal, yet ask() returns while it is open and the answer comes later
        // through the callback, which writes into the local list. The QPointer turns null once the
        // dialog is deleted.
        QPointer<CertificateErrorDialog> dialog
            = CertificateErrorDialog::ask(question, [&answers](CertificateAnswer given) { answers.append(given); });
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Server Authentication"));
        const QString expected = domainOffered.isEmpty()
            ? QStringLiteral("The localhost certificate failed the authenticity test.\n\nCertificate is self-signed")
            : QStringLiteral("The localhost certificate failed the authenticity test.\n\n"
                             "The hostname does not match the one the certificate was issued to.");
        bool found = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            found = found || label->text() == expected;
        QVERIFY(found);
        QVERIFY(buttonWithText(dialog, QStringLiteral("&Details...")));
        QVERIFY(buttonWithText(dialog, QStringLiteral("&Connect anyway")));
        // The trust button that does not fit has to be missing. With elsewhere.example.org
        // offered, for example, there may be no "Trust this certificate".
        QVERIFY(!buttonWithText(dialog,
            domainOffered.isEmpty() ? QStringLiteral("&Trust this domain")
                                    : QStringLiteral("&Trust this certificate")));
        // Several rows open a dialog, but one picture is enough, so just this row saves it.
        if (domainOffered.isEmpty() && clicked == QLatin1String("&Trust this certificate"))
            dialog->grab().save(QStringLiteral("certificate-error.png"));

        QPushButton *details = buttonWithText(dialog, QStringLiteral("&Details..."));
        QTest::mouseClick(details, Qt::LeftButton);
        // The details open as a child of the question. Looking at them must not count as an
        // answer, which the list below shows by holding the later click alone.
        auto *display = dialog->findChild<CertificateDisplayDialog *>();
        QVERIFY(display && display->isVisible());
        display->close();

        QPushButton *button = buttonWithText(dialog, clicked);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(answers, QList<CertificateAnswer>({ CertificateAnswer(answer) }));
        // The cancel that follows when the account then goes is no second answer.
        if (dialog)
            dialog->reject();
        QCOMPARE(answers.size(), 1);
        // The dialog is not required to be gone at once; this runs the event loop until its
        // deletion has gone through.
        QTRY_VERIFY(!dialog);
    }

    // The answer writes the trust; a closed question trusts nothing.
    void answersChangeTheTrust()
    {
        const auto selfSigned = authority.issueSelfSigned(QStringLiteral("localhost"));
        CertificateQuestion question;
        question.certificate = certificateOf(selfSigned);
        // Starts with a trusted domain and no certificate, so that both an unwanted overwrite and
        // an unwanted addition would show.
        CertificateTrust trust { QStringLiteral("kept.example.org"), QByteArray() };
        applyCertificateAnswer(CertificateAnswer::ConnectAnyway, question, &trust);
        applyCertificateAnswer(CertificateAnswer::Cancel, question, &trust);
        QCOMPARE(trust.overrideDomain, QStringLiteral("kept.example.org"));
        QVERIFY(trust.overrideCertificate.isEmpty());
        // No domain is offered here, so Trust stores the certificate's DER and must leave the
        // domain as it was.
        applyCertificateAnswer(CertificateAnswer::Trust, question, &trust);
        QCOMPARE(trust.overrideCertificate, question.certificate.toDER());
        QCOMPARE(trust.overrideDomain, QStringLiteral("kept.example.org"));
        // With a domain offered the same answer writes the domain instead: "kept.example.org" is
        // replaced by "other.example.org".
        question.domainOffered = QStringLiteral("other.example.org");
        applyCertificateAnswer(CertificateAnswer::Trust, question, &trust);
        QCOMPARE(trust.overrideDomain, QStringLiteral("other.example.org"));

        QList<CertificateAnswer> answers;
        QPointer<CertificateErrorDialog> dialog
            = CertificateErrorDialog::ask(question, [&answers](CertificateAnswer given) { answers.append(given); });
        // Closing the window presses no button and still has to give one Cancel, and give it
        // before close() returns, since no event loop runs before the comparison.
        dialog->close();
        QCOMPARE(answers, QList<CertificateAnswer>({ CertificateAnswer::Cancel }));
    }
};

KIVORA_TEST(CertificatesTest)
#include "tst_certificates.moc"
