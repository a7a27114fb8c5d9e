#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCrypto>

#include <functional>

class QObject;

namespace XMPP {
class QCATLSHandler;
}

// The user's trust decisions of one account (or one short-lived connection): an
// accepted certificate (DER) and an accepted single common name. Each holds one value.
struct CertificateTrust {
    QString overrideDomain;
    QByteArray overrideCertificate;
};

// A server certificate that did not pass the check, as the user is asked about it.
struct CertificateQuestion {
    QString title;
    QString host;
    QCA::Certificate certificate;
    int result = QCA::TLS::NoCertificate;
    int validity = QCA::ErrorValidityUnknown;
    // The certificate's only common name, offered for trust; empty: the certificate itself.
    QString domainOffered;
};

enum class CertificateAnswer : int { Cancel, ConnectAnyway, Trust };

// Shows the question and calls answer once, now or later; it may never call it when
// the question's owner goes first.
using CertificateAsker = std::function<void(const CertificateQuestion &, std::function<void(CertificateAnswer)>)>;

// The program's trusted authorities: the crypto layer's system store, then every
// "*.crt"/"*.pem" file and obsolete "*.xml" store of the folders. Broken files are
// skipped with a warning.
QCA::CertificateCollection loadCaCertificates(const QStringList &dirs);

// What an identity result and a validity mean, for the user.
QString certificateResultText(int result, int validity);

// Whether the stored trust accepts the certificate of the question, whose identity result
// and validity are set, without asking; hostMatches is the host check that counts for the
// connection. Otherwise the question is left as the user is to be asked it.
bool storedTrustAccepts(const CertificateTrust &trust, bool hostMatches, CertificateQuestion *question);

// Checks the handshaken server certificate against the stored trust. Without asking
// when it can; otherwise through ask, without waiting for the answer: done(accepted)
// follows, and trust holds the user's decision. Nothing is called once context is gone.
void verifyServerCertificate(QCA::TLS *tls, XMPP::QCATLSHandler *handler, CertificateTrust *trust, const QString &title,
    const QString &host, const CertificateAsker &ask, QObject *context, const std::function<void(bool accepted)> &done);

// What the user's answer does to the stored trust.
void applyCertificateAnswer(CertificateAnswer answer, const CertificateQuestion &question, CertificateTrust *trust);
