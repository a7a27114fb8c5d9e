#include "webview.h"

#include "chatviewcon.h"
#include "iconsetfactory.h"
#include "urlobject.h"
#include "webenginegraphics.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QContextMenuEvent>
#include <QtWebEngineCore/QWebEngineContextMenuRequest>
#include <QtWebEngineCore/QWebEngineFindTextResult>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWidgets/QMenu>

#include <memory>

WebView::WebView(QWidget *parent)
    : QWebEngineView(parent)
{
    // The GL context and the profile are set up before this view's page exists: the engine
    // starts with the page, and no request escapes the profile's filter.
    WebEngineGraphics::ensureShareContext();
    if (ChatViewCon *con = ChatViewCon::instance())
        con->prepareEngine();
    setAcceptDrops(false);
    setAttribute(Qt::WA_NativeWindow);
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    connectPageActions();
}

WebView::~WebView() = default;

void WebView::addContextMenuAction(QAction *action)
{
    contextMenuActions.append(action);
}

void WebView::connectPageActions()
{
    QWebEnginePage *p = page();
    connect(
        p->action(QWebEnginePage::Copy), &QAction::triggered, this, &WebView::textCopiedEvent, Qt::UniqueConnection);
    connect(p->action(QWebEnginePage::Cut), &QAction::triggered, this, &WebView::textCopiedEvent, Qt::UniqueConnection);
    connect(p->action(QWebEnginePage::InspectElement), &QAction::triggered, this, &WebView::openDevTools,
        Qt::UniqueConnection);
    connect(p, &QWebEnginePage::loadStarted, this, &WebView::loadStartedEvent, Qt::UniqueConnection);
    connect(p, &QWebEnginePage::loadFinished, this, &WebView::loadFinishedEvent, Qt::UniqueConnection);
    connect(p, &QWebEnginePage::findTextFinished, this, &WebView::findFinished, Qt::UniqueConnection);
}

bool WebView::isLoading() const
{
    return loading;
}

void WebView::findText(const QString &text, bool backward, bool caseSensitive, std::function<void(bool found)> done)
{
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    if (caseSensitive)
        flags |= QWebEnginePage::FindCaseSensitively;
    FindRequest request { text, flags, std::move(done) };
    if (text.isEmpty()) {
        // Clearing is not answered by the engine: it only removes the marks.
        waitingFind.reset();
        if (runningFind)
            runningFind->done = nullptr;
        lastFindText.clear();
        page()->findText(QString());
        if (request.done)
            request.done(false);
        return;
    }
    if (runningFind) {
        waitingFind = std::move(request);
        return;
    }
    startFind(std::move(request));
}

void WebView::startFind(FindRequest request)
{
    // The engine takes the same text as a step to the next match, and a step with other
    // flags is never answered: such a search starts afresh.
    if (request.text == lastFindText && request.flags != lastFindFlags)
        page()->findText(QString());
    lastFindText = request.text;
    lastFindFlags = request.flags;
    const QString text = request.text;
    const QWebEnginePage::FindFlags flags = request.flags;
    runningFind = std::move(request);
    if (!findGuard) {
        // A search the engine never answers must not hold back the next one for good.
        findGuard = new QTimer(this);
        findGuard->setSingleShot(true);
        findGuard->setInterval(3000);
        connect(findGuard, &QTimer::timeout, this, [this] {
            runningFind.reset();
            lastFindText.clear();
            if (waitingFind) {
                FindRequest next = std::move(*waitingFind);
                waitingFind.reset();
                startFind(std::move(next));
            }
        });
    }
    findGuard->start();
    page()->findText(text, flags);
}

void WebView::findFinished(const QWebEngineFindTextResult &result)
{
    if (!runningFind)
        return;
    findGuard->stop();
    FindRequest finished = std::move(*runningFind);
    runningFind.reset();
    if (waitingFind) {
        // The field changed meanwhile: this answer is about an older text.
        FindRequest next = std::move(*waitingFind);
        waitingFind.reset();
        startFind(std::move(next));
        return;
    }
    if (finished.done)
        finished.done(result.numberOfMatches() > 0);
}

void WebView::copySelected()
{
    // Through the action, so copying from here is reported like copying from the page.
    if (page()->hasSelection() && !page()->selectedText().isEmpty())
        page()->action(QWebEnginePage::Copy)->trigger();
}

void WebView::linkClickedEvent(const QUrl &url)
{
    URLObject::instance()->popupAction(url.toString(QUrl::FullyEncoded));
}

void WebView::textCopiedEvent()
{
    qWarning("Fixme: convert clipboard html images");
}

void WebView::loadStartedEvent()
{
    loading = true;
}

void WebView::loadFinishedEvent(bool ok)
{
    if (!ok)
        qDebug("webview page load failed");
    loading = false;
}

QMenu *WebView::createContextMenu()
{
    if (loading)
        return nullptr;
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    const QUrl link = request ? request->linkUrl() : QUrl();
    if (link.isEmpty()) {
        auto *menu = new QMenu(this);
        if (page()->selectedText().isEmpty()) {
            menu->addAction(page()->action(QWebEnginePage::SelectAll));
        } else {
            menu->addAction(page()->action(QWebEnginePage::Copy));
            menu->addActions(contextMenuActions);
        }
        menu->addAction(page()->action(QWebEnginePage::InspectElement));
        return menu;
    }
    if (link.scheme() == QLatin1String("addnick"))
        return nullptr;
    return URLObject::instance()->createPopupMenu(link.toString(QUrl::FullyEncoded));
}

void WebView::contextMenuEvent(QContextMenuEvent *event)
{
    if (loading)
        return;
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (request && request->linkUrl().scheme() == QLatin1String("addnick")) {
        // The chat view around offers the nick menu. The engine calls this handler
        // directly, so an ignored event would never travel up: hand it on explicitly.
        event->ignore();
        if (QWidget *chatView = parentWidget()) {
            QContextMenuEvent forwarded(
                event->reason(), mapTo(chatView, event->pos()), event->globalPos(), event->modifiers());
            forwarded.ignore();
            QCoreApplication::sendEvent(chatView, &forwarded);
            event->setAccepted(forwarded.isAccepted());
        }
        return;
    }
    QMenu *menu = createContextMenu();
    if (!menu)
        return;
    // No loop of its own: the view may go while the menu is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(event->pos()));
    event->accept();
}

void WebView::openDevTools()
{
    auto *devTools = new QWebEngineView();
    devTools->setAttribute(Qt::WA_DeleteOnClose);
    devTools->setWindowIcon(IconsetFactory::iconPixmap(QStringLiteral("kiv/logo_128")));
    devTools->setWindowTitle(QStringLiteral("Kivora WebView DevTools"));
    page()->setDevToolsPage(devTools->page());
    devTools->show();
}
