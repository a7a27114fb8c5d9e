/*
 * Runs the program with one test plug-in and one online account, opens a chat, and checks what the
 * plug-in's calls do to that chat's log. The first slot prepares the session, plug-in host,
 * account index and chat window that the later slots share, so nothing after it works if it fails.
 * Requests go through the host to the plug-in; results are read back from the log, by a script in
 * the web build and from a text widget in the plain one. The expected values follow the build.
 */
#include "testregistry.h"

#include "chatview.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "programinfo.h"
#include "programstart.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "tabbablewidget.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>
#ifdef KIVORA_TEST_WEB
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#endif

#include <memory>

using namespace PluginTest;

namespace {

#ifdef KIVORA_TEST_WEB
// An ordinary constant, so tests choose their expected values at run time and both sides of a
// choice compile in either build. Only code that needs the web engine's types stays behind the
// macro.
constexpr bool webBuild = true;
#else
constexpr bool webBuild = false;
#endif

// A plug-in's filter of the items a chat page receives: it rewrites a word of each line.
const char wordFilter[] = "if (data.type === 'message' && typeof data.message === 'string')\n"
                          "    data.message = data.message.split('plain').join('filtered');";

// A null window and a window without a ChatView child named "log" both give null.
ChatView *chatViewOf(QWidget *chatWindow)
{
    return chatWindow ? chatWindow->findChild<ChatView *>(QStringLiteral("log")) : nullptr;
}

// What the conversation shows as text; in the web build what the page's script answers.
QString evaluateInLog(QWidget *chatWindow, const QString &script)
{
    ChatView *view = chatViewOf(chatWindow);
    // An empty answer can also mean no view or no reply in time, so a caller that expects text
    // should poll rather than trust one reading.
    if (!view)
        return QString();
#ifdef KIVORA_TEST_WEB
    auto *web = qobject_cast<QWebEngineView *>(view->contentWidget());
    // A late answer must find nothing of this frame.
    auto text = std::make_shared<QString>();
    // Kept apart from the text because an empty string is a valid answer. The callback copies both
    // shared pointers, so they outlive this call if the wait gives up first.
    auto answered = std::make_shared<bool>(false);
    web->page()->runJavaScript(script, [text, answered](const QVariant &value) {
        *text = value.toString();
        *answered = true;
    });
    // The page answers later, through the event loop; reading the text right after runJavaScript
    // would find it still empty.
    if (!KivoraTest::waitUntil([answered] { return *answered; }, 10000))
        return QString();
    return *text;
#else
    // The plain build returns the whole log whatever the script asks, so a check on a script's own
    // answer makes sense only in the web build.
    Q_UNUSED(script)
    auto *text = view->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
    return text ? text->toPlainText() : QString();
#endif
}

QString shownText(QWidget *chatWindow)
{
    // A page whose body does not exist yet gives an empty string instead of a script error, and a
    // polling caller simply tries again.
    return evaluateInLog(chatWindow, QStringLiteral("document.body ? document.body.innerText : ''"));
}

} // namespace

// The chat log as plug-ins reach it, in a running program of each build: the renderer
// they are told of, their script filters on the items a chat page receives and scripts
// run in a chat window's page. The plain build has no page: nothing of it runs there.
class PluginChatLogTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    KivCon *session = nullptr;
    PluginHost *host = nullptr;
    KivAccount *me = nullptr;
    // The index the plug-in manager gives the account, passed in plug-in calls to name it; -1
    // until initTestCase has run.
    int id = -1;
    QWidget *chat = nullptr;
    QString palJid;

    QVariant call(const QString &name, const QVariantList &args = {}) { return callHost(host, name, args); }

    static QString buildFolder() { return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()); }

