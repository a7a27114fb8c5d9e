/*
 * Loads a chat theme by running its script in a web page of its own, then connects session views
 * to the result. load() builds the bootstrap page and queues callbacks; the script reports through
 * ChatViewJSLoader, and finishLoading settles the state and calls them. applyToSession gives a
 * session's view its channel and request handler and opens the server's address, and
 * serveSessionRequest answers what that page asks for. The loading page is kept after the load,
 * because a theme may need its script to make the HTML of each session.
 */
#include "chatviewtheme_p.h"

#include "chatviewcon.h"
#include "chatviewjsloader.h"
#include "chatviewthemejsutil.h"
#include "chatviewthemeprovider.h"
#include "chatviewthemesession.h"
#include "kivthememanager_p.h"
#include "webview.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QMetaProperty>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QLabel>

#include <memory>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

// Scripts run only from the server or with the page's nonce, so markup in a message can
// never start one. The plug-ins' chat-log scripts and receive hooks come from the program
// as text and are compiled by the page library: that needs 'unsafe-eval'.
const QByteArray contentSecurityPolicy = "default-src 'none'; script-src 'self' 'nonce-%1' 'unsafe-eval'; "
                                         "style-src 'self' 'unsafe-inline'; img-src 'self' data: https: http:; "
                                         "media-src 'self' https: http:; font-src 'self' data:; connect-src 'self'; "
                                         "frame-src https:";

// 18 random bytes make exactly 24 base64 characters, so no padding is needed. Each page gets a new
// value, which markup written beforehand cannot foresee.
QByteArray newNonce()
{
    QByteArray raw(18, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64();
}

// Lets the page's own scripts run under the policy: every script element gets the nonce.
QByteArray withNonce(const QString &html, const QByteArray &nonce)
{
    // The lookahead wants a space, a slash or the closing bracket after the name, so a longer name
    // such as "scripts" is not touched, and the element's other attributes stay in place.
    static const QRegularExpression scriptTag(
        QStringLiteral("<script(?=[\\s>/])"), QRegularExpression::CaseInsensitiveOption);
    QString result = html;
    result.replace(scriptTag, QStringLiteral("<script nonce=\"%1\"").arg(QString::fromLatin1(nonce)));
    return result.toUtf8();
}

// The nonce must be the one given to withNonce for the same page, or the browser refuses the
// page's inline scripts.
void addPageHeaders(QHttpResponse *res, const QByteArray &nonce)
{
    res->setStatusCode(200);
    res->addHeader("Content-Type", "text/html;charset=utf-8");
    QByteArray policy = contentSecurityPolicy;
    res->addHeader("Content-Security-Policy", policy.replace("%1", nonce));
}

// A script literal that also cannot end the script element it is written into.
QString scriptLiteral(const QVariant &value)
{
    return variantToJS(value).replace(QLatin1Char('<'), QLatin1String("\\u003c"));
}

QString sessionPropertiesJson(const QObject *session)
{
    QJsonObject object;
    const QMetaObject *meta = session->metaObject();
    // Starts at 0, so properties inherited from the base classes are included.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isReadable())
            continue;
        const QJsonValue value = QJsonValue::fromVariant(property.read(session));
        if (!value.isNull() && !value.isUndefined())
            object.insert(QString::fromLatin1(property.name()), value);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool isPlainTypeName(const QString &type)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(type).hasMatch();
}

} // namespace

ChatViewThemePrivate::ChatViewThemePrivate(KivThemeProvider *provider)
    : ThemePrivate(provider)
{
}

