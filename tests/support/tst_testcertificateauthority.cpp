/*
 * Issues certificates of several kinds from one authority and checks what Qt and OpenSSL make of
 * them. A single authority object serves nearly all the tests, and initTestCase() makes it the one
 * trusted root of Qt's default TLS configuration, which the verification checks depend on;
 * cleanupTestCase() puts the earlier configuration back. Two helpers go to OpenSSL directly, one
 * to read XMPP addresses out of a certificate and one to match a private key to a certificate. The
 * last test builds an authority of its own, because it has to watch one being destroyed.
 */
#include "testcertificateauthority.h"
#include "testregistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslError>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <QtTest/QTest>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using KivoraTest::TestCertificateAuthority;

namespace {

// The id-on-xmppAddr values of a certificate's subjectAltName; Qt does not expose otherNames.
QStringList xmppAddresses(const QByteArray &der)
{
    QStringList result;
    // d2i_X509 advances the pointer it is given, so it gets this local one rather than anything
    // belonging to der.
    const unsigned char *data = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *cert = d2i_X509(nullptr, &data, long(der.size()));
    // Bytes that do not parse give an empty list, the same answer as a certificate without such
    // addresses.
    if (!cert)
        return result;
    // Returns a decoded copy that has to be freed here, or null when the certificate has no
    // subjectAltName. The loop condition tests for null, and GENERAL_NAMES_free accepts it.
    auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    // The 1 makes OpenSSL read the text as a dotted number only, not as an object name.
    ASN1_OBJECT *xmppAddr = OBJ_txt2obj("1.3.6.1.5.5.7.8.5", 1);
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
        // The type has to be tested first: d is a union, and otherName may be read only for
        // GEN_OTHERNAME entries. DNS and IP entries are skipped here.
        if (name->type != GEN_OTHERNAME || OBJ_cmp(name->d.otherName->type_id, xmppAddr) != 0)
            continue;
        const ASN1_TYPE *value = name->d.otherName->value;
        // The value is a union as well, so its utf8string member is valid only under this type
        // tag.
        if (value->type != V_ASN1_UTF8STRING)
            continue;
        const ASN1_UTF8STRING *text = value->value.utf8string;
        // The length is passed along because an ASN.1 string need not end in a zero byte. fromUtf8
        // copies the text, so the result outlives the frees below.
        result
            += QString::fromUtf8(reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
    }
    ASN1_OBJECT_free(xmppAddr);
    GENERAL_NAMES_free(names);
    X509_free(cert);
    return result;
}

bool keyBelongsToCertificate(const QByteArray &keyPem, const QByteArray &certificatePem)
{
    // These BIOs read straight from the byte arrays without copying them, so the arrays must live
    // until BIO_free.
    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    BIO *certBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    // PEM that cannot be read leaves a null pointer and counts as no match. The check itself
    // compares the public key in the certificate with the public half of the private key.
    const bool matches = key && cert && X509_check_private_key(cert, key) == 1;
    // A failed read or a mismatch leaves entries in the thread's OpenSSL error queue, where a
    // later, unrelated call could take them for its own.
    ERR_clear_error();
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(keyBio);
    BIO_free(certBio);
    return matches;
}

// Verification can report several errors for one certificate, so the wanted one is accepted at any
// position in the list.
bool hasError(const QList<QSslError> &errors, QSslError::SslError wanted)
{
    for (const QSslError &error : errors) {
        if (error.error() == wanted)
            return true;
    }
    return false;
}

} // namespace

class TestCertificateAuthorityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void verificationMatchesCertificateKind_data();
    void verificationMatchesCertificateKind();
    void keyFitsItsKind_data();
    void keyFitsItsKind();
    void xmppAddressGoesIntoSubjectAltName();
    void filesHoldTheIssuedPem();
    void ownFolderGoesAwayWithTheAuthority();

private:
    // Created with the test object and shared by the slots, so certificates issued in one test
    // come from the same root as those in the next.
    TestCertificateAuthority m_ca;
    QSslConfiguration m_savedDefault;
};

void TestCertificateAuthorityTest::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend");
    QVERIFY2(m_ca.isValid(), qPrintable(m_ca.errorString()));
    // QSslCertificate::verify() trusts the default configuration's authorities.
    m_savedDefault = QSslConfiguration::defaultConfiguration();
    // Changing a copy keeps the other default settings and leaves m_savedDefault as it was for the
    // restore.
    QSslConfiguration onlyOurs = m_savedDefault;
    // This replaces the list instead of adding to it, so the system's roots no longer count and a
    // chain is accepted only if it ends at m_ca.
    onlyOurs.setCaCertificates({ m_ca.certificate() });
    QSslConfiguration::setDefaultConfiguration(onlyOurs);
}

