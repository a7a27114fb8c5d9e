#include "testregistry.h"
#include "testwait.h"

#include "chatview.h"
#include "chatviewjsobject.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"
#include "webserver.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

#include <memory>

namespace {

ChatViewEntry lineFrom(const QString &nick, const QString &text, const QString &id, bool local = false)
{
    ChatViewEntry entry = ChatViewEntry::fromPlainText(text, ChatViewEntry::Message);
    entry.messageId = id;
    entry.nick = nick;
    entry.flags.setFlag(ChatViewEntry::Local, local);
    entry.userId = local ? QStringLiteral("romeo@example.org/kivora") : QStringLiteral("juliet@example.org/balcony");
    return entry;
}

QString pageText(ChatView &view)
{
    auto *web = qobject_cast<QWebEngineView *>(view.contentWidget());
    // A late answer must find nothing of this frame.
    auto text = std::make_shared<QString>();
    auto answered = std::make_shared<bool>(false);
    web->page()->runJavaScript(
        QStringLiteral("document.body ? document.body.innerText : ''"), [text, answered](const QVariant &v) {
            *text = v.toString();
            *answered = true;
        });
    if (!KivoraTest::waitUntil([answered] { return *answered; }, 10000))
        return QString();
    return *text;
}

QString buildFolder()
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath());
}

} // namespace

// The view over the real local server with the built-in theme: what it queued reaches the
// page once the page is ready, and a new page after a theme change shows everything again.
class WebChatViewThemeTest : public QObject {
    Q_OBJECT

private:
    QObject controller;
    KivThemeManager *themes = nullptr;

    KivThemeProvider *loadedProvider(const char *type)
    {
        KivThemeProvider *provider = themes->provider(QString::fromLatin1(type));
        if (!provider)
            return nullptr;
        if (provider->current().state() == Theme::Loaded)
            return provider;
        QSignalSpy changed(provider, &KivThemeProvider::themeChanged);
        const auto result = provider->loadCurrent();
        if (result == KivThemeProvider::LoadInProgress && !changed.wait(30000))
            return nullptr;
        return provider->current().state() == Theme::Loaded ? provider : nullptr;
    }

private slots:
    void initTestCase()
    {
        auto *server = new WebServer(&controller);
        QVERIFY(server->isListening());
        themes = new KivThemeManager(&controller);
        ChatView::prepareController(&controller, server, themes);
    }

    void queuedItemsReachThePageAndATheThemeChangeShowsThemAgain()
    {
        KivThemeProvider *provider = loadedProvider("chatview");
        QVERIFY(provider);
        ChatView view(nullptr);
        view.resize(480, 320);
        view.setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QStringLiteral("Juliet"));
        view.setOwnNick(QStringLiteral("Romeo"));
        view.setAccount(nullptr);
        auto *session = view.findChild<ChatViewJSObject *>();
        QSignalSpy inited(session, &ChatViewJSObject::inited);
        view.displayEntry(
            lineFrom(QStringLiteral("Juliet"), QStringLiteral("Wherefore art thou"), QStringLiteral("j1")));
        ChatViewEntry own
            = lineFrom(QStringLiteral("Romeo"), QStringLiteral("Under your window"), QStringLiteral("r1"), true);
        own.flags.setFlag(ChatViewEntry::AwaitingReceipt);
        view.displayEntry(own);
        view.init();
        view.show();
        QVERIFY(inited.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains(QLatin1String("Wherefore art thou")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains(QLatin1String("Under your window")), 10000);
        view.markDelivered(QStringLiteral("r1"));
        QVERIFY(view.grab().save(buildFolder() + QStringLiteral("/webchatview-new_classic.png")));

        // The provider announces a new theme: the page reloads, and what is sent before
        // it is ready waits for it, after the old content.
        emit provider->themeChanged();
        view.displayEntry(
            lineFrom(QStringLiteral("Juliet"), QStringLiteral("Sent while reloading"), QStringLiteral("j2")));
        QVERIFY(inited.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains(QLatin1String("Sent while reloading")), 10000);
        const QString text = pageText(view);
        QVERIFY2(
            text.contains(QLatin1String("Wherefore art thou")) && text.contains(QLatin1String("Under your window")),
            qPrintable(text));
        QVERIFY(text.indexOf(QLatin1String("Wherefore")) < text.indexOf(QLatin1String("Sent while reloading")));
    }

