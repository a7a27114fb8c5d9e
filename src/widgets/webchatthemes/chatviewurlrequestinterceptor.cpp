#include "chatviewurlrequestinterceptor.h"

#include "webserver.h"

namespace {

const QString sessionQueryPrefix = QStringLiteral("kivId=");

// The session id a page address names, or a null string.
QString sessionIdOf(const QUrl &url)
{
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.startsWith(sessionQueryPrefix))
        return QString();
    return query.mid(sessionQueryPrefix.size());
}

} // namespace

ChatViewUrlRequestInterceptor::ChatViewUrlRequestInterceptor(
    const QUrl &serverUrl, const QByteArray &accessToken, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , serverUrl(serverUrl)
    , accessToken(accessToken)
{
}

bool ChatViewUrlRequestInterceptor::isServerUrl(const QUrl &url) const
{
    return serverUrl.isValid() && url.scheme() == serverUrl.scheme() && url.host() == serverUrl.host()
        && url.port() == serverUrl.port();
}

void ChatViewUrlRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // Both the session id and the token stay with our own server: another local port
    // must not learn either. And only our own pages (or the program itself) speak to the
    // server with the token: a frame from elsewhere inside a chat page must not.
    const QUrl initiator = info.initiator();
    // What a chat page shows of others comes through the server, which fetches it behind
    // the guard: a page that would load anything from elsewhere by itself gets nothing. A
    // frame the user asked for (a video service's player) is a page of its own.
    const QString scheme = info.requestUrl().scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
    if (web && isServerUrl(initiator) && !isServerUrl(info.requestUrl())
        && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame
        && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeSubFrame) {
        qDebug("Chat page: blocked a direct load of %s", qPrintable(info.requestUrl().toDisplayString()));
        info.block(true);
        return;
    }
    if (isServerUrl(info.requestUrl()) && (initiator.isEmpty() || isServerUrl(initiator))) {
        QString sessionId = sessionIdOf(info.requestUrl());
        if (sessionId.isNull())
            sessionId = sessionIdOf(info.firstPartyUrl());
        if (!sessionId.isNull())
            info.setHttpHeader("KivId", sessionId.toUtf8());
        info.setHttpHeader(WebServer::accessHeaderName(), accessToken);
    }
    info.setHttpHeader("Referer", QByteArray());
}
