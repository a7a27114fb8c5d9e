#include "webview.h"

#include "iconsetfactory.h"
#include "urlobject.h"

#include <QtGui/QContextMenuEvent>
#include <QtWebEngineCore/QWebEngineContextMenuRequest>
#include <QtWebEngineCore/QWebEngineFindTextResult>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWidgets/QMenu>

WebView::WebView(QWidget *parent)
    : QWebEngineView(parent)
{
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
    page()->findText(text, flags, [done = std::move(done)](const QWebEngineFindTextResult &result) {
        if (done)
            done(result.numberOfMatches() > 0);
    });
}

void WebView::copySelected()
{
    if (page()->hasSelection() && !page()->selectedText().isEmpty())
        page()->triggerAction(QWebEnginePage::Copy);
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
        event->ignore();
        return;
    }
    QMenu *menu = createContextMenu();
    if (!menu)
        return;
    menu->exec(mapToGlobal(event->pos()));
    event->accept();
    delete menu;
}

void WebView::openDevTools()
{
    auto *devTools = new QWebEngineView();
    devTools->setAttribute(Qt::WA_DeleteOnClose);
    devTools->setWindowIcon(IconsetFactory::iconPixmap(QStringLiteral("kiv/logo_128")));
    devTools->setWindowTitle(QStringLiteral("Kiv WebView DevTools"));
    page()->setDevToolsPage(devTools->page());
    devTools->show();
}
