/*
 * Tests QCA's certificate and key classes with certificates that a test authority issues on the
 * spot. initTestCase prepares one server certificate and one trusted collection; later tests only
 * read them, and copy the collection when they need to add to it. The data-driven tests issue a
 * certificate for each row instead, so that names and validity can vary. Where QCA could agree
 * with its own mistakes, the encoded certificate is also read back with plain OpenSSL calls.
 */
#include "testcertificateauthority.h"
#include "testregistry.h"

#include <QtCrypto>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <openssl/x509v3.h>

using KivoraTest::TestCertificateAuthority;

class TestQcaCertificates : public QObject {
    Q_OBJECT

private:
    // Declared first so that QCA is set up before the members below are built and shut down only
    // after they are destroyed.
    QCA::Initializer m_init;
    TestCertificateAuthority m_ca;
    // Holds just the root of the test authority; tests that need another root add it to a copy.
    QCA::CertificateCollection m_trusted;
    QCA::Certificate m_server;

    // PEM is plain ASCII, so Latin-1 loses nothing. Text that cannot be parsed gives a null
    // certificate, not an exception, so callers check isNull() where it matters.
    static QCA::Certificate load(const TestCertificateAuthority::Certificate &issued)
    {
        return QCA::Certificate::fromPEM(QString::fromLatin1(issued.certificatePem));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If this fails, QtTest skips the remaining tests, which could not work without the
        // authority.
        QVERIFY2(m_ca.isValid(), qPrintable(m_ca.errorString()));
        m_trusted.addCertificate(QCA::Certificate::fromPEMFile(m_ca.certificateFile()));
        TestCertificateAuthority::Request request;
        request.commonName = QStringLiteral("chat.example.org");
        // The names cover the cases matchesHostNames needs: an exact name, a wildcard one level
        // down, and one address of each family.
        request.dnsNames = { QStringLiteral("chat.example.org"), QStringLiteral("*.muc.example.org") };
        request.ipAddresses = { QStringLiteral("127.0.0.1"), QStringLiteral("::1") };
        request.xmppAddresses = { QStringLiteral("example.org") };
        m_server = load(m_ca.issue(request));
        QVERIFY(!m_server.isNull());
    }

    void readsSubjectAndIssuer()
    {
        const QCA::CertificateInfo subject = m_server.subjectInfo();
        QCOMPARE(m_server.commonName(), QStringLiteral("chat.example.org"));
        // The values come back in the order of the request, since the lists are compared element
        // by element.
        QCOMPARE(subject.values(QCA::DNS),
            (QStringList { QStringLiteral("chat.example.org"), QStringLiteral("*.muc.example.org") }));
        QCOMPARE(subject.values(QCA::IPAddress), (QStringList { QStringLiteral("127.0.0.1"), QStringLiteral("::1") }));
        QCOMPARE(subject.values(QCA::XMPP), QStringList { QStringLiteral("example.org") });
        // The issuer field must name the authority; together with a different subject this is what
        // makes the certificate not self-signed.
        QCOMPARE(m_server.issuerInfo().value(QCA::CommonName), m_ca.name());
        QVERIFY(!m_server.isSelfSigned());
        QVERIFY(!m_server.isCA());
        QVERIFY(m_server.notValidBefore() < QDateTime::currentDateTimeUtc());
        QVERIFY(m_server.notValidAfter() > QDateTime::currentDateTimeUtc());
        QVERIFY(!m_server.serialNumber().toString().isEmpty());
        QVERIFY(m_trusted.certificates().first().isCA());
    }