    void roomPageShowsOccupants()
    {
        KivThemeProvider *provider = loadedProvider("groupchatview");
        QVERIFY(provider);
        ChatView view(nullptr);
        view.resize(480, 320);
        view.setSessionInfo(true, false, XMPP::Jid(QStringLiteral("garden@conference.example.org")),
            QStringLiteral("garden@conference.example.org"));
        view.setOwnNick(QStringLiteral("Romeo"));
        view.setAccount(nullptr);
        auto *session = view.findChild<ChatViewJSObject *>();
        QSignalSpy inited(session, &ChatViewJSObject::inited);
        view.init();
        view.show();
        ChatViewEntry join = ChatViewEntry::mucJoin(
            QStringLiteral("Mercutio"), 0, QStringLiteral("Mercutio has joined the room"), QString(), 0);
        view.displayEntry(join);
        ChatViewEntry alert
            = ChatViewEntry::fromPlainText(QStringLiteral("The room is now moderated"), ChatViewEntry::System);
        alert.flags.setFlag(ChatViewEntry::Alert);
        view.displayEntry(alert);
        view.displayEntry(
            lineFrom(QStringLiteral("Mercutio"), QStringLiteral("A plague on both your houses"), QStringLiteral("g1")));
        ChatViewEntry hostile = ChatViewEntry::fromHtml(
            QStringLiteral(
                "<b>bold</b><img src=\"x\" onerror=\"document.title='owned'\"><script>document.title='owned'</script>"),
            ChatViewEntry::Message);
        hostile.nick = QStringLiteral("Tybalt");
        hostile.messageId = QStringLiteral("g2");
        view.displayEntry(hostile);
        QVERIFY(inited.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains(QLatin1String("A plague on both your houses")), 10000);
        QVERIFY(pageText(view).contains(QLatin1String("bold")));
        auto *web = qobject_cast<QWebEngineView *>(view.contentWidget());
        QString title;
        bool done = false;
        web->page()->runJavaScript(
            QStringLiteral("document.title + '|' + document.querySelectorAll('script:not([nonce])').length"),
            [&](const QVariant &v) {
                title = v.toString();
                done = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY2(!title.startsWith(QLatin1String("owned")), qPrintable(title));
        QVERIFY(view.grab().save(buildFolder() + QStringLiteral("/webchatview-room-new_classic.png")));
    }

    // Scripts the plug-ins ask a chat log to run reach the page in their turn, under the
    // page's script policy.
    void queuedScriptsRunInThePage()
    {
        KivThemeProvider *provider = loadedProvider("chatview");
        QVERIFY(provider);
        ChatView view(nullptr);
        view.resize(480, 320);
        view.setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QStringLiteral("Juliet"));
        view.setAccount(nullptr);
        auto *session = view.findChild<ChatViewJSObject *>();
        QSignalSpy inited(session, &ChatViewJSObject::inited);
        view.displayEntry(
            lineFrom(QStringLiteral("Juliet"), QStringLiteral("Before the script"), QStringLiteral("j1")));
        view.queueScript(
            QStringLiteral("document.body.setAttribute('data-kiv-ran', "
                           "document.body.innerText.indexOf('Before the script') >= 0 ? 'after' : 'early');"));
        view.init();
        view.show();
        QVERIFY(inited.wait(30000));
        auto *web = qobject_cast<QWebEngineView *>(view.contentWidget());
        // Answers still under way when the view goes are delivered as it goes: they must
        // not write into this function's frame.
        auto ran = std::make_shared<QString>();
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                web->page()->runJavaScript(QStringLiteral("document.body.getAttribute('data-kiv-ran') || ''"),
                    [ran](const QVariant &v) { *ran = v.toString(); });
                return *ran;
            }(),
            QStringLiteral("after"), 10000);
    }

    // A long history handed over in one go, as a chat window opening on it does: every
    // line reaches the page in its order, and a script queued among them runs in its turn.
    void longHistoryAtOnceShowsEveryLineInOrder()
    {
        KivThemeProvider *provider = loadedProvider("chatview");
        QVERIFY(provider);
        ChatView view(nullptr);
        view.resize(480, 320);
        view.setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QStringLiteral("Juliet"));
        view.setAccount(nullptr);
        auto *session = view.findChild<ChatViewJSObject *>();
        QSignalSpy inited(session, &ChatViewJSObject::inited);
        view.init();
        view.show();
        QVERIFY(inited.wait(30000));
        const int lines = 1200;
        for (int i = 0; i < lines; ++i) {
            view.displayEntry(lineFrom(i % 2 ? QStringLiteral("Juliet") : QStringLiteral("Romeo"),
                QStringLiteral("history line %1 ends.").arg(i), QStringLiteral("h%1").arg(i), !(i % 2)));
            if (i == lines / 2)
                view.queueScript(QStringLiteral("document.body.setAttribute('data-kiv-seen', "
                                                "[document.body.innerText.indexOf('line %1 ends.') >= 0, "
                                                "document.body.innerText.indexOf('line %2 ends.') >= 0].join(','));")
                                     .arg(i)
                                     .arg(i + 1));
        }
        const QString last = QStringLiteral("history line %1 ends.").arg(lines - 1);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains(last), 30000);
        const QString text = pageText(view);
        int at = -1;
        for (int i = 0; i < lines; ++i) {
            const int next = text.indexOf(QStringLiteral("history line %1 ends.").arg(i));
            QVERIFY2(next > at, qPrintable(QStringLiteral("line %1 is missing or out of its place").arg(i)));
            at = next;
        }
        auto *web = qobject_cast<QWebEngineView *>(view.contentWidget());
        auto seen = std::make_shared<QString>();
        web->page()->runJavaScript(QStringLiteral("document.body.getAttribute('data-kiv-seen') || ''"),
            [seen](const QVariant &v) { *seen = v.toString(); });
        QTRY_COMPARE_WITH_TIMEOUT(*seen, QStringLiteral("true,false"), 10000);
    }
};

KIVORA_TEST(WebChatViewThemeTest)

#include "tst_webchatview_theme.moc"
