/*
 * Builds the collection of trusted authorities and decides whether a server's certificate is
 * accepted for a connection. verifyServerCertificate() fills a question from the TLS session and
 * lets storedTrustAccepts() settle it from the host check and the account's stored trust. If that
 * fails, the question goes to the asker, and applyCertificateAnswer() records the reply in the
 * trust before the caller learns the outcome. A later connection with the same trust can then pass
 * without a question.
 */
#include "servercertificates.h"

#include "qcatlshandler.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtXml/QDomDocument>

namespace {

void loadXmlStore(const QString &path, QCA::CertificateCollection *collection)
{
    qWarning("Loading certificate in obsolete XML format: %s", qPrintable(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("store"))
        return;
    // This finds certificate elements at any depth below the root, and only the first data element
    // of each is read.
    const QDomNodeList certificates = root.elementsByTagName(QStringLiteral("certificate"));
    for (int i = 0; i < certificates.count(); ++i) {
        const QDomNodeList data = certificates.at(i).toElement().elementsByTagName(QStringLiteral("data"));
        if (data.isEmpty())
            continue;
        const QByteArray der = QByteArray::fromBase64(data.at(0).toElement().text().trimmed().toLatin1());
        // Starting from an error value means that success has to be reported by the conversion
        // itself.
        QCA::ConvertResult converted = QCA::ErrorDecode;
        const QCA::Certificate cert = QCA::Certificate::fromDER(der, &converted);
        if (converted != QCA::ConvertGood || cert.isNull()) {
            qWarning("certutil: Invalid XML certificate: %s", qPrintable(path));
            continue;
        }
        collection->addCertificate(cert);
    }
}

QString validityText(int validity)
{
    switch (validity) {
    case QCA::ValidityGood:
        return QStringLiteral("Validated");
    case QCA::ErrorRejected:
        return QStringLiteral("Root CA is marked to reject the specified purpose");
    case QCA::ErrorUntrusted:
        return QStringLiteral("Certificate not trusted for the required purpose");
    case QCA::ErrorSignatureFailed:
        return QStringLiteral("Invalid signature");
    case QCA::ErrorInvalidCA:
        return QStringLiteral("Invalid CA certificate");
    case QCA::ErrorInvalidPurpose:
        return QStringLiteral("Invalid certificate purpose");
    case QCA::ErrorSelfSigned:
        return QStringLiteral("Certificate is self-signed");
    case QCA::ErrorRevoked:
        return QStringLiteral("Certificate has been revoked");
    case QCA::ErrorPathLengthExceeded:
        return QStringLiteral("Maximum certificate chain length exceeded");
    case QCA::ErrorExpired:
        return QStringLiteral("Certificate has expired");
    case QCA::ErrorExpiredCA:
        return QStringLiteral("CA has expired");
    // Also covers ErrorValidityUnknown, the value a new question starts with.
    default:
        return QStringLiteral("General certificate validation error");
    }
}

} // namespace

QCA::CertificateCollection loadCaCertificates(const QStringList &dirs)
{
    // The folders add to the system store's certificates and replace none of them.
    QCA::CertificateCollection collection = QCA::systemStore();
    for (const QString &dirPath : dirs) {
        const QDir dir(dirPath);
        for (const QString &name : dir.entryList({ QStringLiteral("*.crt"), QStringLiteral("*.pem") }, QDir::Files)) {
            const QString path = dir.filePath(name);
            QCA::ConvertResult converted = QCA::ErrorDecode;
            const QCA::Certificate cert = QCA::Certificate::fromPEMFile(path, &converted);
            if (converted == QCA::ConvertGood && !cert.isNull())
                collection.addCertificate(cert);
            else
                qWarning("certutil: Invalid PEM certificate: %s", qPrintable(path));
        }
        for (const QString &name : dir.entryList({ QStringLiteral("*.xml") }, QDir::Files))
            loadXmlStore(dir.filePath(name), &collection);
    }
    return collection;
}

QString certificateResultText(int result, int validity)
{
    switch (result) {
    case QCA::TLS::Valid:
        return QCoreApplication::translate("CertificateHelpers", "Certificate is valid.");
    case QCA::TLS::HostMismatch:
        return QCoreApplication::translate(
            "CertificateHelpers", "The hostname does not match the one the certificate was issued to.");
    // Only here does the validity matter; the other results are explained without it.
    case QCA::TLS::InvalidCertificate:
        return validityText(validity);
    case QCA::TLS::NoCertificate:
        return QCoreApplication::translate("CertificateHelpers", "The server did not present a certificate.");
    default:
        return QCoreApplication::translate("CertificateHelpers", "General certificate validation error.");
    }
}

void applyCertificateAnswer(CertificateAnswer answer, const CertificateQuestion &question, CertificateTrust *trust)
{
    if (answer != CertificateAnswer::Trust)
        return;
    // One answer stores one kind of trust. If the question offered the name "chat.example", that
    // name is stored and overrideCertificate stays as it was; with no name offered, the exact
    // certificate is stored. Either way the previous value of that field is overwritten.
    if (!question.domainOffered.isEmpty())
        trust->overrideDomain = question.domainOffered;
    else
        trust->overrideCertificate = question.certificate.toDER();
}

// The stored name counts only when the result is Valid or HostMismatch, so a certificate that
// failed validation can pass solely by being identical to the stored one.
bool storedTrustAccepts(const CertificateTrust &trust, bool hostMatches, CertificateQuestion *question)
{
    if (question->result == QCA::TLS::Valid || question->result == QCA::TLS::HostMismatch) {
        // The caller's host check outranks the TLS result: a HostMismatch is accepted here when
        // hostMatches is true.
        if (hostMatches)
            return true;
        const QStringList names = question->certificate.subjectInfo().values(QCA::CommonName);
        // With two common names, or an empty one, no name is offered and the user's trust would go
        // to the certificate itself.
        if (names.size() == 1 && !names.first().isEmpty()) {
            question->domainOffered = names.first();
            if (question->domainOffered == trust.overrideDomain)
                return true;
        }
        // A result of Valid is rewritten too, since the name check failed; otherwise the user
        // would be asked about a certificate described as valid.
        question->result = QCA::TLS::HostMismatch;
    }
    // The emptiness test keeps an unset override from equalling an empty encoding.
    return !trust.overrideCertificate.isEmpty() && trust.overrideCertificate == question->certificate.toDER();
}

// done may run before this function returns: that happens on an empty chain, on stored trust and
// when there is no asker.
void verifyServerCertificate(QCA::TLS *tls, XMPP::QCATLSHandler *handler, CertificateTrust *trust, const QString &title,
    const QString &host, const CertificateAsker &ask, QObject *context, const std::function<void(bool accepted)> &done)
{
    const QCA::CertificateChain chain = tls->peerCertificateChain();
    if (chain.isEmpty()) {
        qWarning("Certificate chain is empty");
        done(false);
        return;
    }
    CertificateQuestion question;
    question.title = title;
    question.host = host;
    question.certificate = chain.first();
    question.result = tls->peerIdentityResult();
    question.validity = tls->peerCertificateValidity();

    // With the XMPP name check the handler judges the name, not the crypto layer.
    if (storedTrustAccepts(*trust, handler->certMatchesHostname(), &question)) {
        done(true);
        return;
    }
    if (!ask) {
        done(false);
        return;
    }
    // trust is a raw pointer, and this guard is all that protects its use in a late answer, so
    // context must not outlive the trust. With a null context each answer is ignored.
    const QPointer<QObject> guard(context);
    // The question is captured by value because the local one is gone when the answer comes later.
    ask(question, [guard, trust, question, done](CertificateAnswer answer) {
        if (!guard)
            return;
        applyCertificateAnswer(answer, question, trust);
        // ConnectAnyway accepts this connection but leaves the trust unchanged, so the next check
        // asks again.
        done(answer != CertificateAnswer::Cancel);
    });
}