    void infoKeepsFieldsKnownOnlyByOid()
    {
        const QCA::CertificateInfoType serial(QStringLiteral("2.5.4.5"), QCA::CertificateInfoType::DN);
        QCA::CertificateInfo info;
        info.insert(QCA::CommonName, QStringLiteral("chat.example.org"));
        info.insert(serial, QStringLiteral("4711"));
        info.insert(QCA::CertificateInfoType(QStringLiteral("2.5.4.97"), QCA::CertificateInfoType::DN),
            QStringLiteral("VATDE-1"));
        QCOMPARE(serial.known(), QCA::CertificateInfoTypeKnown(-1));
        QCOMPARE(info.value(serial), QStringLiteral("4711"));
        QCOMPARE(info.value(QCA::CommonName), QStringLiteral("chat.example.org"));
        QVERIFY(serial != QCA::CertificateInfoType(QCA::CommonName));
    }

    void encodingsRoundTrip()
    {
        const QByteArray der = m_server.toDER();
        QCOMPARE(QCA::Certificate::fromDER(der), m_server);
        // Starts out as an error, so ConvertGood below proves that fromPEM really wrote the
        // result.
        QCA::ConvertResult result = QCA::ErrorFile;
        QCOMPARE(QCA::Certificate::fromPEM(m_server.toPEM(), &result), m_server);
        QCOMPARE(result, QCA::ConvertGood);
        // Bad content and an unreadable file are kept apart: the first gives ErrorDecode, the
        // second ErrorFile, and both give a null certificate.
        QVERIFY(QCA::Certificate::fromDER("not a certificate", &result).isNull());
        QCOMPARE(result, QCA::ErrorDecode);
        QVERIFY(QCA::Certificate::fromPEMFile(QStringLiteral("/nonexistent/file.pem"), &result).isNull());
        QCOMPARE(result, QCA::ErrorFile);

        // Fingerprints are hashes of the DER form.
        const QString sha1 = QCA::Hash(QStringLiteral("sha1")).hashToString(der);
        // SHA-1 has 20 bytes and MD5 has 16, with two hex digits for each byte: 40 and 32
        // characters.
        QCOMPARE(sha1.size(), 40);
        QCOMPARE(QCA::Hash(QStringLiteral("md5")).hashToString(der).size(), 32);
    }