private slots:
    void initTestCase()
    {
        // Process-wide state, so it is set before the program starts and put back to false in
        // cleanupTestCase.
        ProgramInfo::setWebEngineBuild(webBuild);
        QCOMPARE(fixture.start(), QString());
        QVERIFY(!installPlugin(QStringLiteral("tp_delta")).isEmpty());
        session = KivoraTest::startProgram(QStringLiteral("pluginchatlog"), [](KivCon *program) {
            // Plug-ins an earlier class left enabled are not approved in this profile: no box asks.
            program->pluginManager()->setLoadQuestion([](const PluginLoadQuestion &) { return false; });
        });
        QVERIFY(session);
        PluginManager *manager = session->pluginManager();
        QTRY_VERIFY_WITH_TIMEOUT(manager->knownPlugins().contains(QStringLiteral("delta")), 5000);
        // Switching off first makes the next call a real change even if the option was already on.
        // The plug-in must be enabled as soon as that call returns.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.delta"), false);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.delta"), true);
        QVERIFY(manager->isPluginEnabled(QStringLiteral("delta")));
        host = hostOf(manager, QStringLiteral("delta"));

        me = fixture.onlineAccountIn(session->contactList(), QStringLiteral("log"));
        QVERIFY(me);
        id = manager->accountIndexOf(me);
        palJid = fixture.freshUser(QStringLiteral("pal")) + QLatin1Char('@') + fixture.server()->domain();
        chat = me->openChat(XMPP::Jid(palJid), KivAccount::ActivateByUser);
        QVERIFY(chat);
        chat->window()->resize(640, 360);
        // The page is up once a line shows in it.
        QVERIFY(call(QStringLiteral("showSystemText"), { id, palJid, "Kivora dice are ready" }).toBool());
        // The longest wait here, because in the web build it also covers loading the page.
        QTRY_VERIFY_WITH_TIMEOUT(shownText(chat).contains(QLatin1String("Kivora dice are ready")), 30000);
    }

    void cleanupTestCase()
    {
        // The program goes first, while the server its account is connected to is still there.
        delete session;
        fixture.endCase();
        ProgramInfo::setWebEngineBuild(false);
    }

    void chatViewKindNamesTheBuild() { QCOMPARE(call(QStringLiteral("chatViewKind")).toInt(), webBuild ? 2 : 0); }

    void scriptFilterRewritesWhatTheChatPageReceives()
    {
        // QSignalSpy::wait counts only signals that arrive while it waits. The test therefore
        // relies on the manager announcing a filter change from the event loop, after the call has
        // returned.
        QSignalSpy filtersChanged(session->pluginManager(), &PluginManager::jsFiltersUpdated);
        const QString filter
            = call(QStringLiteral("addChatViewScriptFilter"), { QLatin1String(wordFilter), 3 }).toString();
        QVERIFY(!filter.isEmpty());
        QVERIFY(filtersChanged.wait(5000));
        QVERIFY(call(QStringLiteral("showSystemText"), { id, palJid, "A plain roll of the dice: 5" }).toBool());
        // Splitting "A plain roll of the dice: 5" at "plain" and joining with "filtered" gives "A
        // filtered roll of the dice: 5". The plain build must show the line as sent.
        const QString shown = webBuild ? QStringLiteral("A filtered roll of the dice: 5")
                                       : QStringLiteral("A plain roll of the dice: 5");
        QTRY_VERIFY2_WITH_TIMEOUT(shownText(chat).contains(shown), qPrintable(shownText(chat)), 10000);
        // Checked once the expected line is there: the other wording must be absent, so the filter
        // replaces the line and does not add a second one.
        QVERIFY(
            !shownText(chat).contains(webBuild ? QStringLiteral("A plain roll") : QStringLiteral("A filtered roll")));

        // Once removed, the filter leaves later lines alone.
        call(QStringLiteral("removeChatViewScriptFilter"), { filter });
        QVERIFY(filtersChanged.wait(5000));
        QVERIFY(call(QStringLiteral("showSystemText"), { id, palJid, "Another plain roll: 2" }).toBool());
        // The new line contains "plain" too, so a filter still at work would show "Another
        // filtered roll: 2" and this wait would run out.
        QTRY_VERIFY2_WITH_TIMEOUT(
            shownText(chat).contains(QLatin1String("Another plain roll: 2")), qPrintable(shownText(chat)), 10000);
        QVERIFY(chat->window()->grab().save(buildFolder()
            + (webBuild ? QStringLiteral("/plugin-chatlog-web.png") : QStringLiteral("/plugin-chatlog.png"))));
    }

    void chatViewScriptReachesThePageOfTheLog_data()
    {
        // The target both selects the widget and becomes the value the script writes, so a row
        // cannot mistake an earlier row's value for its own.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("reached");
        QTest::newRow("the chat window") << "window" << webBuild;
        QTest::newRow("its chat view") << "view" << webBuild;
        QTest::newRow("a widget without a chat view") << "other" << false;
    }

    void chatViewScriptReachesThePageOfTheLog()
    {
        QFETCH(QString, target);
        QFETCH(bool, reached);
        QWidget other;
        // The row "other" keeps this bare widget, which holds no chat view for the script to
        // reach.
        QWidget *log = &other;
        if (target == QLatin1String("window"))
            log = chat;
        else if (target == QLatin1String("view"))
            log = chatViewOf(chat);
        const QString before = shownText(chat);
        const QString read = QStringLiteral("document.body.getAttribute('data-kivora-script') || ''");
        call(QStringLiteral("runChatViewScript"),
            { QVariant::fromValue<QObject *>(log),
                QStringLiteral("document.body.setAttribute('data-kivora-script', '%1')").arg(target) });
        // Scripts after it run after it: a second one tells when the page is past it.
        call(QStringLiteral("runChatViewScript"),
            { QVariant::fromValue<QObject *>(chat),
                QStringLiteral("document.body.setAttribute('data-kivora-done', '%1')").arg(target) });
        if (webBuild) {
            // The marker script always goes to the real chat, even when the first script had no
            // page to run in. Without this wait, the check below could look before the first
            // script had its turn.
            QTRY_COMPARE_WITH_TIMEOUT(
                evaluateInLog(chat, QStringLiteral("document.body.getAttribute('data-kivora-done')")), target, 10000);
            // In the row "other" the attribute may still hold "view" from the row before; that
            // differs from "other", so it counts as not reached, as expected.
            QCOMPARE(evaluateInLog(chat, read) == target, reached);
        } else {
            QCOMPARE(shownText(chat), before);
        }
    }
};

KIVORA_TEST(PluginChatLogTest)

#include "tst_plugins_chatlog.moc"