ChatViewThemePrivate::~ChatViewThemePrivate()
{
    // The last handle may go while the loading page calls in (the load's callbacks hold
    // handles) or while the time-out fires: the objects go once that call is over, and
    // the page can call nothing more on them.
    if (webView) {
        webView->page()->setWebChannel(nullptr);
        webView->deleteLater();
    }
    if (loadTimer) {
        loadTimer->stop();
        // The time-out's function captures this object, so it must be cut off before the timer's
        // delayed deletion.
        loadTimer->disconnect();
        loadTimer->deleteLater();
    }
    if (jsUtil)
        jsUtil->deleteLater();
    if (jsLoader) {
        // Cuts off the session requests that still wait for sessionHtmlReady.
        jsLoader->disconnect();
        jsLoader->deleteLater();
    }
}

bool ChatViewThemePrivate::exists()
{
    if (id.isEmpty())
        return false;
    // Looks the path up anew at each call, and load() calls this first, so a theme that has moved
    // or gone is noticed there.
    filePath = KivThemeManager::Private::themePath(QLatin1String("chatview/") + id);
    return !filePath.isEmpty();
}

bool ChatViewThemePrivate::isMuc() const
{
    return qobject_cast<GroupChatViewThemeProvider *>(provider) != nullptr;
}

QString ChatViewThemePrivate::type() const
{
    // For the id "kind/name" this is "kind", which also names the adapter's folder.
    return id.section(QLatin1Char('/'), 0, 0);
}

QByteArray ChatViewThemePrivate::packageFile(const QString &name, bool *found) const
{
    return loadData(name, found);
}

// False means the theme was not found and the callback will not be called. True means it is called
// right here for a loaded theme, or when the running load ends, with the outcome as its argument;
// a call during a load only joins the queue.
bool ChatViewThemePrivate::load(const QString &style, std::function<void(bool)> loadCallback)
{
    this->style = style;
    if (!exists())
        return false;
    if (state == Theme::Loaded) {
        loadCallback(true);
        return true;
    }
    loadCallbacks.append(std::move(loadCallback));
    if (state == Theme::Loading)
        return true;

    const char *kind = isMuc() ? "muc" : "chat";
    qDebug("Starting loading \"%s\" theme at \"%s\" for %s", qPrintable(id), qPrintable(filePath), kind);
    state = Theme::Loading;
    if (!loadTimer) {
        loadTimer = new QTimer();
        loadTimer->setSingleShot(true);
        QObject::connect(loadTimer, &QTimer::timeout, [this]() {
            qWarning("%s theme did not report its load in %d ms", qPrintable(id), loadTimeout);
            finishLoading(false);
        });
    }
    loadTimer->start(loadTimeout);

    // Fails through the event loop, so that the callbacks run after load() has returned true; with
    // the timer as context, the call is dropped if the timer is deleted first.
    if (!isPlainTypeName(type())) {
        // A type that could change the bootstrap's script addresses never gets there.
        QTimer::singleShot(0, loadTimer, [this]() { finishLoading(false); });
        return true;
    }
    if (!jsUtil) {
        delete jsLoader;
        jsLoader = new ChatViewJSLoader(this);
        jsUtil = new ChatViewThemeJSUtil(this);
    }
    if (!webView)
        webView = new WebView(nullptr);

    QWebEnginePage *page = webView->page();
    // Each load gets a fresh channel, and the objects are registered before the page is set, since
    // the script reads them as soon as it connects.
    auto *channel = new QWebChannel(page);
    if (QWebChannel *old = page->webChannel())
        old->deleteLater();
    page->setWebChannel(channel);
    channel->registerObject(QStringLiteral("srvLoader"), jsLoader);
    channel->registerObject(QStringLiteral("srvUtil"), jsUtil);

    // Both values go in with one arg() call, so a "%1" inside the style is left as it is. The
    // catch covers errors thrown while loadTheme runs; a script that stops later without a report
    // is ended by the timer.
    const QString html = QStringLiteral("<!DOCTYPE html><html><head>"
                                        "<script src=\"/kiv/themes/chatview/moment-with-locales.js\"></script>"
                                        "<script src=\"/kiv/themes/chatview/util.js\"></script>"
                                        "<script src=\"/kiv/themes/chatview/%1/adapter.js\"></script>"
                                        "<script src=\"/kiv/static/qwebchannel.js\"></script>"
                                        "<script>"
                                        "document.addEventListener(\"DOMContentLoaded\", function() {"
                                        "  new QWebChannel(qt.webChannelTransport, function(channel) {"
                                        "    window.srvLoader = channel.objects.srvLoader;"
                                        "    window.srvUtil = channel.objects.srvUtil;"
                                        "    try {"
                                        "      var kivim = initKivTheme();"
                                        "      window.kivim = kivim;"
                                        "      kivim.adapter.loadTheme(%2);"
                                        "    } catch (e) {"
                                        "      srvLoader.errorThemeLoading(String(e));"
                                        "    }"
                                        "  });"
                                        "});"
                                        "</script></head><body></body></html>")
                             .arg(type(), scriptLiteral(style));
    // The base address makes the root-relative script addresses lead to the local server.
    page->setHtml(html, ChatViewCon::instance() ? ChatViewCon::instance()->serverUrl() : QUrl());
    return true;
}