void TestCertificateAuthorityTest::cleanupTestCase()
{
    // The default configuration belongs to the whole process, so without this step later code in
    // the same executable would still trust only the test authority.
    QSslConfiguration::setDefaultConfiguration(m_savedDefault);
}

void TestCertificateAuthorityTest::verificationMatchesCertificateKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<int>("expectedError");

    // Errors travel as int, which needs no metatype registration for the enum. NoError means that
    // the error list must be empty.
    const int none = int(QSslError::NoError);
    QTest::newRow("good by name") << "good"
                                  << "localhost" << none;
    QTest::newRow("good by address") << "good"
                                     << "127.0.0.1" << none;
    QTest::newRow("good, other name") << "good"
                                      << "elsewhere.localhost" << int(QSslError::HostNameMismatch);
    QTest::newRow("expired") << "expired"
                             << "localhost" << int(QSslError::CertificateExpired);
    QTest::newRow("not yet valid") << "future"
                                   << "localhost" << int(QSslError::CertificateNotYetValid);
    QTest::newRow("self-signed") << "self-signed"
                                 << "localhost" << int(QSslError::SelfSignedCertificate);
    QTest::newRow("untrusted") << "untrusted"
                               << "localhost" << int(QSslError::UnableToGetLocalIssuerCertificate);
}

void TestCertificateAuthorityTest::verificationMatchesCertificateKind()
{
    QFETCH(QString, kind);
    QFETCH(QString, hostName);
    QFETCH(int, expectedError);

    const QStringList dns { QStringLiteral("localhost") };
    const QStringList ips { QStringLiteral("127.0.0.1") };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TestCertificateAuthority::Certificate issued;
    // A kind that matches no branch leaves issued null and fails the check after the chain, so a
    // mistyped row cannot pass unnoticed.
    if (kind == QLatin1String("good")) {
        issued = m_ca.issue(QStringLiteral("localhost"), dns, ips);
    } else if (kind == QLatin1String("expired")) {
        issued = m_ca.issueExpired(QStringLiteral("localhost"), dns, ips);
    } else if (kind == QLatin1String("future")) {
        // Valid from two days ahead until thirty days ahead, so the present moment lies before the
        // start of the period.
        issued = m_ca.issue(QStringLiteral("localhost"), dns, ips, now.addDays(2), now.addDays(30));
    } else if (kind == QLatin1String("self-signed")) {
        issued = m_ca.issueSelfSigned(QStringLiteral("localhost"), dns, ips);
    } else if (kind == QLatin1String("untrusted")) {
        issued = m_ca.issueUntrusted(QStringLiteral("localhost"), dns, ips);
    }
    QVERIFY2(!issued.isNull(), qPrintable(m_ca.errorString()));

    const QSslCertificate cert = issued.certificate();
    QVERIFY(!cert.isNull());
    // Tells the "untrusted" and "self-signed" rows apart: neither certificate chains to m_ca, but
    // only the latter is its own issuer.
    QCOMPARE(cert.isSelfSigned(), kind == QLatin1String("self-signed"));

    // The list holds the leaf alone, so its issuer has to be found among the default
    // configuration's authorities.
    const QList<QSslError> errors = QSslCertificate::verify({ cert }, hostName);
    if (expectedError == int(QSslError::NoError)) {
        // value(0) gives a default QSslError for an empty list, so the message can be built even
        // when the check passes; first() could not be called then.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).errorString()));
    } else {
        QVERIFY2(hasError(errors, QSslError::SslError(expectedError)),
            qPrintable(errors.isEmpty() ? QStringLiteral("no error") : errors.first().errorString()));
    }
}

void TestCertificateAuthorityTest::keyFitsItsKind_data()
{
    QTest::addColumn<int>("keyType");
    QTest::addColumn<int>("algorithm");
    QTest::newRow("ec") << int(TestCertificateAuthority::KeyType::EcP256) << int(QSsl::Ec);
    QTest::newRow("rsa") << int(TestCertificateAuthority::KeyType::Rsa2048) << int(QSsl::Rsa);
}

