#include "sharedfileroute.h"

#include "kivaccount.h"
#include "kivcontactlist.h"
#include "networkaccessmanager.h"
#include "webserver.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkRequest>

QString SharedFileRoute::prefix()
{
    return QStringLiteral("/kiv/account/");
}

SharedFileRoute::Target SharedFileRoute::resolve(const QString &path, const KivContactList *contactList)
{
    if (!contactList || !path.startsWith(prefix()))
        return Target();
    const QStringList parts = path.mid(prefix().size()).split(QLatin1Char('/'));
    if (parts.size() < 3 || parts.at(1) != QLatin1String("sharedfile") || parts.at(2).isEmpty())
        return Target();
    for (KivAccount *account : contactList->enabledAccounts()) {
        if (account->isActive() && account->userAccount().id == parts.at(0))
            return Target { account, parts.at(2) };
    }
    return Target();
}

void SharedFileRoute::install(
    NetworkAccessManager *manager, const KivContactList *contactList, const Downloader &downloader)
{
    QPointer<const KivContactList> list(contactList);
    manager->registerPathHandler(prefix(), [list, downloader](const QNetworkRequest &request) -> QNetworkReply * {
        const Target target = resolve(request.url().path(QUrl::FullyDecoded), list);
        if (!target.account || !downloader)
            return nullptr;
        return downloader(target.account, target.sourceId, request);
    });
}

void SharedFileRoute::installWebRoute(
    WebServer *server, const KivContactList *contactList, const WebDownloader &downloader)
{
    QPointer<const KivContactList> list(contactList);
    server->route(QStringLiteral("/kiv/account"),
        [list, downloader](qhttp::server::QHttpRequest *request, qhttp::server::QHttpResponse *response) {
            if (request->method() != "GET" || !downloader)
                return false;
            const Target target = resolve(request->url().path(QUrl::FullyDecoded), list);
            if (!target.account)
                return false;
            downloader(target.account, target.sourceId, request, response);
            return true;
        });
}
