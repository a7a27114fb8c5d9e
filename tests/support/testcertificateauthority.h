#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QSslCertificate;
class QSslKey;

namespace KivoraTest {

// A private certificate authority made at test time, so TLS tests never depend on
// the system trust store or on certificates that expire in the repository.
// Everything it writes lives in one folder: its own temporary one unless given.
class TestCertificateAuthority {
public:
    enum class KeyType { EcP256, Rsa2048 };

    // What to put in a certificate. Empty dates mean "an hour ago" and "30 days on".
    struct Request {
        QString commonName;
        QStringList dnsNames;
        QStringList ipAddresses;
        QStringList xmppAddresses; // subjectAltName otherName id-on-xmppAddr (1.3.6.1.5.5.7.8.5)
        QStringList extraCommonNames; // more CN entries after the first
        QDateTime notBefore;
        QDateTime notAfter;
        KeyType keyType = KeyType::EcP256;
    };

    // An issued certificate and its private key, as PEM files and bytes.
    struct Certificate {
        QString certificateFile;
        QString keyFile;
        QByteArray certificatePem;
        QByteArray keyPem;

        bool isNull() const { return certificatePem.isEmpty(); }
        QSslCertificate certificate() const;
        QSslKey key() const;
    };

    explicit TestCertificateAuthority(
        const QString &directory = QString(), const QString &name = QStringLiteral("Kivora Test CA"));
    ~TestCertificateAuthority();

    bool isValid() const;
    QString errorString() const;
    QString directory() const;
    QString name() const;

    QString certificateFile() const;
    QByteArray certificatePem() const;
    QSslCertificate certificate() const;
    QString keyFile() const;

    // Signed by this authority: "good" when the names and dates fit.
    Certificate issue(const QString &commonName, const QStringList &dnsNames = QStringList(),
        const QStringList &ipAddresses = QStringList(), const QDateTime &notBefore = QDateTime(),
        const QDateTime &notAfter = QDateTime());
    Certificate issue(const Request &request);

    // Signed by this authority but valid only in the past.
    Certificate issueExpired(const QString &commonName, const QStringList &dnsNames = QStringList(),
        const QStringList &ipAddresses = QStringList());

    // Signed by its own key: no authority vouches for it.
    Certificate issueSelfSigned(const QString &commonName, const QStringList &dnsNames = QStringList(),
        const QStringList &ipAddresses = QStringList());
    Certificate issueSelfSigned(const Request &request);

    // Signed by a second authority that nobody trusts.
    Certificate issueUntrusted(const QString &commonName, const QStringList &dnsNames = QStringList(),
        const QStringList &ipAddresses = QStringList());
    TestCertificateAuthority *untrustedAuthority();

    // Signed by a second authority, trusted like this one, whose own certificate has
    // expired; the issued certificate itself is within its dates.
    Certificate issueByExpiredAuthority(const QString &commonName, const QStringList &dnsNames = QStringList());
    // That authority's certificate (PEM), to trust it.
    QByteArray expiredAuthorityPem();

private:
    Q_DISABLE_COPY(TestCertificateAuthority)
    class Private;
    QScopedPointer<Private> d;
};

} // namespace KivoraTest
