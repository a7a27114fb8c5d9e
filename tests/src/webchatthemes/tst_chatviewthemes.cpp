/*
 * Drives chat-view themes through the real web engine and checks what the engine, the providers
 * and the local HTTP server make of them. A provider hands out a Theme, whose load() returns at
 * once and reports its outcome through a callback while the event loop runs. A loaded theme is
 * then given to a session with init(), and the session's id selects the answers the server gives.
 * One server and one provider serve the whole run, while tests that change the configured theme
 * make providers of their own. The options are global, so those tests write settled values back
 * before they end.
 */
#include "chatviewjsloader.h"
#include "chatviewtestsupport.h"
#include "chatviewtheme_p.h"
#include "chatviewthemeprovider.h"
#include "chatviewthemesession.h"
#include "kivoptions.h"
#include "testregistry.h"
#include "testwait.h"
#include "webview.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>

#include <memory>

using ChatViewTest::HttpReply;

namespace {

// A chat's page session as the web chat view makes one: its own view, one address of
// its own ("/own.txt") and a property the per-chat page shows.
class TestSession : public ChatViewThemeSession {
    Q_OBJECT
    Q_PROPERTY(QString chatName READ chatName CONSTANT)

public:
    explicit TestSession(QObject *parent = nullptr)
        : ChatViewThemeSession(parent)
        , view(new WebView())
    {
        // The fixed size gives the page a definite layout and makes the picture grabbed in
        // sessionShowsTheThemesPage() independent of any default window size.
        view->resize(480, 320);
    }
    // The view has no parent, so the session owns it through the raw pointer. It is gone before
    // the base class destructor runs.
    ~TestSession() override { delete view; }

    // The value ends up in the text of the per-chat page: adapterMakesEachSessionsPage() looks for
    // "Kivora Room at " there, so a change here has to be made there too.
    QString chatName() const { return QStringLiteral("Kivora Room"); }
    WebView *getWebEngineView() override { return view; }
    // Returning false leaves the address to the theme, which is how "/style.css" gets its answer
    // although the session is there. Returning true means the callback carries the answer; here it
    // runs before the method returns.
    bool getContents(const QUrl &url, ContentsCallback callback) override
    {
        // Only the path is compared, so a host or query in the address makes no difference.
        if (url.path() != QLatin1String("/own.txt"))
            return false;
        // The type goes out as given, without a charset; the "session's own" row expects exactly
        // "text/plain".
        callback(true, "own answer", "text/plain");
        return true;
    }

    WebView *view;
};

} // namespace

