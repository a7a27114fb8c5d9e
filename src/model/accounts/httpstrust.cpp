#include "httpstrust.h"

#include "accountconnection.h"
#include "kivaccount.h"
#include "programdirs.h"
#include "servercertificates.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslError>

namespace {

// A host and the DER form of a certificate it showed.
using Sighting = std::pair<QString, QByteArray>;

} // namespace

class HttpsTrust::Private {
public:
    AccountList accounts;
    // "Connect anyway" holds for the rest of the session: the request it was asked for
    // has failed already, and its next try is what the user let through.
    QSet<Sighting> letThrough;
    // One open question for each sighting, however many requests meet it.
    QSet<Sighting> asking;
};

HttpsTrust::HttpsTrust(AccountList accounts, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->accounts = std::move(accounts);
}

HttpsTrust::~HttpsTrust() = default;

void HttpsTrust::watch(QNetworkAccessManager *network)
{
    connect(network, &QNetworkAccessManager::sslErrors, this, &HttpsTrust::judge, Qt::UniqueConnection);
}

void HttpsTrust::judge(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // A request pinned to an address names the host it is for as the name to verify.
    const QString peerName = reply->request().peerVerifyName();
    const QString host = (peerName.isEmpty() ? reply->url().host() : peerName).toLower();
    QCA::CertificateChain chain;
    const QList<QSslCertificate> shown = reply->sslConfiguration().peerCertificateChain();
    for (const QSslCertificate &certificate : shown) {
        const QCA::Certificate converted = QCA::Certificate::fromDER(certificate.toDer());
        if (converted.isNull())
            return;
        chain.append(converted);
    }
    if (chain.isEmpty() || host.isEmpty())
        return;

    // The same judgement as the account's TLS layer makes: its authorities, RFC 6125 names.
    CertificateQuestion question;
    question.host = host;
    question.certificate = chain.first();
    question.validity = chain.validate(loadCaCertificates(ProgramInfo::certDirs()), {}, QCA::UsageTLSServer);
    const bool hostMatches = question.certificate.matchesHostName(host);
    question.result = question.validity != QCA::ValidityGood ? QCA::TLS::InvalidCertificate
        : hostMatches                                        ? QCA::TLS::Valid
                                                             : QCA::TLS::HostMismatch;
    const Sighting sighting { host, question.certificate.toDER() };
    if (question.result == QCA::TLS::Valid || d->letThrough.contains(sighting)) {
        reply->ignoreSslErrors(errors);
        return;
    }

    QPointer<KivAccount> owner;
    CertificateQuestion asked;
    for (KivAccount *account : d->accounts()) {
        if (!account->servesHost(host))
            continue;
        CertificateQuestion judged = question;
        if (storedTrustAccepts(account->connection()->storedTrust(), hostMatches, &judged)) {
            reply->ignoreSslErrors(errors);
            return;
        }
        if (!owner) {
            owner = account;
            asked = judged;
        }
    }
    // Nobody vouches for it: the request fails with the toolkit's errors.
    if (!owner || d->asking.contains(sighting))
        return;
    d->asking.insert(sighting);
    // An account that goes takes its question along, unanswered.
    auto *pending = new QObject(owner);
    connect(pending, &QObject::destroyed, this, [this, sighting] { d->asking.remove(sighting); });
    const QPointer<HttpsTrust> guard(this);
    owner->askAboutServiceCertificate(asked, [guard, pending, sighting](CertificateAnswer answer) {
        delete pending;
        if (guard && answer == CertificateAnswer::ConnectAnyway)
            guard->d->letThrough.insert(sighting);
    });
}
