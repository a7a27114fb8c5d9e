#pragma once

#include "pagestubs.h"

#include <QtCore/QPointer>
#include <QtCore/QScopedPointer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWebEngineCore/QWebEnginePage>

class QWebChannel;
class QWebEngineView;

// Serves the chat pages the way the program's local server does, on the test scheme
// "kivtest://page/": the page library and themes from the compiled resources, the web
// channel script, generated icons, avatars and pictures, and the session page under the
// same content security policy and script nonces the program uses. Remote links of the
// test host images.example.org are answered with generated pictures; every other request
// to the network is blocked and recorded.
namespace PageSite {
QUrl baseUrl();
void install();
void reset();
// Path → body that replaces what the site would serve.
void setOverride(const QString &path, const QByteArray &body);
void setSessionHtml(const QString &html);
QStringList networkRequests();
} // namespace PageSite

class ConsolePage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList messages;

protected:
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString &message, int line, const QString &source) override;
};

// One chat session page of a theme, opened the way the program opens it: the theme is
// loaded on a hidden loading page first, then its session page is shown in a view.
class PageHarness {
public:
    PageHarness();
    ~PageHarness();

    StubUtil util;
    QScopedPointer<StubLoader> loader;
    QScopedPointer<StubSession> session;

    // Runs the theme's loading page; true when the adapter reported success.
    bool loadTheme(const QString &themeId = QStringLiteral("kiv/new_classic"), const QString &style = QString(),
        const QHash<QString, QString> &overrides = {});
    // Shows the stored page as a session; true once the theme signalled it is ready.
    bool openSession(bool isMuc);
    QWebEngineView *view() const { return view_; }
    ConsolePage *page() const { return page_; }

    QVariant js(const QString &script);
    void send(const QVariantMap &item);
    // Waits until every call the page made before now has reached the stubs.
    bool barrier();
    // Centre of the first element the selector finds, in view coordinates; (-1,-1) without one.
    QPoint centreOf(const QString &selector);
    // Real mouse clicks on the view's content.
    void click(const QPoint &position, Qt::MouseButton button = Qt::LeftButton);
    // The view as it is drawn, once it shows the page.
    QImage grab();

private:
    QWebEngineView *view_ = nullptr;
    ConsolePage *page_ = nullptr;
    QWebChannel *channel_ = nullptr;
    int barrierCount_ = 0;
};

namespace PageSite {
// Serves a session page's relative files from this built-in theme's folder, and the icons
// of the program's iconset the themes show, so pictures of a theme look as in the program.
void serveTheme(const QString &themeId);
} // namespace PageSite
