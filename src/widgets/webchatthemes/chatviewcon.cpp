/*
 * Answers the chat pages' requests to the local web server and sets up the web engine they run in.
 * Fixed addresses for theme files, icons, avatars and scripts are served by free functions, while
 * the default handler, routeToSession, finds the page session a request belongs to and passes it
 * on to the handler registered for it. A handler returns true once it has taken a request and
 * false when it has no answer. The functions at the end turn C++ values into script text.
 */
#include "chatviewcon.h"

#include "avatarfactory.h"
#include "chatviewurlrequestinterceptor.h"
#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivthememanager_p.h"
#include "programdirs.h"
#include "webenginegraphics.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWebEngineCore/QWebEngineProfile>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

// Empties itself when the controller is deleted with its parent, so instance() then gives null and
// init can create a new one.
QPointer<ChatViewCon> chatViewConInstance;

QString decodedPath(const QHttpRequest *req)
{
    return req->url().path(QUrl::FullyDecoded);
}

// Cuts the 12 characters of "/kiv/themes/" off the path, so "/kiv/themes/chatview/util.js" looks
// up "chatview/util.js".
bool serveThemeFile(QHttpRequest *req, QHttpResponse *res)
{
    // A name that climbs out or is absolute is refused by the path search, which also
    // keeps the found file inside its "themes" folder.
    const QString name = decodedPath(req).mid(12);
    const QString path = KivThemeManager::Private::themePath(name);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    res->setStatusCode(200);
    if (name.endsWith(QLatin1String(".js")))
        res->addHeader("Content-Type", "application/javascript;charset=utf-8");
    else if (name.endsWith(QLatin1String(".css")))
        res->addHeader("Content-Type", "text/css;charset=utf-8");
    res->end(file.readAll());
    return true;
}

bool serveIcon(QHttpRequest *req, QHttpResponse *res)
{
    const KivIcon *icon = IconsetFactory::iconPtr(decodedPath(req).mid(10));
    if (!icon)
        return false;
    const QByteArray data = icon->pngData();
    res->addHeader("Content-Type", icon->mime().toLatin1());
    res->addHeader("Content-Length", QByteArray::number(data.size()));
    // The bytes 0x1f 0x8b open gzip data: such an icon goes out as it is, and the header has the
    // browser unpack it.
    if (data.size() >= 2 && data.at(0) == char(0x1f) && data.at(1) == char(0x8b))
        res->addHeader("Content-Encoding", "gzip");
    res->setStatusCode(200);
    res->end(data);
    return true;
}

bool serveAvatar(QHttpRequest *req, QHttpResponse *res)
{
    const QString name = decodedPath(req).mid(12);
    if (name == QLatin1String("default.png")) {
        const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/default_avatar"));
        if (!icon)
            return false;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!icon->image().save(&buffer, "PNG"))
            return false;
        res->setStatusCode(200);
        res->addHeader("Content-Type", "image/png");
        res->end(png);
        return true;
    }
    // Other names are an avatar's hash in hex digits: "00ff" becomes the two bytes 0x00 0xff.
    const AvatarFactory::AvatarData avatar = AvatarFactory::avatarDataForHash(QByteArray::fromHex(name.toLatin1()));
    if (avatar.data.isEmpty())
        return false;
    res->setStatusCode(200);
    res->addHeader("Content-Type", avatar.mediaType.toLatin1());
    res->end(avatar.data);
    return true;
}

bool serveWebChannelScript(QHttpRequest *req, QHttpResponse *res)
{
    if (req->method() != "GET")
        return false;
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        // The request is answered here, so this returns true even though the script is missing.
        res->setStatusCode(404);
        res->end();
        return true;
    }
    res->setStatusCode(200);
    res->addHeader("Content-Type", "application/javascript;charset=utf-8");
    res->end(file.readAll());
    return true;
}

bool serveSiteIcon(QHttpRequest *req, QHttpResponse *res)
{
    if (req->method() != "GET")
        return false;
    const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/logo_16"));
    res->setStatusCode(200);
    res->end(icon ? icon->pngData() : QByteArray());
    return true;
}

} // namespace

class ChatViewCon::Private {
public:
    bool routeToSession(QHttpRequest *req, QHttpResponse *res);

    QObject *controller = nullptr;
    QPointer<WebServer> server;
    QMap<QString, WebServer::Handler> sessions;
    quint32 sessionCounter = 0;
    ChatViewUrlRequestInterceptor *interceptor = nullptr;
};

// Takes the session from the kivid header, or else from the start of the path. For "/t10/a.css"
// the path way hands the handler the address "/a.css" and leaves "/t10" in the request's basePath
// property, which serveSessionRequest passes to the theme's script; the header way changes
// neither.
bool ChatViewCon::Private::routeToSession(QHttpRequest *req, QHttpResponse *res)
{
    WebServer::Handler handler;
    const QString headerId = QString::fromUtf8(req->headers().value("kivid"));
    if (!headerId.isEmpty())
        handler = sessions.value(headerId);
    const QString path = decodedPath(req);
    if (!handler && path.size() >= 2) {
        const QString rest = path.mid(1);
        for (auto it = sessions.begin(); it != sessions.end();) {
            // Sessions whose handler is empty are dropped in passing; erase gives the next entry,
            // so the loop must not step again.
            if (!it.value()) {
                it = sessions.erase(it);
                continue;
            }
            const QString &id = it.key();
            if (rest.startsWith(id) && (rest.size() == id.size() || !rest.at(id.size()).isLetter())) {
                req->setProperty("basePath", QString(QLatin1Char('/') + id));
                QUrl url = req->url();
                url.setPath(rest.mid(id.size()), QUrl::DecodedMode);
                req->setUrl(url);
                handler = it.value();
            }
            // The scan does not stop at a match: the map is sorted, so a longer id comes after its
            // own prefix and replaces it. With both registered, "/t100/a" fits t10 first and then
            // t100.
            ++it;
        }
    }
    return handler && handler(req, res);
}

