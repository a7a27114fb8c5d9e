#pragma once

#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEnginePage>

#include <functional>

// Where a link the user activated in a chat page goes: web, chat and mail links to
// the desktop, other schemes only after the user agreed. Both are replaceable, so tests
// see the decisions without a browser or a dialog.
class PageLinkHandler {
public:
    using Opener = std::function<void(const QUrl &url)>;
    using Question = std::function<bool(const QUrl &url)>;

    static void open(const QUrl &url);
    // Null restores the default.
    static void setOpener(const Opener &opener);
    static void setQuestion(const Question &question);
};

// The page of a chat view. Link clicks, form posts and history moves in the main frame
// go to the link handler instead of replacing the chat; a load off the local server's
// origin is refused. A window the page opens stands for a link to hand on.
class ChatViewPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit ChatViewPage(QObject *parent);

    // The local server's address, whose pages the chat may show; empty refuses all but
    // about:blank.
    void setServerUrl(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    QUrl server;
};

// A window a chat page tried to open: its first navigation goes to the link handler and
// the page deletes itself.
class ExtBrowserPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit ExtBrowserPage(QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};
