#pragma once
// What the web chat view benchmarks share: waiting on the page, the messages they push
// and a chat view shown on its own.
#include "chatview.h"
#include "chatviewentry.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <functional>

namespace WebPageBench {

// Waits on the event loop, asking again every few milliseconds: a loop that asked without
// waiting took as much of the core as the page it waits for, on one core half of it.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Asks the page a question and keeps asking until its answer is "yes"; one question at a time.
inline bool waitForPage(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    bool pending = false;
    bool yes = false;
    return waitFor(
        [&] {
            if (!pending && !yes) {
                pending = true;
                page->runJavaScript(script, [&](const QVariant &answer) {
                    yes = answer.toString() == QLatin1String("yes");
                    pending = false;
                });
            }
            return yes;
        },
        timeoutMs);
}

inline ChatViewEntry message(int i, const QDateTime &start)
{
    ChatViewEntry entry = ChatViewEntry::fromPlainText(
        QStringLiteral("message %1 of the benchmark, end%1.").arg(i), ChatViewEntry::Message);
    entry.messageId = QStringLiteral("m%1").arg(i);
    entry.nick = i % 3 ? QStringLiteral("Juliet") : QStringLiteral("Kivora");
    if (!(i % 3))
        entry.flags |= ChatViewEntry::Local;
    entry.time = start.addSecs(i * 20);
    return entry;
}

// Whether the last of count messages is in the page. The page shows its items in order,
// so only its last text is read: the whole text of a long conversation, asked for again
// and again, took the page's time from the messages it was showing.
inline QString lastShown(int count)
{
    return QStringLiteral("(function () {"
                          "  var node = document.body;"
                          "  while (node && node.lastChild) node = node.lastChild;"
                          "  if (!node) return 'no';"
                          "  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                          "  walker.currentNode = node;"
                          "  for (var i = 0; i < 500 && node; ++i, node = walker.previousNode())"
                          "    if (node.nodeType === 3 && node.data.indexOf('end%1.') >= 0) return 'yes';"
                          "  return 'no';"
                          "})()")
        .arg(count - 1);
}

struct Page {
    ChatView *view = nullptr;
    QWebEnginePage *page = nullptr;
};

inline Page openView(int width = 800, int height = 600)
{
    Page shown;
    shown.view = new ChatView(nullptr);
    shown.view->setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QStringLiteral("Juliet"));
    shown.view->setAccount(nullptr);
    shown.view->init();
    shown.view->resize(width, height);
    shown.view->show();
    shown.page = shown.view->findChild<QWebEngineView *>()->page();
    return shown;
}

// Loads every theme provider's current theme; false when one does not load within a minute.
inline bool loadThemes(KivThemeManager &themes)
{
    bool loaded = themes.loadAll() == KivThemeProvider::LoadSuccess;
    if (!loaded) {
        bool failed = false;
        QObject::connect(&themes, &KivThemeManager::currentLoadSuccess, [&] { loaded = true; });
        QObject::connect(&themes, &KivThemeManager::currentLoadFailed, [&] { failed = true; });
        waitFor([&] { return loaded || failed; }, 60000);
    }
    return loaded;
}

} // namespace WebPageBench