void ChatViewCon::init(QObject *controller, WebServer *server, bool engineOnDemand)
{
    // The first call decides: while its controller lives, a later one changes nothing, not even
    // when it asks for the engine at once.
    if (chatViewConInstance)
        return;
    chatViewConInstance = new ChatViewCon(controller, server);
    if (!engineOnDemand)
        chatViewConInstance->prepareEngine();
}

ChatViewCon *ChatViewCon::instance()
{
    return chatViewConInstance;
}

ChatViewCon::ChatViewCon(QObject *controller, WebServer *server)
    : QObject(controller)
    , d(new Private)
{
    d->controller = controller;
    d->server = server;
    if (server) {
        // This handler captures the controller, so the destructor has to take it back from the
        // server; the routes below are free functions and need no such step.
        server->setDefaultHandler(
            [this](QHttpRequest *req, QHttpResponse *res) { return d->routeToSession(req, res); });
        server->route(QStringLiteral("/kiv/themes/"), serveThemeFile);
        server->route(QStringLiteral("/kiv/icon/"), serveIcon);
        server->route(QStringLiteral("/kiv/avatar/"), serveAvatar);
        server->route(QStringLiteral("/kiv/static/qwebchannel.js"), serveWebChannelScript);
        server->route(QStringLiteral("/favicon.ico"), serveSiteIcon);
    }
}

void ChatViewCon::prepareEngine()
{
    // The interceptor doubles as the mark that the set-up was done.
    if (d->interceptor)
        return;
    // The engine looks for the shared context as it starts, with the profile.
    WebEngineGraphics::ensureShareContext();
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    d->interceptor = new ChatViewUrlRequestInterceptor(
        d->server ? d->server->serverUrl() : QUrl(), d->server ? d->server->accessToken() : QByteArray(), this);
    profile->setUrlRequestInterceptor(d->interceptor);
    const QString base = ProgramInfo::baseDir(ProgramInfo::CacheDir) + QLatin1String("/webengine");
    profile->setCachePath(base + QLatin1String("/cache"));
    profile->setPersistentStoragePath(base + QLatin1String("/presistent_storage"));
}

bool ChatViewCon::engineStarted() const
{
    return d->interceptor != nullptr;
}

ChatViewCon::~ChatViewCon()
{
    // A program that never showed a chat leaves the engine unstarted on its way out too.
    if (d->interceptor)
        QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
    // The default profile lives on without the controller, so it had to let go of the interceptor
    // before this deletion.
    delete d->interceptor;
    d->interceptor = nullptr;
    if (d->server)
        d->server->setDefaultHandler(WebServer::Handler());
    d->sessions.clear();
    delete d;
}

QString ChatViewCon::registerSessionHandler(const WebServer::Handler &handler)
{
    // Counts in steps of 16 and writes them in hex, so the ids run t0, t10, t20 and so on.
    const QString id = QLatin1Char('t') + QString::number(d->sessionCounter, 16);
    d->sessionCounter += 16;
    d->sessions.insert(id, handler);
    return id;
}

int ChatViewCon::unregisterSessionHandler(const QString &id)
{
    return int(d->sessions.remove(id));
}

QUrl ChatViewCon::serverUrl() const
{
    return d->server ? d->server->serverUrl() : QUrl();
}

WebServer *ChatViewCon::server() const
{
    return d->server;
}

// The order matters: "\r\n" is joined before a lone "\r" is turned into a line feed, or one break
// would count as two, and backslashes are doubled before the later steps add their own, which
// would otherwise be doubled too.
void escapeJSString(QString &text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    // Escapes, not continued lines: the page must see the line breaks.
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    // Older script engines take these two separators for line ends, which may not stand inside a
    // string literal.
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
}

namespace {

QString quoted(QString text)
{
    escapeJSString(text);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString variantToJS(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QColor:
        return quoted(value.toString());
    case QMetaType::QStringList: {
        QStringList items;
        for (const QString &item : value.toStringList())
            items.append(quoted(item));
        return QStringLiteral("[%1]").arg(items.join(QLatin1Char(',')));
    }
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &item : value.toList())
            items.append(variantToJS(item));
        return QStringLiteral("[%1]").arg(items.join(QLatin1Char(',')));
    }
    // Nested values follow JSON's rules here, not this function's: a date inside a map turns into
    // a string, not into a Date.
    case QMetaType::QVariantMap:
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact));
    case QMetaType::QDate:
        // Script months count from 0, and the "-1" is left for the page to work out: 5 March 2024
        // gives new Date(2024,3-1,5), whose month is 2.
        return QStringLiteral("new Date(%1)").arg(value.toDate().toString(QStringLiteral("yyyy,M-1,d")));
    case QMetaType::QDateTime:
        return QStringLiteral("new Date(%1)").arg(value.toDateTime().toString(QStringLiteral("yyyy,M-1,d,h,m,s")));
    default:
        // Numbers and booleans are their own literals, such as 42 and true.
        return value.toString();
    }
}