// Chat-view themes loaded by their page-side adapter in the real engine, applied to
// sessions, and the providers' choice and fallback.
class ChatViewThemesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test function. The test themes are put in place
    // before the server and the provider exist.
    void initTestCase()
    {
        ChatViewTest::installTestThemes();
        server = std::make_unique<ChatViewTest::ChatViewServer>();
        provider = std::make_unique<ChatViewThemeProvider>(nullptr);
        // Ten seconds is shorter than the 15 seconds the tests wait, so a stuck load ends with a
        // false result from the provider before the waiting test gives up.
        provider->setLoadTimeout(10000);
    }

    // Qt Test runs this once after the last test function. The provider goes before the server,
    // the same order the members' own destruction would follow, but at a defined moment before the
    // test object itself is destroyed.
    void cleanupTestCase()
    {
        provider.reset();
        server.reset();
    }

    void loadingReportsTheThemesDescription()
    {
        Theme theme = provider->theme(QStringLiteral("testkind/good"));
        QList<bool> results;
        // True from load() says only that the request was accepted; success arrives in the
        // callback. An empty style name leaves the choice of style to the provider.
        QVERIFY(theme.load(QString(), [&results](bool ok) { results.append(ok); }));
        // The callback needs the event loop, which has not run since load(), so the state must
        // still be Loading here.
        QCOMPARE(theme.state(), Theme::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(results, QList<bool>({ true }), 15000);
        QCOMPARE(theme.state(), Theme::Loaded);
        QCOMPARE(theme.title(), QStringLiteral("Kivora Test good"));
        QCOMPARE(theme.version(), QStringLiteral("1.2"));
        QCOMPARE(theme.homeUrl(), QStringLiteral("https://example.org/kivora"));
        QCOMPARE(theme.authors(), QStringList({ QStringLiteral("Kivora Team") }));
        QCOMPARE(theme.styles(), QStringList({ QStringLiteral("Plain"), QStringLiteral("Dark") }));
        // The provider has no current theme: the first style.
        QCOMPARE(theme.style(), QStringLiteral("Plain"));

        // Loaded already: answered at once, the page untouched.
        auto *data = static_cast<ChatViewThemePrivate *>(theme.priv());
        // The spy is attached after the first load has finished, so any start it records would
        // come from the second load() call.
        QSignalSpy pageLoads(data->webView->page(), &QWebEnginePage::loadStarted);
        bool again = false;
        QVERIFY(theme.load(QStringLiteral("Dark"), [&again](bool ok) { again = ok; }));
        // No event loop runs between load() and this check, so the flag can be true only if the
        // callback was called inside load().
        QVERIFY(again);
        QCOMPARE(pageLoads.size(), 0);
    }

    void loadsWhileLoadingShareOnePage()
    {
        Theme theme = provider->theme(QStringLiteral("testkind/good"));
        QStringList calls;
        // bool is formatted as a number, so success gives "first 1" and failure would give "first
        // 0".
        QVERIFY(theme.load(
            QStringLiteral("Dark"), [&calls](bool ok) { calls.append(QStringLiteral("first %1").arg(ok)); }));
        auto *data = static_cast<ChatViewThemePrivate *>(theme.priv());
        // The page exists as soon as load() has returned. Finished loads are counted here because
        // the first load may have started before the spy was attached.
        QSignalSpy pageLoads(data->webView->page(), &QWebEnginePage::loadFinished);
        QVERIFY(theme.load(
            QStringLiteral("Dark"), [&calls](bool ok) { calls.append(QStringLiteral("second %1").arg(ok)); }));
        QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 2, 15000);
        // The list records order as well as number: both callers are answered from the one page
        // load, the earlier caller first.
        QCOMPARE(calls, QStringList({ QStringLiteral("first 1"), QStringLiteral("second 1") }));
        QCOMPARE(pageLoads.size(), 1);
        QCOMPARE(theme.style(), QStringLiteral("Dark"));
        QCOMPARE(data->cache.value(QStringLiteral("loadedStyle")).toString(), QStringLiteral("Dark"));
    }

    // The two rows fail in different ways: one theme answers with an error by itself, the other
    // ends only when the provider's time limit runs out.
    void failedLoadsReportFailure_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("adapter reports an error") << QStringLiteral("testkind/broken");
        QTest::newRow("adapter never reports") << QStringLiteral("testkind/silent");
    }

    void failedLoadsReportFailure()
    {
        QFETCH(QString, id);
        // A provider of its own keeps the half-second limit away from the shared one, whose themes
        // need longer to load on a slow machine.
        ChatViewThemeProvider quick(nullptr);
        quick.setLoadTimeout(500);
        Theme theme = quick.theme(id);
        QList<bool> results;
        // Even a theme that is going to fail is accepted here; the failure comes later, as a
        // single false in the callback.
        QVERIFY(theme.load(QString(), [&results](bool ok) { results.append(ok); }));
        QTRY_COMPARE_WITH_TIMEOUT(results, QList<bool>({ false }), 15000);
        // After a failure the theme is back in its starting state and does not stay in Loading.
        QCOMPARE(theme.state(), Theme::NotLoaded);

        // A missing theme refuses at once and never calls back.
        Theme missing = quick.theme(QStringLiteral("testkind/none"));
        QVERIFY(!missing.load(QString(), [&results](bool ok) { results.append(ok); }));
        // The one entry is the failure reported above, so the refused load added nothing.
        QCOMPARE(results.size(), 1);
    }

    void providerFallsBack_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<int>("firstTimeout");
        // Only an id naming no theme is replaced in the options; a theme that failed
        // once may work next time. Only the silent theme is to time out: where the
        // configured theme fails at once, the fallback starts inside the first load and
        // takes that load's time-out, which a busy machine may need in full.
        QTest::newRow("id that does not exist")
            << QStringLiteral("testkind/none") << QStringLiteral("kiv/new_classic") << 15000;
        QTest::newRow("adapter error") << QStringLiteral("testkind/broken") << QStringLiteral("testkind/broken")
                                       << 15000;
        QTest::newRow("time-out") << QStringLiteral("testkind/silent") << QStringLiteral("testkind/silent") << 500;
    }

    void providerFallsBack()
    {
        QFETCH(QString, configured);
        QFETCH(QString, storedAfter);
        QFETCH(int, firstTimeout);
        KivOptions *options = KivOptions::instance();
        GroupChatViewThemeProvider groupChat(nullptr);
        groupChat.setLoadTimeout(firstTimeout);
        // The options are written before loadCurrent() is called, as that call is what picks the
        // configured theme up.
        options->setOption(QStringLiteral("options.ui.muc.theme"), configured);
        options->setOption(QStringLiteral("options.ui.muc.theme-style"), QStringLiteral("Dark"));
        QSignalSpy changed(&groupChat, &KivThemeProvider::themeChanged);
        QSignalSpy failed(&groupChat, &KivThemeProvider::currentLoadFailed);
        // The two values differ only in the row for "testkind/none", the one case where the option
        // is rewritten. Qt Test fails a test whose expected message never comes, so the warnings
        // are announced only for that row, and before loadCurrent() can print them.
        if (storedAfter != configured) {
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Invalid theme id: ") + configured));
            QTest::ignoreMessage(QtWarningMsg, "fallback to new_classic chatview theme");
        }
        // Every row expects LoadInProgress, even the one whose id names no theme, because the
        // fallback theme itself still has to load.
        QCOMPARE(groupChat.loadCurrent(), KivThemeProvider::LoadInProgress);
        // The fallback after a time-out starts later, with this one.
        groupChat.setLoadTimeout(15000);
        // The wait has to outlast both loads in a row: in the time-out row that is up to 500 ms
        // for the silent theme and 15000 ms for the fallback, 15500 ms together.
        QVERIFY(changed.wait(20000));
        // A fallback that works counts as success, so the failure signal must stay silent even
        // though the configured theme did not load.
        QCOMPARE(failed.size(), 0);
        QCOMPARE(groupChat.current().id(), QStringLiteral("kiv/new_classic"));
        QCOMPARE(options->getOption(QStringLiteral("options.ui.muc.theme")).toString(), storedAfter);
        // The chat provider's option is untouched.
        QCOMPARE(
            options->getOption(QStringLiteral("options.ui.chat.theme")).toString(), QStringLiteral("kiv/new_classic"));
        // The options object is shared by the whole program, so the values are put back for the
        // next row and for the test functions that follow.
        options->setOption(QStringLiteral("options.ui.muc.theme"), QStringLiteral("kiv/new_classic"));
        options->setOption(QStringLiteral("options.ui.muc.theme-style"), QString());
    }

    void providerReloadsOnlyOnChange()
    {
        KivOptions *options = KivOptions::instance();
        ChatViewThemeProvider chat(nullptr);
        options->setOption(QStringLiteral("options.ui.chat.theme"), QStringLiteral("testkind/good"));
        options->setOption(QStringLiteral("options.ui.chat.theme-style"), QStringLiteral("Plain"));
        QSignalSpy changed(&chat, &KivThemeProvider::themeChanged);
        QCOMPARE(chat.loadCurrent(), KivThemeProvider::LoadInProgress);
        QVERIFY(changed.wait(15000));
        QCOMPARE(chat.current().id(), QStringLiteral("testkind/good"));
        // The configured theme and style are already in use, so the answer comes at once and no
        // new load is begun.
        QCOMPARE(chat.loadCurrent(), KivThemeProvider::LoadSuccess);

        // The id stays the same and only the style differs, yet this counts as a change: the
        // signal comes again and the new style is stored in the options.
        chat.setCurrentTheme(QStringLiteral("testkind/good"), QStringLiteral("Dark"));
        QVERIFY(changed.wait(15000));
        QCOMPARE(chat.current().style(), QStringLiteral("Dark"));
        QCOMPARE(options->getOption(QStringLiteral("options.ui.chat.theme-style")).toString(), QStringLiteral("Dark"));
        // Another theme with that style takes the one in use.
        Theme other = chat.theme(QStringLiteral("testkind/perchat"));
        bool otherLoaded = false;
        QVERIFY(other.load(QString(), [&otherLoaded](bool ok) { otherLoaded = ok; }));
        QVERIFY(KivoraTest::waitUntil([&otherLoaded]() { return otherLoaded; }, 15000));
        QCOMPARE(other.style(), QStringLiteral("Dark"));

        // Unloading leaves no valid current theme, so the next loadCurrent() must load again
        // instead of answering LoadSuccess as it did above.
        chat.unloadCurrent();
        QVERIFY(!chat.current().isValid());
        QCOMPARE(chat.loadCurrent(), KivThemeProvider::LoadInProgress);
        QVERIFY(changed.wait(15000));
        // The three signals are the first load, the change of style and the load after unloading.
        // The repeated loadCurrent() and the separate load of "testkind/perchat" must not add any.
        QCOMPARE(changed.size(), 3);
        options->setOption(QStringLiteral("options.ui.chat.theme"), QStringLiteral("kiv/new_classic"));
        options->setOption(QStringLiteral("options.ui.chat.theme-style"), QString());
    }

    void sessionShowsTheThemesPage()
    {
        Theme theme = loadedTheme(QStringLiteral("testkind/good"));
        TestSession session;
        session.view->show();
        // The spy has to exist before init(), which sets the page loading.
        QSignalSpy loaded(session.view, &QWebEngineView::loadFinished);
        QVERIFY(session.init(theme));
        QVERIFY(!session.sessionId().isEmpty());
        QCOMPARE(session.theme().id(), theme.id());
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.first().first().toBool(), true);

        QWebEnginePage *page = session.view->page();
        // The page address carries the session id in its query, which ties the view's page to this
        // session.
        QCOMPARE(page->url().query(), QStringLiteral("kivId=") + session.sessionId());
        // The page's own inline script ran under the policy, so it carried the nonce;
        // the style sheet, the other script and the picture came from the theme.
        QTRY_COMPARE_WITH_TIMEOUT(ChatViewTest::evaluate(page, QStringLiteral("document.body.dataset.ran")).toString(),
            QStringLiteral("yes"), 10000);
        // Results set by scripts and pictures are polled, since they may appear a little after the
        // page reports that it has finished.
        QTRY_COMPARE_WITH_TIMEOUT(
            ChatViewTest::evaluate(page, QStringLiteral("document.documentElement.dataset.upper")).toString(),
            QStringLiteral("yes"), 10000);
        // The colour is an unusual one, so it can hardly be a browser default; finding it shows
        // that the theme's style sheet was applied.
        QCOMPARE(ChatViewTest::evaluate(page, QStringLiteral("getComputedStyle(document.getElementById('text')).color"))
                     .toString(),
            QStringLiteral("rgb(1, 2, 3)"));
        // naturalWidth is 0 for a picture that has not loaded or cannot be decoded, so 4 shows
        // that the engine could read what it was given.
        QTRY_COMPARE_WITH_TIMEOUT(
            ChatViewTest::evaluate(page, QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 4,
            10000);
        // A script the page did not bring is refused by the policy.
        QCOMPARE(ChatViewTest::evaluate(page,
                     QStringLiteral("var s = document.createElement('script'); s.textContent = "
                                    "'document.body.dataset.injected = 1'; document.head.appendChild(s); "
                                    "String(document.body.dataset.injected)"))
                     .toString(),
            QStringLiteral("undefined"));
        // The picture is for looking at only; whether it could be saved does not decide the test.
        session.view->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/chatviewsession.png"));
    }

    void sessionRequestsAreServed_data()
    {
        // Two values have a special meaning in these rows: "-" as content type means the header
        // must be absent, and an empty bodyStart matches any body.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bodyStart");
        const QByteArray css = "text/css;charset=utf-8";
        QTest::newRow("page") << "/" << 200 << QByteArray("text/html;charset=utf-8") << QByteArray("<!DOCTYPE html>");
        QTest::newRow("style") << "/style.css" << 200 << css << QByteArray("p {");
        QTest::newRow("upper-case style") << "/sub/more.CSS" << 200 << css << QByteArray("body");
        QTest::newRow("script") << "/UPPER.JS" << 200 << QByteArray("-") << QByteArray("document");
        // The address ends in .tiff but the answer must begin with the PNG signature. The hex
        // escape stops after 89 because P is not a hex digit.
        QTest::newRow("picture as PNG") << "/pic.tiff" << 200 << QByteArray("-") << QByteArray("\x89PNG");
        QTest::newRow("session's own") << "/own.txt" << 200 << QByteArray("text/plain") << QByteArray("own answer");
        QTest::newRow("missing") << "/missing.png" << 404 << QByteArray("-") << QByteArray();
        // Decoded, %2e%2e is "..", so the path climbs from sub to the theme's folder, then to its
        // parent, and comes back down to good/style.css. The style row shows that this theme has
        // such a file, so the 404 is about the way taken and not about a missing file.
        QTest::newRow("climbing") << "/sub/%2e%2e/%2e%2e/good/style.css" << 404 << QByteArray("-") << QByteArray();
    }

    void sessionRequestsAreServed()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bodyStart);
        Theme theme = loadedTheme(QStringLiteral("testkind/good"));
        TestSession session;
        QVERIFY(session.init(theme));
        // The server finds the session by the KivId header; the view is never shown here, so
        // init() alone must make the id usable.
        const HttpReply reply = server->request(path, { QStringLiteral("KivId: ") + session.sessionId() });
        QCOMPARE(reply.status, status);
        if (contentType == "-")
            QVERIFY(!reply.headers.contains("content-type"));
        else
            QCOMPARE(reply.headers.value("content-type"), contentType);
        QVERIFY2(reply.body.startsWith(bodyStart), reply.body.left(40).constData());
        // By path as well as by header.
        QCOMPARE(server->request(QLatin1Char('/') + session.sessionId() + path).status, path == "/" ? 200 : status);
        if (path != QLatin1String("/"))
            return;

        const QByteArray policy = reply.headers.value("content-security-policy");
        // The nonce is captured from the policy so that the page's script elements can be compared
        // with the value sent in the same answer.
        const QRegularExpression noncePolicy(QStringLiteral("script-src 'self' 'nonce-([A-Za-z0-9+/=]+)'"));
        const QRegularExpressionMatch match = noncePolicy.match(QString::fromLatin1(policy));
        QVERIFY2(match.hasMatch(), policy.constData());
        QVERIFY(policy.startsWith("default-src 'none';"));
        const QByteArray nonceAttribute = "nonce=\"" + match.captured(1).toLatin1() + '"';
        // Every script element, whatever its spelling, carries the nonce.
        QCOMPARE(reply.body.toLower().count("<script"), 2);
        QCOMPARE(reply.body.count(QByteArray("<script " + nonceAttribute)), 2);
        // A new nonce for every answer.
        const HttpReply second = server->request(path, { QStringLiteral("KivId: ") + session.sessionId() });
        QVERIFY(second.headers.value("content-security-policy") != policy);
    }

    void reapplyingDropsTheOldId()
    {
        Theme theme = loadedTheme(QStringLiteral("testkind/good"));
        // Held by pointer so that the session can be destroyed in the middle of the test.
        auto session = std::make_unique<TestSession>();
        QVERIFY(session->init(theme));
        const QString oldId = session->sessionId();
        // "/own.txt" is answered by the session itself and not by the theme, so a 200 shows that
        // the id leads to a living session.
        QCOMPARE(server->request(QStringLiteral("/own.txt"), { QStringLiteral("KivId: ") + oldId }).status, 200);
        QVERIFY(session->init(theme));
        QVERIFY(session->sessionId() != oldId);
        QCOMPARE(server->request(QStringLiteral("/own.txt"), { QStringLiteral("KivId: ") + oldId }).status, 404);
        // Copied because the id is still needed after the session is gone.
        const QString newId = session->sessionId();
        QCOMPARE(server->request(QStringLiteral("/own.txt"), { QStringLiteral("KivId: ") + newId }).status, 200);
        // Destroying the session must withdraw its id just as a second init() does.
        session.reset();
        QCOMPARE(server->request(QStringLiteral("/own.txt"), { QStringLiteral("KivId: ") + newId }).status, 404);
    }

    void adapterMakesEachSessionsPage()
    {
        Theme theme = loadedTheme(QStringLiteral("testkind/perchat"));
        TestSession session;
        session.view->show();
        QSignalSpy loaded(session.view, &QWebEngineView::loadFinished);
        QVERIFY(session.init(theme));
        QVERIFY(loaded.wait(20000));
        QWebEnginePage *page = session.view->page();
        QTRY_COMPARE_WITH_TIMEOUT(ChatViewTest::evaluate(page, QStringLiteral("document.body.dataset.ran")).toString(),
            QStringLiteral("yes"), 10000);
        // The page was asked for with the session header, so no base path.
        QCOMPARE(ChatViewTest::evaluate(page, QStringLiteral("document.getElementById('who').textContent")).toString(),
            QStringLiteral("Kivora Room at "));

        // The same page asked for by path and without the header: now the text must contain the
        // base path, a slash followed by the session id.
        const HttpReply byPath = server->request(QLatin1Char('/') + session.sessionId() + QLatin1Char('/'));
        QCOMPARE(byPath.status, 200);
        QVERIFY2(byPath.body.contains(QByteArray("Kivora Room at /" + session.sessionId().toUtf8())),
            byPath.body.constData());
        QVERIFY(byPath.headers.contains("content-security-policy"));
    }

    void builtInThemeLoadsAndIsServed()
    {
        // Without the compiled-in resource there is nothing to load, so the test is skipped and
        // not failed.
        if (!QFileInfo::exists(QStringLiteral(":/themes/chatview/kiv/new_classic/index.html")))
            QSKIP("The page library is not compiled in");
        Theme theme = loadedTheme(QStringLiteral("kiv/new_classic"));
        QCOMPARE(theme.state(), Theme::Loaded);
        TestSession session;
        QVERIFY(session.init(theme));
        const HttpReply page
            = server->request(QStringLiteral("/"), { QStringLiteral("KivId: ") + session.sessionId() });
        QCOMPARE(page.status, 200);
        QVERIFY(page.headers.contains("content-security-policy"));
        const QByteArray nonce = "nonce=\"";
        // Without this check a page with no scripts would pass the next comparison as 0 equal to
        // 0.
        QVERIFY(page.body.toLower().count("<script") > 0);
        QCOMPARE(page.body.count(nonce), page.body.toLower().count("<script"));
    }

    // Both providers offer the five built-in themes, and every icon those themes name is in
    // the program's own iconset.
    void builtInThemesAreOfferedWithTheirIcons()
    {
        if (!QFileInfo::exists(QStringLiteral(":/themes/chatview/kiv/new_classic/index.html")))
            QSKIP("The page library is not compiled in");
        const QStringList builtIn { QStringLiteral("kiv/classic"), QStringLiteral("kiv/new_classic"),
            QStringLiteral("kiv/stylized_classic"), QStringLiteral("kiv/bubble"),
            QStringLiteral("kiv/Velvetin_Classic") };
        GroupChatViewThemeProvider groupChat(nullptr);
        // A braced list in a range-for needs one element type, so both providers are cast to their
        // common base. The pointers are only borrowed.
        for (KivThemeProvider *offering :
            { static_cast<KivThemeProvider *>(provider.get()), static_cast<KivThemeProvider *>(&groupChat) }) {
            const QStringList ids = offering->themeIds();
            for (const QString &id : builtIn)
                QVERIFY2(ids.contains(id), qPrintable(id));
        }

        // The icon definitions are read from the source tree, so the test depends on
        // KIVORA_SOURCE_DIR being set.
        QFile icondef(qEnvironmentVariable("KIVORA_SOURCE_DIR")
            + QStringLiteral("/resources/iconsets/system/default/icondef.xml"));
        QVERIFY(icondef.open(QIODevice::ReadOnly));
        const QString definitions = QString::fromUtf8(icondef.readAll());
        QSet<QString> iconset;
        // Captures the text of each name element: <x xmlns="name">kiv/history</x> gives
        // kiv/history.
        const QRegularExpression iconName(QStringLiteral("<x xmlns=\"name\">([^<]+)</x>"));
        for (auto match = iconName.globalMatch(definitions); match.hasNext();)
            iconset.insert(match.next().captured(1));
        // These names are listed by hand because the search below finds only names that stand
        // whole in a script. A new icon whose name is put together from parts has to be added
        // here.
        QSet<QString> named { QStringLiteral("kiv/notification_chat_send"),
            QStringLiteral("kiv/notification_chat_delivery_ok"), QStringLiteral("kiv/notification_chat_receive"),
            QStringLiteral("kiv/notification_chat_receive_encrypted"), QStringLiteral("kiv/notification_chat_info"),
            QStringLiteral("kiv/notification_chat_time"), QStringLiteral("kiv/history") };
        // Names the theme scripts spell out whole; suffixes they add are among the above.
        const QRegularExpression literal(QStringLiteral("\"(kiv/[A-Za-z0-9_]+)\""));
        QDirIterator scripts(QStringLiteral(":/themes/chatview/kiv"), { QStringLiteral("*.js") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (scripts.hasNext()) {
            QFile script(scripts.next());
            QVERIFY(script.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(script.readAll());
            for (auto match = literal.globalMatch(text); match.hasNext();) {
                const QString name = match.next().captured(1);
                // Theme ids ("kiv/classic") are not icons.
                if (!builtIn.contains(name))
                    named.insert(name);
            }
        }
        // The check stops at the first icon that is missing and prints its name.
        for (const QString &name : std::as_const(named))
            QVERIFY2(iconset.contains(name), qPrintable(name));
    }

private:
    // Turns the asynchronous load into a blocking one for the tests that need a theme ready for
    // init(). A refused load gives an invalid Theme; a failed or late one gives a warning and the
    // theme as it is, so callers still check what init() returns.
    Theme loadedTheme(const QString &id)
    {
        Theme theme = provider->theme(id);
        bool result = false;
        bool done = false;
        // The callback writes to local variables by reference, so it must have run before this
        // method returns. The provider's limit of 10 seconds ends a load well inside the 15
        // seconds waited below.
        if (!theme.load(QString(), [&](bool ok) {
                result = ok;
                done = true;
            }))
            return Theme();
        // The wait stands first because result means nothing until done is set. If load() answered
        // at once, done is already true when the wait begins.
        if (!KivoraTest::waitUntil([&]() { return done; }, 15000) || !result)
            qWarning("Theme %s did not load", qPrintable(id));
        return theme;
    }

    std::unique_ptr<ChatViewTest::ChatViewServer> server;
    std::unique_ptr<ChatViewThemeProvider> provider;
};

KIVORA_TEST(ChatViewThemesTest)

#include "tst_chatviewthemes.moc"
