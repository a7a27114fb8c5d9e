/*
 * Runs a chat page inside the test process and lets a test drive it. A custom URL scheme answers
 * the page's requests from overrides, built-in resources and drawn pictures, while an interceptor
 * records requests that leave the scheme, then redirects or blocks them. Both work on one
 * process-wide site state, which a new harness clears. The usual order is to construct the
 * harness, load a theme so that a temporary page produces its HTML, then open a session that
 * serves this HTML. Scripts, clicks, messages and screenshots need that open session.
 */
#include "pageharness.h"

#include "testwait.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {

const char schemeName[] = "kivtest";
const char remoteImageHost[] = "images.example.org";

// Schemes must be known before the application starts.
struct SchemeRegistration {
    SchemeRegistration()
    {
        // Host syntax gives the scheme's URLs a host and no port, so the page has a proper origin
        // and root-relative paths such as "/loader" resolve against it.
        QWebEngineUrlScheme scheme(schemeName);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
} schemeRegistration;

// The %1 is filled with the nonce of a single response. Pictures and media from http and https are
// let through here so that their requests get as far as NetworkGuard, which records them.
const char policy[]
    = "default-src 'none'; script-src 'self' 'nonce-%1' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: https: http:; media-src 'self' https: http:; font-src 'self' data:; "
      "connect-src 'self'; frame-src https:";

// Without a letter this draws a disc, inset by one pixel, on a transparent ground. With a letter
// it fills the whole rectangle and centres the letter in white at three fifths of the height, so a
// 64 pixel picture gets 38 pixel text.
QByteArray png(const QSize &size, const QColor &color, const QString &letter = QString())
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (letter.isEmpty()) {
        painter.drawEllipse(QRectF(QPointF(1, 1), QSizeF(size) - QSizeF(2, 2)));
    } else {
        painter.drawRect(image.rect());
        QFont font = painter.font();
        font.setPixelSize(size.height() * 3 / 5);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(image.rect(), Qt::AlignCenter, letter);
    }
    // Painting has to end before the image is encoded below.
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// A file that cannot be opened gives an empty array, which requestStarted() turns into a "not
// found" answer.
QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray contentType(const QString &path)
{
    if (path.endsWith(QLatin1String(".js")))
        return "application/javascript";
    if (path.endsWith(QLatin1String(".css")))
        return "text/css";
    if (path.endsWith(QLatin1String(".png")))
        return "image/png";
    return "text/html";
}

// State shared by the scheme handler, the interceptor and the PageSite functions. Overrides are
// keyed by the URL path with its leading slash, without host or query.
class SiteState {
public:
    QHash<QString, QByteArray> overrides;
    QString sessionHtml;
    QStringList networkRequests;
};

SiteState &state()
{
    static SiteState site;
    return site;
}

// The session page as the program serves it: every script tag carries the response's nonce.
QByteArray sessionPage()
{
    // Each response gets a fresh nonce. The same value must go into the script tags and the
    // policy, or the page's inline scripts are refused.
    const QString nonce = QString::number(QRandomGenerator::global()->generate64(), 16);
    QString html = state().sessionHtml;
    html.replace(QLatin1String("<script"), QStringLiteral("<script nonce=\"%1\"").arg(nonce));
    const QString meta = QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">")
                             .arg(QString::fromLatin1(policy).arg(nonce));
    // A policy in a meta tag governs only what follows it, so it goes right after "<head>" (6
    // characters), ahead of the scripts. HTML without that exact tag gets it at the very front.
    // Empty session HTML therefore still yields a body that is not empty, and the request does not
    // fail.
    const int head = int(html.indexOf(QLatin1String("<head>")));
    if (head >= 0)
        html.insert(head + 6, meta);
    else
        html.prepend(meta);
    return html.toUtf8();
}

// Builds the page that makes the theme adapter load a theme. Once the document is parsed it opens
// the web channel, publishes the two service objects as globals, which the theme code expects, and
// calls loadTheme() with the style. The outcome comes back through the loader's signals.
QByteArray loaderPage(const QString &style)
{
    QString escaped = style;
    // Backslashes are doubled before quotes are escaped. The other way round, the backslash added
    // before a quote would itself be doubled and the quote would end the script string early.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("<!DOCTYPE html><html><head>"
                          "<script src=\"/kiv/themes/chatview/moment-with-locales.js\"></script>"
                          "<script src=\"/kiv/themes/chatview/util.js\"></script>"
                          "<script src=\"/kiv/themes/chatview/kiv/adapter.js\"></script>"
                          "<script src=\"/kiv/static/qwebchannel.js\"></script>"
                          "<script>document.addEventListener(\"DOMContentLoaded\", function () {"
                          " new QWebChannel(qt.webChannelTransport, function (channel) {"
                          " window.srvLoader = channel.objects.srvLoader; window.srvUtil = channel.objects.srvUtil;"
                          " initKivTheme().adapter.loadTheme(\"%1\"); }); });</script>"
                          "</head><body></body></html>")
        .arg(escaped)
        .toUtf8();
}

class SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        const QString path = url.path();
        QByteArray body;
        // Overrides come first, so they can replace any path, even "/" and "/loader". An override
        // with an empty body makes its path "not found".
        if (state().overrides.contains(path)) {
            body = state().overrides.value(path);
        } else if (path.isEmpty() || path == QLatin1String("/")) {
            body = sessionPage();
        } else if (path == QLatin1String("/loader")) {
            body = loaderPage(QUrlQuery(url).queryItemValue(QStringLiteral("style"), QUrl::FullyDecoded));
        } else if (path == QLatin1String("/kiv/static/qwebchannel.js")) {
            body = resource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        } else if (path.startsWith(QLatin1String("/kiv/themes/"))) {
            // The prefix is 12 characters long: "/kiv/themes/chatview/util.js" is read from
            // ":/themes/chatview/util.js".
            body = resource(QStringLiteral(":/themes/") + path.mid(12));
        } else if (path.startsWith(QLatin1String("/kiv/icon/"))) {
            body = png(
                QSize(16, 16), path.contains(QLatin1String("info")) ? QColor(QRgb(0x3a7bd5)) : QColor(QRgb(0x2e9e5b)));
        } else if (path.startsWith(QLatin1String("/kiv/avatar/"))) {
            const QString name = path.mid(12);
            // The hash modulo 360 gives a hue from 0 to 359, so a name keeps its colour from one
            // request to the next. The picture shows the first letter in upper case; "anna" gives
            // an "A".
            const QColor color = QColor::fromHsv(int(qHash(name) % 360), 150, 200);
            body = png(QSize(64, 64), color, name.left(1).toUpper());
        } else if (path.startsWith(QLatin1String("/pictures/"))) {
            body = png(QSize(240, 120), QColor(QRgb(0xe08a1e)));
        } else {
            // Anything else is taken as a file of the new_classic theme. The path brings its own
            // leading slash. Files of another theme must be registered with serveTheme().
            body = resource(QStringLiteral(":/themes/chatview/kiv/new_classic") + path);
        }
        if (body.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The reply is read after this method returns, so the buffer belongs to the job and lives
        // as long as it does.
        auto *buffer = new QBuffer(job);
        buffer->setData(body);
        job->reply(contentType(path), buffer);
    }
};

class NetworkGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Requests of the page's own scheme pass unrecorded. Others are noted under their original URL
    // before anything is done with them, so tests can see what the page tried to fetch.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1String(schemeName))
            return;
        state().networkRequests.append(url.toString());
        if (url.host() == QLatin1String(remoteImageHost)) {
            // The base URL ends in a slash, so "/a.png" on the image host becomes
            // "/pictures/a.png" on the test site, where requestStarted() draws a picture for it.
            info.redirect(QUrl(PageSite::baseUrl().toString() + QStringLiteral("pictures") + url.path()));
            return;
        }
        info.block(true);
    }
};

} // namespace

namespace PageSite {

QUrl baseUrl()
{
    return QUrl(QStringLiteral("kivtest://page/"));
}

// Works once per process, however many harnesses are created. The default profile owns both
// objects, and they keep serving later harnesses through the shared state.
void install()
{
    static SchemeHandler *handler = nullptr;
    if (handler)
        return;
    handler = new SchemeHandler(QWebEngineProfile::defaultProfile());
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(schemeName, handler);
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(
        new NetworkGuard(QWebEngineProfile::defaultProfile()));
}

// Drops overrides, session HTML and recorded requests together. The harness constructor calls
// this, so overrides and served themes must be set after the harness is created.
void reset()
{
    state() = SiteState();
}

void setOverride(const QString &path, const QByteArray &body)
{
    state().overrides.insert(path, body);
}

void setSessionHtml(const QString &html)
{
    state().sessionHtml = html;
}

QStringList networkRequests()
{
    return state().networkRequests;
}

} // namespace PageSite

void ConsolePage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel, const QString &message, int line, const QString &source)
{
    messages.append(QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message));
}

