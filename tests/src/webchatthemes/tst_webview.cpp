/*
 * Drives a real WebView in a shown window with mouse clicks, scripts and direct calls, and watches
 * menus, clipboard, tool window and page for the effect. Before each case init() loads a small
 * page and clicks into it, and cleanup() destroys the view again. Clicks go to the view's focus
 * proxy, the child widget through which the engine takes its input. The engine answers later and
 * from another process, so the cases wait on signals, callbacks or polled conditions instead of
 * reading a result right after the call. Menus are seen through a timer, since an open menu may
 * run an event loop of its own.
 */
#include "chatviewtestsupport.h"
#include "testregistry.h"
#include "testwait.h"
#include "webview.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QColor>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <optional>

namespace {

// Makes createContextMenu callable from the cases, so that one of them can ask for a menu without
// any mouse event.
class TestWebView : public WebView {
public:
    using WebView::createContextMenu;
};

// Records the actions of every menu that pops up, and closes it, so a modal menu does
// not hold the test.
class MenuCatcher : public QObject {
public:
    MenuCatcher()
    {
        // The timer keeps firing inside the event loop of an open menu, so the menu can be closed
        // from here while the code that opened it is still waiting.
        connect(&timer, &QTimer::timeout, this, [this]() {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Noted before the menu closes. These are pointers, not copies, and an action owned by
            // the menu may go with it, so the entries are fit for comparing but not for using.
            menus.append(menu->actions());
            menu->close();
        });
        timer.start(10);
    }

    // One entry for each menu caught, in the order they opened; its size tells how many there
    // were.
    QList<QList<QAction *>> menus;
    QTimer timer;
};

} // namespace

