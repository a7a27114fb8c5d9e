/*
 * Shows a web page in a Qt WebEngine view and wires the page's own actions and load signals to
 * handlers of this class. The load signals set and clear one loading flag, and while it is set no
 * context menu is offered. A right click goes through contextMenuEvent(), which either passes nick
 * links on to the parent widget or runs the menu that createContextMenu() builds from page
 * actions, added actions or a link's own menu. Searches report back through a callback tied to the
 * page's search result signal.
 */
#include "webview.h"

#include "iconsetfactory.h"
#include "urlobject.h"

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
    // The handlers hang on the page object that is current now. Unique connections mean that a
    // second call for the same page does not make a handler run twice.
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
    // The engine takes the same text as a step to the next match, and a step with other
    // flags is never answered: such a search starts afresh.
    if (text == lastFindText && flags != lastFindFlags)
        page()->findText(QString());
    lastFindText = text;
    lastFindFlags = flags;
    // The engine reports every search through this signal; the callback form of
    // findText is not always called back.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(page(), &QWebEnginePage::findTextFinished, this,
        [connection, done = std::move(done)](const QWebEngineFindTextResult &result) {
            // Disconnecting destroys this lambda: keep what it needs first.
            const std::function<void(bool)> report = done;
            // The handle exists only once connect() has returned, later than the lambda is built,
            // so both share it through a pointer that is filled in afterwards.
            const std::shared_ptr<QMetaObject::Connection> keep = connection;
            disconnect(*keep);
            if (report)
                report(result.numberOfMatches() > 0);
        });
    // Started after the connection is made, so the result cannot arrive unheard.
    page()->findText(text, flags);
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
    // A failed load ends the loading state too; otherwise the flag would stay set and block the
    // context menu.
    if (!ok)
        qDebug("webview page load failed");
    loading = false;
}

// Builds the menu for the last right click. Returns null while a page loads and for nick links,
// which contextMenuEvent() hands on before it gets here. The caller has to delete the menu.
QMenu *WebView::createContextMenu()
{
    if (loading)
        return nullptr;
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    // Without a request the link counts as empty, which leads to the plain page menu.
    const QUrl link = request ? request->linkUrl() : QUrl();
    if (link.isEmpty()) {
        // The menu borrows its actions: addAction() takes no ownership, so deleting the menu
        // leaves the page's actions and the added ones intact.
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
            // The position is translated for the new receiver: with this view at 10,40 in its
            // parent, a click at 5,5 becomes 15,45. The global position stays as it is.
            QContextMenuEvent forwarded(
                event->reason(), mapTo(chatView, event->pos()), event->globalPos(), event->modifiers());
            // Starts out ignored, so being accepted afterwards means that a handler took it; that
            // outcome is copied to the original event.
            forwarded.ignore();
            QCoreApplication::sendEvent(chatView, &forwarded);
            event->setAccepted(forwarded.isAccepted());
        }
        return;
    }
    QMenu *menu = createContextMenu();
    if (!menu)
        return;
    // exec() returns when the menu has closed, so the menu can be deleted below.
    menu->exec(mapToGlobal(event->pos()));
    event->accept();
    delete menu;
}

void WebView::openDevTools()
{
    auto *devTools = new QWebEngineView();
    // The window has no parent, so closing it is what frees it.
    devTools->setAttribute(Qt::WA_DeleteOnClose);
    devTools->setWindowIcon(IconsetFactory::iconPixmap(QStringLiteral("kiv/logo_128")));
    devTools->setWindowTitle(QStringLiteral("Kiv WebView DevTools"));
    page()->setDevToolsPage(devTools->page());
    devTools->show();
}