PageHarness::PageHarness()
{
    PageSite::install();
    PageSite::reset();
}

PageHarness::~PageHarness()
{
    // The page and the channel are children of the view and go with it. This happens before the
    // members are destroyed, so the channel is gone before the objects it publishes.
    delete view_;
}

// Leaves the theme's HTML and metadata in a new loader, where openSession() picks the HTML up.
// Returns false on a failure signal or when no signal comes within 20 seconds.
bool PageHarness::loadTheme(const QString &themeId, const QString &style, const QHash<QString, QString> &overrides)
{
    // A loading page costs a new page process: a theme the tests do not change is loaded once.
    static QHash<QString, QString> loadedHtml;
    static QHash<QString, QVariantMap> loadedMetaData;
    const QString key = themeId + QLatin1Char('|') + style;
    loader.reset(new StubLoader(themeId));
    loader->overrides = overrides;
    // Overrides can change the result, so a call that has them neither reads nor fills the cache.
    if (overrides.isEmpty() && loadedHtml.contains(key)) {
        loader->html = loadedHtml.value(key);
        loader->metaData = loadedMetaData.value(key);
        return true;
    }
    ConsolePage page;
    QWebChannel channel;
    channel.registerObject(QStringLiteral("srvLoader"), loader.data());
    channel.registerObject(QStringLiteral("srvUtil"), &util);
    page.setWebChannel(&channel);
    // The spies must exist before the page is loaded, or an early signal would be missed.
    QSignalSpy finished(loader.data(), &StubLoader::finished);
    QSignalSpy failed(loader.data(), &StubLoader::failed);
    QUrl url = PageSite::baseUrl().resolved(QUrl(QStringLiteral("loader")));
    // The style is percent-encoded because a bare "&" would end the query value: "a&b" travels as
    // "a%26b" and is decoded again by the scheme handler.
    url.setQuery(QStringLiteral("style=") + QString::fromUtf8(QUrl::toPercentEncoding(style)));
    page.load(url);
    if (!KivoraTest::waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 20000))
        qWarning("the loading page never reported: %s", qPrintable(page.messages.join(QLatin1Char('\n'))));
    const bool loaded = !finished.isEmpty() && failed.isEmpty();
    // Only successful loads are kept, so a failed one is tried again on the next call.
    if (loaded && overrides.isEmpty()) {
        loadedHtml.insert(key, loader->html);
        loadedMetaData.insert(key, loader->metaData);
    }
    return loaded;
}

bool PageHarness::openSession(bool isMuc)
{
    // The old view goes first, since its channel still refers to the session that is replaced on
    // the next line.
    delete view_;
    session.reset(new StubSession(isMuc));
    view_ = new QWebEngineView;
    page_ = new ConsolePage(view_);
    view_->setPage(page_);
    channel_ = new QWebChannel(view_);
    channel_->registerObject(QStringLiteral("srvUtil"), &util);
    channel_->registerObject(QStringLiteral("srvSession"), session.data());
    page_->setWebChannel(channel_);
    // The scheme handler builds "/" from this HTML, so it has to be set before the view loads the
    // base URL.
    PageSite::setSessionHtml(loader ? loader->html : QString());
    view_->resize(640, 480);
    view_->show();
    QSignalSpy inited(session.data(), &StubSession::inited);
    view_->load(PageSite::baseUrl());
    if (!inited.wait(20000)) {
        qWarning("the session page never signalled: %s", qPrintable(page_->messages.join(QLatin1Char('\n'))));
        return false;
    }
    return true;
}

// Turns the asynchronous script call into a blocking one. After a timeout the result is an invalid
// QVariant, which callers read as false, 0 or an empty list.
QVariant PageHarness::js(const QString &script)
{
    bool done = false;
    QVariant result;
    page_->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    // The page's requests, its site and its web channel are served on this thread: waits
    // never nap (as QTest::qWaitFor does), or each round trip pays for the nap.
    if (!KivoraTest::waitUntil([&] { return done; }, 10000))
        qWarning("script did not return: %s", qPrintable(script));
    return result;
}

// Returns without waiting for the page to handle the message.
void PageHarness::send(const QVariantMap &item)
{
    emit session->newMessage(item);
}