void TestCertificateAuthorityTest::keyFitsItsKind()
{
    QFETCH(int, keyType);
    QFETCH(int, algorithm);

    TestCertificateAuthority::Request request;
    request.commonName = QStringLiteral("client");
    request.keyType = TestCertificateAuthority::KeyType(keyType);
    const TestCertificateAuthority::Certificate issued = m_ca.issue(request);
    QVERIFY2(!issued.isNull(), qPrintable(m_ca.errorString()));

    const QSslKey key = issued.key();
    QVERIFY(!key.isNull());
    QCOMPARE(int(key.algorithm()), algorithm);
    QCOMPARE(key.type(), QSsl::PrivateKey);
    // The certificate must carry the same algorithm as the private key, which the checks on the
    // key alone would not show.
    QCOMPARE(int(issued.certificate().publicKey().algorithm()), algorithm);
    QVERIFY(keyBelongsToCertificate(issued.keyPem, issued.certificatePem));
    // The counter-check: a key issued for another name must not fit, or a helper that said yes to
    // everything would pass the line above.
    QVERIFY(!keyBelongsToCertificate(m_ca.issue(QStringLiteral("other")).keyPem, issued.certificatePem));
}

void TestCertificateAuthorityTest::xmppAddressGoesIntoSubjectAltName()
{
    TestCertificateAuthority::Request request;
    request.commonName = QStringLiteral("alice");
    request.dnsNames = { QStringLiteral("localhost") };
    // The second address tests the UTF-8 path: its first letter takes two bytes, so 15 characters
    // are stored as 16 bytes.
    request.xmppAddresses = { QStringLiteral("alice@localhost"), QStringLiteral("ålice@localhost") };
    const TestCertificateAuthority::Certificate issued = m_ca.issue(request);
    QVERIFY2(!issued.isNull(), qPrintable(m_ca.errorString()));

    const QSslCertificate cert = issued.certificate();
    // Compares the order of the addresses as well as their text.
    QCOMPARE(xmppAddresses(cert.toDer()), request.xmppAddresses);
    QCOMPARE(cert.subjectAlternativeNames().values(QSsl::DnsEntry), request.dnsNames);
    // The added otherName entries must not disturb ordinary verification by host name.
    QVERIFY(QSslCertificate::verify({ cert }, QStringLiteral("localhost")).isEmpty());

    const TestCertificateAuthority::Certificate plain = m_ca.issue(QStringLiteral("bob"));
    QVERIFY(xmppAddresses(plain.certificate().toDer()).isEmpty());
}

void TestCertificateAuthorityTest::filesHoldTheIssuedPem()
{
    // A common name with path separators must not steer the files out of the authority's folder.
    const TestCertificateAuthority::Certificate issued = m_ca.issue(QStringLiteral("../../escape attempt"));
    QVERIFY(!issued.isNull());

    // absolutePath() is the folder that holds the file, so both files must lie directly in the
    // authority's directory, not in a subfolder or above it.
    for (const QString &path : { issued.certificateFile, issued.keyFile })
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_ca.directory()).absolutePath());
    QFile cert(issued.certificateFile);
    QVERIFY(cert.open(QIODevice::ReadOnly));
    QCOMPARE(cert.readAll(), issued.certificatePem);
    QFile key(issued.keyFile);
    QVERIFY(key.open(QIODevice::ReadOnly));
    QCOMPARE(key.readAll(), issued.keyPem);
    // The mask keeps just the read bits of group and others, and both must be clear for the
    // private key.
    QCOMPARE(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    QFile ca(m_ca.certificateFile());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    QCOMPARE(ca.readAll(), m_ca.certificatePem());
    QVERIFY(m_ca.certificate().isSelfSigned());
}

void TestCertificateAuthorityTest::ownFolderGoesAwayWithTheAuthority()
{
    QString folder;
    {
        TestCertificateAuthority ca;
        QVERIFY(ca.isValid());
        QVERIFY(!ca.issueUntrusted(QStringLiteral("x")).isNull());
        // Copied out of the block because the authority, and its answer to directory(), ends with
        // the closing brace.
        folder = ca.directory();
        QVERIFY(QFileInfo::exists(ca.certificateFile()));
    }
    QVERIFY(!QFileInfo::exists(folder));
}

KIVORA_TEST(TestCertificateAuthorityTest)
#include "tst_testcertificateauthority.moc"