// The chat pages' web view: its context menu, copying, finding, and the script literals
// the program hands its pages.
class WebViewTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        view = std::make_unique<TestWebView>();
        view->resize(400, 200);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // The spy exists before the page is set, so the end of the load cannot slip past it.
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        view->setHtml(QStringLiteral("<html><body style='margin:0'><p id='text' style='font-size:40px;margin:0'>"
                                     "Kivora text</p></body></html>"));
        QVERIFY(loaded.wait(20000));
        // Editing commands such as copy and find go to the focused frame.
        view->activateWindow();
        // The point lies below the single 40 pixel line of text, so the click gives the page the
        // focus without hitting a word.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(300, 150));
    }

    // Also right after the case that has already destroyed the view itself: resetting an empty
    // pointer does nothing.
    void cleanup() { view.reset(); }

    // Opens the menu twice on the same spot, first without and then with a selection. Copy and the
    // added action are expected only with one, Select All only without, and the order of the
    // entries counts because whole lists are compared.
    void contextMenuFollowsTheSelection()
    {
        QAction quote(QStringLiteral("Quote"));
        view->addContextMenuAction(&quote);
        QWebEnginePage *page = view->page();
        MenuCatcher catcher;

        QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, QPoint(30, 20));
        QTRY_COMPARE_WITH_TIMEOUT(catcher.menus.size(), 1, 10000);
        QCOMPARE(catcher.menus.at(0),
            QList<QAction *>(
                { page->action(QWebEnginePage::SelectAll), page->action(QWebEnginePage::InspectElement) }));

        QSignalSpy selected(page, &QWebEnginePage::selectionChanged);
        ChatViewTest::evaluate(
            page, QStringLiteral("window.getSelection().selectAllChildren(document.getElementById('text'))"));
        // The script has run, but the selection reaches the page object separately, so this waits
        // before the second click.
        QTRY_VERIFY_WITH_TIMEOUT(page->hasSelection(), 10000);
        QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, QPoint(30, 20));
        QTRY_COMPARE_WITH_TIMEOUT(catcher.menus.size(), 2, 10000);
        QCOMPARE(catcher.menus.at(1),
            QList<QAction *>(
                { page->action(QWebEnginePage::Copy), &quote, page->action(QWebEnginePage::InspectElement) }));
    }

    // Uses a view of its own inside a parent widget instead of the one from init(). An ordinary
    // link has to bring up a menu, while the nick link has to bring up none and let the event
    // travel to the parent.
    void linksGetTheLinkMenuOrGoToTheChatView()
    {
        // The chat view around the web view offers the nick menu itself.
        struct ChatViewStandIn : QWidget {
            // Counts the events that the inner view passed up. Accepting ends the event here, so
            // it goes no further.
            void contextMenuEvent(QContextMenuEvent *event) override
            {
                ++received;
                event->accept();
            }
            int received = 0;
        } chatView;
        // No delete is needed: adding the view to the layout makes it a child of chatView, which
        // destroys it at the end of the case.
        auto *inner = new TestWebView();
        auto *layout = new QVBoxLayout(&chatView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(inner);
        chatView.resize(400, 200);
        chatView.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chatView));
        QSignalSpy loaded(inner, &QWebEngineView::loadFinished);
        // As blocks in 40 pixel type the two links stand one below the other, so a click at height
        // 20 hits the first and one at height 70 the second.
        inner->setHtml(QStringLiteral("<html><body style='margin:0;font-size:40px'>"
                                      "<a href='https://example.org/kivora' style='display:block'>example link</a>"
                                      "<a href='addnick://Kivora%20Fan' style='display:block'>Kivora Fan</a>"
                                      "</body></html>"));
        QVERIFY(loaded.wait(20000));
        MenuCatcher catcher;

        QTest::mouseClick(inner->focusProxy(), Qt::RightButton, {}, QPoint(30, 20));
        QTRY_COMPARE_WITH_TIMEOUT(catcher.menus.size(), 1, 10000);
        const QList<QAction *> linkMenu = catcher.menus.at(0);
        QVERIFY(!linkMenu.isEmpty());
        // The entries of the plain page menu must not be mixed into the link menu, which also
        // shows that the click really hit the link.
        QVERIFY(!linkMenu.contains(inner->page()->action(QWebEnginePage::InspectElement)));
        QVERIFY(!linkMenu.contains(inner->page()->action(QWebEnginePage::SelectAll)));

        QTest::mouseClick(inner->focusProxy(), Qt::RightButton, {}, QPoint(30, 70));
        QTRY_COMPARE_WITH_TIMEOUT(chatView.received, 1, 10000);
        // Still the one menu from the ordinary link: the nick link opened none.
        QCOMPARE(catcher.menus.size(), 1);
    }

    // The view goes while its menu is open, as a chat window does when the program quits:
    // the menu goes with it and nothing is left to use it.
    void viewDeletedWhileItsMenuIsOpen()
    {
        // A QPointer turns null when its object is destroyed, which is how the case learns that
        // the menu has gone.
        QPointer<QMenu> shown;
        bool deleted = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || deleted)
                return;
            shown = menu;
            menu->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/webview-menu.png"));
            // The flag goes up before the view is destroyed, so a poll that came in during the
            // destruction would return at once and not reset a second time.
            deleted = true;
            view.reset();
        });
        poll.start(10);
        QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, QPoint(30, 20));
        QTRY_VERIFY_WITH_TIMEOUT(deleted, 10000);
        QVERIFY(!view);
        // Waits, because the menu may be deleted only when the event loop gets round to it.
        QTRY_VERIFY(!shown);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // A menu closed without a choice is gone too.
    void closedMenuIsDeleted()
    {
        QPointer<QMenu> shown;
        bool seen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // Acts on the first menu only; closing it here stands for a user who dismisses it
            // without picking an entry.
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()); menu && !seen) {
                seen = true;
                shown = menu;
                menu->close();
            }
        });
        poll.start(10);
        QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, QPoint(30, 20));
        QTRY_VERIFY_WITH_TIMEOUT(seen, 10000);
        QTRY_VERIFY(!shown);
    }

    // A session handler takes the request and keeps the response, which holds the page in its
    // loading state for as long as the case needs. Both a direct request and a context menu event
    // must then bring no menu. The response is completed at the end, so the load finishes in
    // order.
    void noMenuWhileLoading()
    {
        ChatViewTest::ChatViewServer server;
        // The server owns the response and may delete it with its connection; the QPointer turns
        // null in that case.
        QPointer<qhttp::server::QHttpResponse> pending;
        const QString id = ChatViewCon::instance()->registerSessionHandler(
            [&pending](qhttp::server::QHttpRequest *, qhttp::server::QHttpResponse *res) {
                // Never answered during the test: the page stays loading.
                pending = res;
                return true;
            });
        QSignalSpy started(view->page(), &QWebEnginePage::loadStarted);
        QUrl url = server.server()->serverUrl();
        // The id from the registration is the first part of the path, which leads the request to
        // the handler above.
        url.setPath(QLatin1Char('/') + id + QLatin1Char('/'));
        view->load(url);
        QTRY_VERIFY_WITH_TIMEOUT(pending && view->isLoading(), 10000);

        MenuCatcher catcher;
        QVERIFY(!view->createContextMenu());
        // Sent straight to the view and handled before sendEvent returns. A modal menu would have
        // held the call until the catcher noted and closed it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 20), view->mapToGlobal(QPoint(30, 20)));
        QApplication::sendEvent(view.get(), &event);
        QCOMPARE(catcher.menus.size(), 0);

        QSignalSpy finished(view.get(), &QWebEngineView::loadFinished);
        pending->setStatusCode(200);
        pending->end("<html><body>done</body></html>");
        QVERIFY(finished.wait(10000));
        QVERIFY(!view->isLoading());
        // The handler refers to the local variable pending, so it has to be taken out before that
        // variable goes.
        ChatViewCon::instance()->unregisterSessionHandler(id);
    }

    void copyingTakesOnlyASelection()
    {
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("Kivora kept"));
        QTRY_COMPARE(clipboard->text(), QStringLiteral("Kivora kept"));
        view->copySelected();
        // A copy would reach the clipboard later, so the old text has to survive a pause before it
        // proves anything.
        KivoraTest::expectNothingFor(200);
        QCOMPARE(clipboard->text(), QStringLiteral("Kivora kept"));

        QWebEnginePage *page = view->page();
        ChatViewTest::evaluate(
            page, QStringLiteral("window.getSelection().selectAllChildren(document.getElementById('text'))"));
        QTRY_VERIFY_WITH_TIMEOUT(page->hasSelection(), 10000);
        // The message must come, or the case fails: it shows that the copy of a selection took the
        // path that handles the clipboard's HTML.
        QTest::ignoreMessage(QtWarningMsg, "Fixme: convert clipboard html images");
        view->copySelected();
        // Trimmed because copying a whole paragraph may bring line breaks along.
        QVERIFY(KivoraTest::waitUntil(
            [clipboard]() { return clipboard->text().trimmed() == QLatin1String("Kivora text"); }, 10000));
    }

    void inspectingOpensTheDeveloperTools()
    {
        view->page()->action(QWebEnginePage::InspectElement)->trigger();
        QWidget *tools = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&tools]() {
                // The tool window has no parent to search from, so it is found among the top level
                // widgets by its title; hidden ones are passed over.
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->isVisible() && widget->windowTitle() == QLatin1String("Kivora WebView DevTools"))
                        tools = widget;
                }
                return tools != nullptr;
            },
            10000));
        // The cast relies on the window being a web engine view itself. The page shown in it must
        // be the one attached to the inspected page.
        QCOMPARE(view->page()->devToolsPage(), static_cast<QWebEngineView *>(tools)->page());
        QPointer<QWidget> guard(tools);
        tools->close();
        // It goes away on its own when closed.
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    }

    void findsTextInThePage()
    {
        // The optional keeps "no answer yet" apart from "not found". The callbacks write to it by
        // reference, so each answer is awaited before the next search starts.
        std::optional<bool> found;
        view->findText(QStringLiteral("kivora"), false, false, [&found](bool result) { found = result; });
        QVERIFY(KivoraTest::waitUntil([&found]() { return found.has_value(); }, 10000));
        QVERIFY(*found);
        found.reset();
        // The same text again, now matching case: a new search, not the next match.
        view->findText(QStringLiteral("kivora"), false, true, [&found](bool result) { found = result; });
        QVERIFY(KivoraTest::waitUntil([&found]() { return found.has_value(); }, 10000));
        // The page says "Kivora", so "kivora" was found while case was ignored and must not be
        // found now that it counts.
        QVERIFY(!*found);
        found.reset();
        view->findText(QStringLiteral("Kivora"), true, true, [&found](bool result) { found = result; });
        QVERIFY(KivoraTest::waitUntil([&found]() { return found.has_value(); }, 10000));
        QVERIFY(*found);
    }

    // Each row gives a value, an expression that reads it back from the script variable v, and the
    // text expected from that. Unlike a comparison of literals, this shows that the page's own
    // parser accepts them.
    void literalsKeepTheirValueInThePage_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // The expected text has a bare line feed where the value has CR LF, while the separator
        // U+2028 must come through as the character itself.
        const QString text = QStringLiteral("first line\nsecond \"quoted\" \\ line\u2028third");
        QTest::newRow("lines") << QVariant(QStringLiteral("first line\r\nsecond \"quoted\" \\ line\u2028third"))
                               << QStringLiteral("v") << text;
        // The literal holds 3-1, so getMonth() gives 2 and adding 1 leads back to March.
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))
                                       << QStringLiteral("[v.getFullYear(), v.getMonth() + 1, v.getDate(), "
                                                         "v.getHours(), v.getMinutes(), v.getSeconds()].join('-')")
                                       << QStringLiteral("2024-3-5-14-7-9");
        QTest::newRow("colour") << QVariant(QColor(QStringLiteral("#336699"))) << QStringLiteral("v")
                                << QStringLiteral("#336699");
        QTest::newRow("list") << QVariant(QStringList { QStringLiteral("a\nb"), QStringLiteral("c") })
                              << QStringLiteral("v.join('|')") << QStringLiteral("a\nb|c");
    }

    void literalsKeepTheirValueInThePage()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        // The two-argument form of arg() fills both places in one pass, so a percent sign with a
        // digit inside the value would not be taken for a place to fill.
        const QString script
            = QStringLiteral("(function() { var v = %1; return %2; })()").arg(variantToJS(value), expression);
        QCOMPARE(ChatViewTest::evaluate(view->page(), script).toString(), expected);
    }

private:
    // Empty before init() and after cleanup(), and also within the case that destroys the view
    // under its menu.
    std::unique_ptr<TestWebView> view;
};

KIVORA_TEST(WebViewTest)

#include "tst_webview.moc"