// Has the page call back over the web channel with a unique mark and waits until the session
// records it. Calls the page sent over the channel earlier have then arrived too. With the counter
// at 2, the mark is "barrier3" and the awaited entry "nickInsertClick:barrier3".
bool PageHarness::barrier()
{
    const QString mark = QStringLiteral("barrier%1").arg(++barrierCount_);
    js(QStringLiteral("srvSession.nickInsertClick('%1'); true").arg(mark));
    const QString call = QStringLiteral("nickInsertClick:") + mark;
    const bool reached = KivoraTest::waitUntil([&] { return session->calls.contains(call); }, 10000);
    // The mark is taken out again so that tests examining the recorded calls do not see it.
    session->calls.removeAll(call);
    return reached;
}

// Gives the centre of the first match in viewport coordinates, as click() takes them, or (-1, -1)
// if nothing matches or the script does not return. The selector is placed between double quotes,
// so quotes inside it should be single.
QPoint PageHarness::centreOf(const QString &selector)
{
    const QVariantList centre
        = js(QStringLiteral("(function () { var e = document.querySelector(\"%1\");"
                            " if (!e) return [-1, -1]; var r = e.getBoundingClientRect();"
                            " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()")
                 .arg(selector))
              .toList();
    return centre.size() == 2 ? QPoint(centre.at(0).toInt(), centre.at(1).toInt()) : QPoint(-1, -1);
}

void PageHarness::click(const QPoint &position, Qt::MouseButton button)
{
    // The web view hands input to an inner widget, its focus proxy, so the events must go there.
    // The view itself is used when there is none.
    QWidget *target = view_->focusProxy() ? view_->focusProxy() : view_;
    QTest::mouseMove(target, position);
    QTest::mouseClick(target, button, Qt::NoModifier, position);
}

QImage PageHarness::grab()
{
    // Every picture decoded and two frames drawn since.
    const bool decoded = KivoraTest::waitUntil(
        [&] {
            // A broken picture counts as complete but has a natural width of 0, so it holds this
            // wait until the timeout. A page without pictures passes at once.
            return js(QStringLiteral("Array.prototype.every.call(document.images,"
                                     " function (i) { return i.complete && i.naturalWidth > 0; })"))
                .toBool();
        },
        5000);
    // The counter is set back to 0 first, or the 2 left by an earlier grab would end the wait
    // immediately. The nested callback runs one frame after the outer one.
    js(QStringLiteral("window.kivTestFrames = 0; requestAnimationFrame(function () {"
                      " requestAnimationFrame(function () { window.kivTestFrames = 2; }); }); true"));
    const bool framed
        = KivoraTest::waitUntil([&] { return js(QStringLiteral("window.kivTestFrames")).toInt() == 2; }, 5000);
    if (!decoded || !framed)
        qWarning("pictures or frames of the page missing");
    QImage image;
    // The compositor draws a moment after the document changed: wait for a picture with content.
    const bool drawn = KivoraTest::waitUntil(
        [&] {
            image = view_->grab().toImage();
            QSet<QRgb> colours;
            // Sampling every seventh pixel both ways keeps the check cheap: 640 by 480 pixels need
            // 92 * 69 = 6348 reads. A blank view has a single colour, while more than 8 count as
            // content. On timeout the last picture is still returned, after a warning.
            for (int y = 0; y < image.height(); y += 7) {
                for (int x = 0; x < image.width(); x += 7)
                    colours.insert(image.pixel(x, y));
            }
            return colours.size() > 8;
        },
        5000);
    if (!drawn)
        qWarning("the view showed no content");
    return image;
}

namespace PageSite {

// Registers a theme's files as root-level overrides, which take precedence over the new_classic
// fallback. They last until the next reset().
void serveTheme(const QString &themeId)
{
    const QString base = QStringLiteral(":/themes/chatview/") + themeId + QLatin1Char('/');
    QDirIterator files(base, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Cutting one character less than the base keeps its final slash, so "style/main.css"
        // below the base is served as "/style/main.css".
        setOverride(path.mid(base.size() - 1), resource(path));
    }
    const QDir iconset(
        qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/resources/iconsets/system/default"));
    const QStringList icons = iconset.entryList({ QStringLiteral("kiv-*.png") }, QDir::Files);
    for (const QString &name : icons) {
        // Removes the leading "kiv-" and the trailing ".png", 8 characters in all: "kiv-info.png"
        // is served as "/kiv/icon/kiv/info". Icons without a file here are still drawn by
        // requestStarted().
        const QString iconName = QStringLiteral("kiv/") + name.mid(4, name.size() - 8);
        setOverride(QStringLiteral("/kiv/icon/") + iconName, resource(iconset.filePath(name)));
    }
}

} // namespace PageSite