    void matchesHostNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("match");
        QTest::newRow("exact") << "chat.example.org" << true;
        // Host names compare without regard to case, and a single dot at the end only marks the
        // name as fully qualified.
        QTest::newRow("case and dot") << "Chat.Example.ORG." << true;
        // The star stands for exactly one label: "room" fits, "a.room" is two labels, and plain
        // muc.example.org leaves nothing for it.
        QTest::newRow("wildcard label") << "room.muc.example.org" << true;
        QTest::newRow("wildcard is one label") << "a.room.muc.example.org" << false;
        QTest::newRow("wildcard needs a label") << "muc.example.org" << false;
        QTest::newRow("other host") << "example.org" << false;
        QTest::newRow("ipv4") << "127.0.0.1" << true;
        // Addresses are compared by value and not as text, so the long form and the bracketed form
        // both equal the ::1 in the certificate.
        QTest::newRow("ipv6 long form") << "0:0:0:0:0:0:0:1" << true;
        QTest::newRow("ipv6 brackets") << "[::1]" << true;
        QTest::newRow("mapped ipv4 is not ipv4") << "::ffff:127.0.0.1" << false;
        QTest::newRow("other ip") << "127.0.0.2" << false;
        // The same text stands in the certificate, but a host to connect to is a real name, so a
        // pattern is refused even when it is equal letter by letter.
        QTest::newRow("wildcard in host") << "*.muc.example.org" << false;
        // An empty host must not match by accident, for example by comparing equal to a field that
        // is absent.
        QTest::newRow("empty") << "" << false;
    }

    void matchesHostNames()
    {
        QFETCH(QString, host);
        QFETCH(bool, match);
        QCOMPARE(m_server.matchesHostName(host), match);
    }

    void wildcardsOnlyInTheLeftmostLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("match");
        QTest::newRow("inner wildcard") << "www.*.example.org"
                                        << "www.a.example.org" << false;
        // The star has to be the whole label; "w*" is not expanded to "www".
        QTest::newRow("partial label") << "w*.example.org"
                                       << "www.example.org" << false;
        // Such a pattern would cover each host directly below a top-level domain, so at least two
        // labels must follow the star.
        QTest::newRow("under a tld") << "*.org"
                                     << "example.org" << false;
        QTest::newRow("leftmost") << "*.example.org"
                                  << "www.example.org" << true;
        // An empty name tells the test to issue a certificate without DNS names and to put the
        // host in the common name.
        QTest::newRow("common name used without dns names") << ""
                                                            << "cn.example.org" << true;
    }

    // Where a certificate names its hosts, its common name names none of them.
    void commonNameCountsOnlyWithoutOtherNames_data()
    {
        QTest::addColumn<QString>("commonName");
        QTest::addColumn<QStringList>("dnsNames");
        QTest::addColumn<QStringList>("ipAddresses");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("match");
        const QStringList none;
        QTest::newRow("dns name wins") << "other.example.org" << QStringList { "chat.example.org" } << none
                                       << "chat.example.org" << true;
        // One DNS name is enough to switch the common name off, although here it equals the host
        // exactly.
        QTest::newRow("common name ignored")
            << "other.example.org" << QStringList { "chat.example.org" } << none << "other.example.org" << false;
        QTest::newRow("wildcard common name ignored")
            << "*.example.org" << QStringList { "chat.example.org" } << none << "www.example.org" << false;
        QTest::newRow("address in the common name ignored")
            << "127.0.0.1" << QStringList { "chat.example.org" } << none << "127.0.0.1" << false;
        // The counterpart of the row above: the same address is accepted once it stands in the
        // address list.
        QTest::newRow("address given as an address") << "other.example.org" << QStringList { "chat.example.org" }
                                                     << QStringList { "127.0.0.1" } << "127.0.0.1" << true;
        // With both lists empty, the common name is the only name left, and it is used.
        QTest::newRow("common name alone") << "other.example.org" << none << none << "other.example.org" << true;
    }

    void commonNameCountsOnlyWithoutOtherNames()
    {
        QFETCH(QString, commonName);
        QFETCH(QStringList, dnsNames);
        QFETCH(QStringList, ipAddresses);
        QFETCH(QString, host);
        const QCA::Certificate cert = load(m_ca.issue(commonName, dnsNames, ipAddresses));
        QVERIFY(!cert.isNull());
        // Makes sure the common name really got into the certificate; otherwise the rows that
        // expect it to be ignored would pass for the wrong reason.
        QCOMPARE(cert.commonName(), commonName);
        QTEST(cert.matchesHostName(host), "match");
    }

    void wildcardsOnlyInTheLeftmostLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(bool, match);
        const QStringList names = name.isEmpty() ? QStringList() : QStringList { name };
        // With a DNS name under test the common name is set to "nothing", so that a match can come
        // only from the DNS name.
        const QCA::Certificate cert = load(m_ca.issue(name.isEmpty() ? host : QStringLiteral("nothing"), names));
        QCOMPARE(cert.matchesHostName(host), match);
    }

    void validatesAgainstTrustedCertificates_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("validity");
        QTest::newRow("good") << "good" << int(QCA::ValidityGood);
        QTest::newRow("self-signed") << "self" << int(QCA::ErrorSelfSigned);
        // Signed by an authority that is not in the trusted collection, which is reported as an
        // invalid CA and not as a self-signed certificate.
        QTest::newRow("untrusted") << "untrusted" << int(QCA::ErrorInvalidCA);
        QTest::newRow("expired") << "expired" << int(QCA::ErrorExpired);
        // Here the fault lies with the issuer, and the result must say so rather than report the
        // certificate itself as expired.
        QTest::newRow("expired CA") << "expired CA" << int(QCA::ErrorExpiredCA);
    }

    void validatesAgainstTrustedCertificates()
    {
        QFETCH(QString, kind);
        QFETCH(int, validity);
        TestCertificateAuthority::Certificate issued;
        const QString cn = QStringLiteral("host");
        // Any kind not named in a condition, here "expired", ends in the last branch.
        if (kind == QLatin1String("good"))
            issued = m_ca.issue(cn);
        else if (kind == QLatin1String("self"))
            issued = m_ca.issueSelfSigned(cn);
        else if (kind == QLatin1String("untrusted"))
            issued = m_ca.issueUntrusted(cn);
        else if (kind == QLatin1String("expired CA"))
            issued = m_ca.issueByExpiredAuthority(cn);
        else
            issued = m_ca.issueExpired(cn);
        // A copy, so that the expired authority added for one row does not stay trusted for the
        // others.
        QCA::CertificateCollection trusted = m_trusted;
        if (kind == QLatin1String("expired CA"))
            trusted.addCertificate(QCA::Certificate::fromPEM(QString::fromLatin1(m_ca.expiredAuthorityPem())));
        const QCA::Certificate cert = load(issued);
        // The second collection would hold untrusted intermediates; none are needed, as each
        // issuer signs directly. The same certificate as a chain of one must give the same
        // verdict.
        QCOMPARE(int(cert.validate(trusted, QCA::CertificateCollection())), validity);
        QCOMPARE(int(QCA::CertificateChain(cert).validate(trusted)), validity);
    }

    void systemStoreHasAuthorities()
    {
        QVERIFY(QCA::haveSystemStore());
        const QCA::CertificateCollection store = QCA::systemStore();
        // Depends on the authorities installed on the machine. The bound is only a rough sign that
        // a real store was read and not a stray file or two.
        QVERIFY(store.certificates().size() > 10);
        QVERIFY(store.certificates().first().isCA());
    }

    void collectionFileRoundTrip()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("bundle.pem"));
        QCA::CertificateCollection c = m_trusted;
        c.addCertificate(m_server);
        QVERIFY(c.toFlatTextFile(file));
        const QCA::CertificateCollection back = QCA::CertificateCollection::fromFlatTextFile(file);
        // Lists are compared, so the order has to survive the file as well as the content.
        QCOMPARE(back.certificates(), c.certificates());
    }

    void selfSignedCertificateFromOptions()
    {
        const QCA::PrivateKey key = QCA::KeyGenerator().createRSA(2048);
        QVERIFY(key.isRSA());
        QCOMPARE(key.bitSize(), 2048);
        QCA::CertificateOptions opts;
        QCA::CertificateInfo info;
        info.insert(QCA::CommonName, QStringLiteral("dtls peer"));
        opts.setInfo(info);
        opts.setSerialNumber(QCA::BigInteger(42));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Starting a minute back keeps the certificate valid even though its times are stored in
        // whole seconds and clocks may differ slightly.
        opts.setValidityPeriod(now.addSecs(-60), now.addDays(30));
        const QCA::Certificate cert(opts, key);
        QVERIFY(!cert.isNull());
        QVERIFY(cert.isSelfSigned());
        QCOMPARE(cert.commonName(), QStringLiteral("dtls peer"));
        QCOMPARE(cert.serialNumber().toString(), QStringLiteral("42"));
        // With nothing trusted at all the verdict is still ErrorSelfSigned, which tells this case
        // from a missing issuer.
        QCOMPARE(
            int(cert.validate(QCA::CertificateCollection(), QCA::CertificateCollection())), int(QCA::ErrorSelfSigned));
    }

    void selfSignedCertificateCarriesUsageAndAuthority_data()
    {
        QTest::addColumn<bool>("authority");
        QTest::addColumn<int>("pathLimit");
        // The -1 doubles as the expected value at the end: X509_get_pathlen returns -1 when the
        // certificate has no path limit.
        QTest::newRow("end entity for DTLS") << false << -1;
        QTest::newRow("authority with a path limit") << true << 8;
    }

    void selfSignedCertificateCarriesUsageAndAuthority()
    {
        QFETCH(bool, authority);
        QFETCH(int, pathLimit);
        const QCA::PrivateKey key = QCA::KeyGenerator().createRSA(2048);
        QCA::CertificateOptions opts;
        QCA::CertificateInfo info;
        info.insert(QCA::CommonName, QStringLiteral("dtls.example.org"));
        info.insert(QCA::XMPP, QStringLiteral("romeo@example.org/Kivora"));
        opts.setInfo(info);
        // This is 2^32 - 1, too large for a signed 32-bit int and therefore given as text. Its top
        // bit is set, so a slip in sign or width on the way to DER and back would change the
        // decimal text.
        opts.setSerialNumber(QCA::BigInteger(QStringLiteral("4294967295")));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        opts.setValidityPeriod(now, now.addDays(30));
        QCA::Constraints constraints { QCA::DigitalSignature, QCA::KeyEncipherment, QCA::DataEncipherment,
            QCA::ClientAuth, QCA::ServerAuth };
        if (authority) {
            // Without certificate signing among its usages OpenSSL sees no authority.
            constraints += QCA::KeyCertificateSign;
            // The limit is the number of intermediate authorities that may follow below this one.
            opts.setAsCA(pathLimit);
        }
        opts.setConstraints(constraints);
        const QCA::Certificate cert(opts, key);
        QVERIFY(!cert.isNull());
        QCOMPARE(cert.isCA(), authority);
        QCOMPARE(cert.serialNumber().toString(), QStringLiteral("4294967295"));
        QCOMPARE(cert.subjectInfo().values(QCA::XMPP), QStringList { QStringLiteral("romeo@example.org/Kivora") });

        // What OpenSSL itself reads from the encoding.
        const QByteArray der = cert.toDER();
        // d2i_X509 moves the pointer it is given past the data it has read, so it gets a variable
        // of its own.
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
        X509 *x = d2i_X509(nullptr, &p, long(der.size()));
        QVERIFY(x);
        const uint32_t usage = X509_get_key_usage(x);
        const uint32_t extended = X509_get_extended_key_usage(x);
        const long pathLength = X509_get_pathlen(x);
        const int ca = X509_check_ca(x);
        // The values are copied out and the certificate is freed before the comparisons, because a
        // failing QCOMPARE returns from the function at once and would leak it.
        X509_free(x);
        // Masked to the three usages common to both rows; certificate signing differs between them
        // and is checked by itself below.
        QCOMPARE(usage & (KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT),
            uint32_t(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT));
        QCOMPARE((usage & KU_KEY_CERT_SIGN) != 0, authority);
        // Compared without a mask, so an extended usage nobody asked for fails the test too.
        QCOMPARE(extended, uint32_t(XKU_SSL_CLIENT | XKU_SSL_SERVER));
        // X509_check_ca returns different nonzero values for different kinds of authority, so only
        // zero or nonzero counts.
        QCOMPARE(ca != 0, authority);
        QCOMPARE(pathLength, long(pathLimit));
    }

    void privateKeyPemWithPassphrase()
    {
        const QCA::PrivateKey key = QCA::KeyGenerator().createRSA(1024);
        const QString pem = key.toPEM(QCA::SecureArray("pass"));
        QVERIFY(pem.contains(QLatin1String("ENCRYPTED")));
        // Starts as ConvertGood, the opposite of what is expected, so ErrorPassphrase can only
        // come from the call.
        QCA::ConvertResult result = QCA::ConvertGood;
        QVERIFY(QCA::PrivateKey::fromPEM(pem, QCA::SecureArray("wrong"), &result).isNull());
        QCOMPARE(result, QCA::ErrorPassphrase);
        QCOMPARE(QCA::PrivateKey::fromPEM(pem, QCA::SecureArray("pass")), key);
        // The DER form is written without a passphrase and so needs none to be read.
        QCOMPARE(QCA::PrivateKey::fromDER(key.toDER()), key);
    }
};

KIVORA_TEST(TestQcaCertificates)
#include "tst_certificates.moc"