void ChatViewThemePrivate::finishLoading(bool success)
{
    if (loadTimer)
        loadTimer->stop();
    // A report after the time-out, or a second one, finds the state changed and is ignored.
    if (state != Theme::Loading)
        return;
    if (success)
        qDebug("%s theme is successfully loaded for %s", qPrintable(id), isMuc() ? "muc" : "chat");
    state = success ? Theme::Loaded : Theme::NotLoaded;
    // The list is emptied before the calls: a callback may start a new load, which would otherwise
    // append to the list being walked.
    const QList<std::function<void(bool)>> callbacks = std::exchange(loadCallbacks, {});
    for (const std::function<void(bool)> &callback : callbacks)
        callback(state == Theme::Loaded);
}

bool ChatViewThemePrivate::hasPreview() const
{
    if (filePath.isNull())
        return false;
    bool found = false;
    loadData(QStringLiteral("screenshot.png"), &found);
    return found;
}

// Gives null when there is no readable screenshot; otherwise the label has no parent and the
// caller has to take it over.
QWidget *ChatViewThemePrivate::previewWidget()
{
    QPixmap pixmap;
    if (!pixmap.loadFromData(loadData(QStringLiteral("screenshot.png"))) || pixmap.isNull())
        return nullptr;
    auto *label = new QLabel();
    label->setPixmap(pixmap);
    return label;
}

