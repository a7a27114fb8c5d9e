/*
 * Decides where navigation in a chat page may lead. Main-frame link clicks, form posts and history
 * moves are cancelled and passed to PageLinkHandler::open(); other main-frame loads pass only for
 * about:blank or the server's origin. A window the page opens becomes a short-lived ExtBrowserPage
 * that hands its URL to the same handler. The replaceable opener and question are static, so one
 * setting holds for every chat page.
 */
#include "chatviewpage.h"

#include "openurl.h"

#include <QtCore/QSet>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

PageLinkHandler::Opener &customOpener()
{
    static PageLinkHandler::Opener opener;
    return opener;
}

PageLinkHandler::Question &customQuestion()
{
    static PageLinkHandler::Question question;
    return question;
}

bool askUser(const QUrl &url)
{
    const auto answer = QMessageBox::question(QApplication::activeWindow(), ChatViewPage::tr("Open link"),
        ChatViewPage::tr("The chat asks to open this link with another program:\n%1\nOpen it?")
            .arg(url.toDisplayString()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

// port() is -1 when the URL names none, so an address with its default port written out differs
// from the same address without it.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

void PageLinkHandler::setOpener(const Opener &opener)
{
    customOpener() = opener;
}

void PageLinkHandler::setQuestion(const Question &question)
{
    customQuestion() = question;
}

void PageLinkHandler::open(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    static const QSet<QString> opened { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("xmpp"),
        QStringLiteral("mailto") };
    // Nick links belong to the view's menus, and these never leave the page safely.
    static const QSet<QString> refused { QStringLiteral("addnick"), QStringLiteral("javascript"),
        QStringLiteral("data"), QStringLiteral("blob"), QStringLiteral("about"), QStringLiteral("file") };
    if (refused.contains(scheme) || url.isEmpty())
        return;
    // Up to the question this means that consent is needed, and after it that consent was given:
    // tel asks first, https does not.
    const bool agreed = !opened.contains(scheme);
    if (agreed) {
        const Question &question = customQuestion();
        if (!(question ? question(url) : askUser(url)))
            return;
    }
    if (customOpener())
        customOpener()(url);
    else if (agreed)
        // The user said yes to this very link; the program's own opener would refuse it.
        QDesktopServices::openUrl(url);
    else
        openUrl(url);
}

ChatViewPage::ChatViewPage(QObject *parent)
    : QWebEnginePage(parent)
{
}

void ChatViewPage::setServerUrl(const QUrl &url)
{
    server = url;
}

bool ChatViewPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame)
        return true;
    if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted || type == NavigationTypeBackForward) {
        PageLinkHandler::open(url);
        return false;
    }
    // Clicks were handled above, so even a link to the local server goes to the handler. Without
    // isValid(), an unset server would match a URL that has no scheme, host or port either.
    if (url == QUrl(QStringLiteral("about:blank")) || (server.isValid() && sameOrigin(url, server)))
        return true;
    qDebug("Chat page: refused to leave the local server for %s", qPrintable(url.toDisplayString()));
    return false;
}

QWebEnginePage *ChatViewPage::createWindow(WebWindowType)
{
    return new ExtBrowserPage;
}

ExtBrowserPage::ExtBrowserPage(QObject *parent)
    : QWebEnginePage(parent)
{
}

bool ExtBrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    PageLinkHandler::open(url);
    // Deferred because the engine is still inside a call on this page; createWindow() gave it no
    // parent that would delete it.
    deleteLater();
    return false;
}