namespace {

// Serves one request of a session's page: the session's own answer first, then the
// theme's files, then the page itself.
bool serveSessionRequest(const QPointer<ChatViewThemeSession> &session, QHttpRequest *req, QHttpResponse *res)
{
    if (!session)
        return false;
    auto *theme = dynamic_cast<ChatViewThemePrivate *>(session->theme().priv());
    if (!theme)
        return false;

    if (session->serveRequest(req, res))
        return true;
    // The contents may arrive after the response object is gone, and the guard then drops the
    // answer.
    QPointer<QHttpResponse> response(res);
    if (session->getContents(req->url(), [response](bool ok, const QByteArray &data, const QByteArray &contentType) {
            if (!response)
                return;
            if (ok) {
                response->setStatusCode(200);
                response->addHeader("Content-Type", contentType);
            } else {
                response->setStatusCode(404);
            }
            response->end(data);
        }))
        return true;

    const QString path = req->url().path(QUrl::FullyDecoded);
    if (!path.isEmpty() && path != QLatin1String("/")) {
        // Trims the slashes on both sides of the joint: "res/" and "/img/a.png" give
        // "res/img/a.png".
        QString folder = theme->httpRelPath;
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        QString file = path;
        while (file.startsWith(QLatin1Char('/')))
            file.remove(0, 1);
        bool found = false;
        QByteArray data = theme->packageFile(folder.isEmpty() ? file : folder + QLatin1Char('/') + file, &found);
        if (!found)
            return false;
        // The web engine does not show TIFF, so a PNG is sent under the same name; data that
        // cannot be converted goes out as it is.
        if (!data.isEmpty() && path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive)) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImage::fromData(data).save(&buffer, "PNG");
            if (!png.isEmpty())
                data = png;
        }
        if (path.endsWith(QLatin1String(".css"), Qt::CaseInsensitive))
            res->addHeader("Content-Type", "text/css;charset=utf-8");
        res->setStatusCode(200);
        res->end(data);
        return true;
    }

    const QByteArray nonce = newNonce();
    addPageHeaders(res, nonce);
    // Without the loading page nobody could make the page: the stored one is all there is.
    if (!theme->prepareSessionHtml || !theme->jsLoader || !theme->webView) {
        res->end(withNonce(theme->html, nonce));
        return true;
    }

    const QString sessionId = session->sessionId();
    // The script makes the HTML later, so the request is answered from the signal. The connection
    // is shared with its own lambda, which ends it after one answer; with the session as context
    // it also ends when the session is deleted.
    auto connection = std::make_shared<QMetaObject::Connection>();
    ChatViewJSLoader *loader = theme->jsLoader;
    *connection = QObject::connect(loader, &ChatViewJSLoader::sessionHtmlReady, session,
        [session, response, loader, connection, nonce](const QString &id, const QString &html) {
            if (!session || id != session->sessionId())
                return;
            if (response)
                response->end(withNonce(html, nonce));
            // Disconnecting destroys this lambda: keep what it needs first.
            ChatViewJSLoader *const sessionsOwner = loader;
            const QString answeredId = id;
            const std::shared_ptr<QMetaObject::Connection> keep = connection;
            QObject::disconnect(*keep);
            sessionsOwner->unregisterSession(answeredId);
        });
    // Must come before the script runs, which can ask for this session's properties by its id.
    loader->registerSession(session);
    // Set by routeToSession when the id stood in the path, and empty when it came in the header.
    const QString basePath = req->property("basePath").toString();
    theme->webView->page()->runJavaScript(
        QStringLiteral("kivim.adapter.generateSessionHtml(%1, %2, %3);")
            .arg(scriptLiteral(sessionId),
                sessionPropertiesJson(session).replace(QLatin1Char('<'), QLatin1String("\\u003c")),
                scriptLiteral(basePath)));
    return true;
}

} // namespace

// Needs a finished load, which has set the background flag and the HTML, and an existing
// ChatViewCon.
bool ChatViewThemePrivate::applyToSession(ChatViewThemeSession *session)
{
    WebView *view = session->getWebEngineView();
    QWebEnginePage *page = view->page();
    if (transparentBackground)
        page->setBackgroundColor(Qt::transparent);

    if (QWebChannel *old = page->webChannel()) {
        // The helper belongs to the view, not to the channel, so deleting the channel alone would
        // leave one behind at each new theme.
        if (QObject *util = old->registeredObjects().value(QStringLiteral("srvUtil")))
            util->deleteLater();
        old->deleteLater();
    }
    auto *channel = new QWebChannel(view);
    auto *util = new ChatViewThemeJSUtil(this, view);
    channel->registerObject(QStringLiteral("srvUtil"), util);
    channel->registerObject(QStringLiteral("srvSession"), session);
    page->setWebChannel(channel);

    // The session table may keep the handler longer than the session lives; the guard then makes
    // it return false.
    QPointer<ChatViewThemeSession> guard(session);
    session->id = ChatViewCon::instance()->registerSessionHandler(
        [guard](QHttpRequest *req, QHttpResponse *res) { return serveSessionRequest(guard, req, res); });

    QUrl url = ChatViewCon::instance()->serverUrl();
    QUrlQuery query;
    // The id travels in the query, which leaves the path free: an empty path or "/" is what
    // serveSessionRequest answers with the page itself.
    query.addQueryItem(QStringLiteral("kivId"), session->id);
    url.setQuery(query);
    page->load(url);
    return true;
}
