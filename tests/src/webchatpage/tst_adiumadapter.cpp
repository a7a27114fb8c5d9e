/*
 * Loads Adium message styles through the real theme providers, opens them in web views fed by the
 * local server, and checks the pages with scripts run inside them. initTestCase puts a zipped and
 * a folder style in place, then creates the server and the providers that the tests share. A test
 * gets its theme from loaded, opens an AdiumSession, which waits for the page's ready call, and
 * emits items through newMessage. Pages handle items asynchronously, so a test polls for an effect
 * of what it sent before reading the rest once.
 */
#include "pageharness.h"
#include "pageitems.h"
#include "themeitemscript.h"

#include "chatviewcon.h"
#include "chatviewjsloader.h"
#include "chatviewtheme_p.h"
#include "chatviewthemeprovider.h"
#include "chatviewthemesession.h"
#include "kiviconset.h"
#include "testdatadir.h"
#include "testregistry.h"
#include "testwait.h"
#include "webserver.h"
#include "webview.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>

#include <memory>

namespace {

// A style's id is "adium/" and its entry in the adium folder; an archive keeps its whole file
// name, suffix included.
const QString testStyleId = QStringLiteral("adium/Test.AdiumMessageStyle.zip");
const QString plainStyleId = QStringLiteral("adium/Plain");

QString buildFolder()
{
    // The picture of the fixed conversation is written here; without the variable it goes to the
    // current directory.
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath());
}

// The closing slash is needed, since callers append file names directly.
QString adiumFolder()
{
    return testDataDir() + QStringLiteral("/themes/chatview/adium/");
}

// Copies the files below a folder, creating target folders on the way. Both paths come without a
// closing slash: from "/a/Plain" the file "/a/Plain/Contents/x" leaves "/Contents/x", which is
// appended to the target. QFile::copy does not overwrite, so an existing target ends the copy with
// false, and files copied before it stay.
bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// The value of a script run in the page; an answer after the wait finds no frame of ours.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    // The callback shares ownership of both values, so it may run even after this function gave up
    // and returned.
    auto result = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    page->runJavaScript(script, [result, done](const QVariant &value) {
        *result = value;
        *done = true;
    });
    // After ten seconds without an answer the warning names the script and an invalid QVariant is
    // returned, which converts to 0, false or an empty string.
    if (!KivoraTest::waitUntil([done] { return *done; }, 10000))
        qWarning("No answer to %s", qPrintable(script));
    return *result;
}

// The page session of one chat, as the web chat view publishes it to its page, in a view
// of its own. No avatars of its own, so the style's pictures show.
class AdiumSession : public ChatViewThemeSession {
    Q_OBJECT
    Q_PROPERTY(bool isMuc READ isMuc CONSTANT)
    Q_PROPERTY(QString chatName READ chatName CONSTANT)
    Q_PROPERTY(QString jid READ jid CONSTANT)
    Q_PROPERTY(QString account READ account CONSTANT)
    Q_PROPERTY(QString remoteUserImage READ noAvatar NOTIFY remoteUserImageChanged)
    Q_PROPERTY(QString remoteUserAvatar READ noAvatar NOTIFY remoteUserAvatarChanged)
    Q_PROPERTY(QString localUserImage READ noAvatar NOTIFY localUserImageChanged)
    Q_PROPERTY(QString localUserAvatar READ noAvatar NOTIFY localUserAvatarChanged)

public:
    explicit AdiumSession(bool isMuc)
        : ChatViewThemeSession(nullptr)
        , view(new WebView())
        , muc(isMuc)
    {
        // A fixed size keeps saved pictures comparable and gives the scrolling test a known window
        // height to overflow.
        view->resize(560, 520);
    }
    // The view has no parent, so the session deletes it. Tests declare the session after its
    // theme, and it is therefore destroyed first.
    ~AdiumSession() override { delete view; }

    bool isMuc() const { return muc; }
    // The angle brackets are deliberate: a page that inserted the name as markup would lose
    // "<Kivora>", and the header checks would notice.
    QString chatName() const { return muc ? QStringLiteral("Kivora lounge") : QStringLiteral("Alice <Kivora>"); }
    QString jid() const
    {
        return muc ? QStringLiteral("lounge@conference.example.org") : QStringLiteral("alice@example.org/home");
    }
    QString account() const { return QStringLiteral("kivora@example.org"); }
    // Read by all four picture properties; being empty, it leaves the choice of a picture to the
    // style.
    QString noAvatar() const { return QString(); }

    WebView *getWebEngineView() override { return view; }
    // Offers no content of its own and leaves the callback uncalled.
    bool getContents(const QUrl &, ContentsCallback) override { return false; }

    // Other people get one fixed colour whatever their nick, #b2361c, which the room test finds in
    // the page as rgb(178, 54, 28).
    Q_INVOKABLE QString mucNickColor(const QString &nick, bool isSelf) const
    {
        Q_UNUSED(nick)
        return isSelf ? QStringLiteral("#1d5fbf") : QStringLiteral("#b2361c");
    }
    // Called by the page when it is ready; open waits for the signal.
    Q_INVOKABLE void signalInited() { emit inited(); }
    Q_INVOKABLE QString getFont() const
    {
        return QStringLiteral(
            "{fontFamily:'DejaVu Sans',fontSize:'13px',fontStyle:'normal',fontVariant:'normal',fontWeight:'400'}");
    }
    Q_INVOKABLE QString getPaletteColor(const QString &) const { return QStringLiteral("#ffffff"); }
    Q_INVOKABLE void nickInsertClick(const QString &) { }
    // Answers at once with the bare end of the transaction: no headers, kind or source, but the
    // id, so the page's request does not stay open.
    Q_INVOKABLE void getUrlHeaders(const QString &tId, const QString &)
    {
        emit newMessage(
            QVariantMap { { QStringLiteral("type"), QStringLiteral("tranend") }, { QStringLiteral("id"), tId } });
    }
    Q_INVOKABLE void react(const QString &, const QString &) { }

    // Opens the page and waits until the adapter reports it ready.
    bool open(const Theme &theme)
    {
        view->show();
        // A failed init skips the wait. QSignalSpy::wait counts only signals that arrive while it
        // runs, so the page's ready call has to come after init returned, within 20 seconds.
        QSignalSpy ready(this, &AdiumSession::inited);
        return init(theme) && ready.wait(20000);
    }
    QWebEnginePage *page() const { return view->page(); }
    QVariant js(const QString &script) const { return evaluate(view->page(), script); }
    // Returns before the page has handled the item; wait for a visible effect before checking.
    void send(const QVariantMap &item) { emit newMessage(item); }

    // Owned by the session; the base class gets it through getWebEngineView.
    WebView *view;

signals:
    void inited();
    void scrollRequested(int pixels);
    void remoteUserImageChanged(const QString &url);
    void remoteUserAvatarChanged(const QString &url);
    void localUserImageChanged(const QString &url);
    void localUserAvatarChanged(const QString &url);
    void newMessage(const QVariant &item);

private:
    bool muc;
};

// Returns the whole class attribute of each message in page order. The comparison therefore covers
// the order of the class words too: "incoming message consecutive" is not equal to "message
// incoming consecutive". Nested follow-ups are found as well, since the selector is not limited to
// direct children.
QStringList messageClasses(AdiumSession &session)
{
    return session
        .js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#Chat .message'), function (e) { "
                           "return e.className; })"))
        .toStringList();
}

} // namespace

// Adium message styles loaded by the real loader page from a theme root and shown on
// session pages served by the local server.
class AdiumAdapterTest : public QObject {
    Q_OBJECT

private:
    // Parent of the web server, so deleting it ends the server; the providers are released before
    // that.
    QObject *controller = nullptr;
    // Separate providers for one-to-one chats and rooms. A test takes its theme from the one that
    // matches the isMuc value of its session.
    std::unique_ptr<ChatViewThemeProvider> chats;
    std::unique_ptr<GroupChatViewThemeProvider> rooms;

    // Loads a theme and waits up to 20 seconds for the result. The shared number is -1 while
    // loading, then 1 for success or 0 for failure; it is shared because the callback may come
    // after the wait has ended. A load that does not start, fails or takes too long gives an empty
    // Theme, which tests catch with isValid or by a session that does not open.
    Theme loaded(KivThemeProvider *provider, const QString &id, const QString &style = QString())
    {
        Theme theme = provider->theme(id);
        auto result = std::make_shared<int>(-1);
        if (!theme.load(style, [result](bool ok) { *result = ok ? 1 : 0; }))
            return Theme();
        if (!KivoraTest::waitUntil([result] { return *result >= 0; }, 20000) || *result != 1) {
            qWarning("%s did not load", qPrintable(id));
            return Theme();
        }
        return theme;
    }

    // The cast is unchecked, so pass only themes that loaded got from one of the two chat
    // providers; an empty Theme has no such data.
    static ChatViewThemePrivate *data(const Theme &theme) { return static_cast<ChatViewThemePrivate *>(theme.priv()); }

private slots:
    void initTestCase()
    {
        // The styles are in place before the providers exist, and the server is listening before
        // ChatViewCon::init receives it.
        QDir().mkpath(adiumFolder());
        // QFile::copy refuses an existing target, so an archive left by an earlier run has to go
        // first.
        QFile::remove(adiumFolder() + QStringLiteral("Test.AdiumMessageStyle.zip"));
        QVERIFY(QFile::copy(
            QStringLiteral(KIVORA_ADIUM_TEST_ZIP), adiumFolder() + QStringLiteral("Test.AdiumMessageStyle.zip")));
        QVERIFY(
            copyFolder(QStringLiteral(KIVORA_ADIUM_TEST_SOURCES "/Plain"), adiumFolder() + QStringLiteral("Plain")));
        // The edit mark in the fixed conversation is one of the program's icons and needs the
        // iconset loaded.
        QVERIFY(KivIconset::instance()->loadAll());
        controller = new QObject();
        auto *server = new WebServer(controller);
        QVERIFY(server->isListening());
        ChatViewCon::init(controller, server);
        chats = std::make_unique<ChatViewThemeProvider>(nullptr);
        rooms = std::make_unique<GroupChatViewThemeProvider>(nullptr);
    }

    void cleanupTestCase()
    {
        // Both providers go before the controller, whose deletion takes the server with it.
        chats.reset();
        rooms.reset();
        delete controller;
        // The program's interceptor went with its controller: the other page tests keep
        // their own guard against the network.
        PageSite::restoreRequestGuard();
    }

    void zippedStyleLoadsWithItsSettings()
    {
        // Both forms of a style are found, an archive and a plain folder.
        QVERIFY(chats->themeIds().contains(testStyleId));
        QVERIFY(chats->themeIds().contains(plainStyleId));
        // The expected messages are announced before the load because QTest fails a test whose
        // ignored message did not appear. That makes these two lines checks: the adapter ran, and
        // it found the resources below the archive's top folder.
        QTest::ignoreMessage(QtDebugMsg, "Adium adapter is ready");
        QTest::ignoreMessage(QtDebugMsg, "Found base dir: Test.AdiumMessageStyle/Contents/Resources");
        const Theme theme = loaded(chats.get(), testStyleId);
        QVERIFY(theme.isValid());
        QCOMPARE(theme.title(), QStringLiteral("Kivora Test"));
        ChatViewThemePrivate *d = data(theme);
        // The path inside the archive, from which the session page's relative addresses are
        // served.
        QCOMPARE(d->httpRelPath, QStringLiteral("Test.AdiumMessageStyle/Contents/Resources"));
        QVERIFY(d->prepareSessionHtml);
        QVERIFY(d->caseInsensitive);
        QVERIFY(!d->transparentBackground);

        const QVariantMap settings = d->cache.value(QStringLiteral("Info.plist")).toMap();
        QCOMPARE(settings.value(QStringLiteral("DefaultVariant")).toString(), QStringLiteral("Blue"));
        QCOMPARE(settings.value(QStringLiteral("DefaultFontSize")).toInt(), 10);
        QCOMPARE(settings.value(QStringLiteral("ShowsUserIcons")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("DisableCombineConsecutive")).toBool(), false);
        // A variant has settings of its own beside the style's. Green's eef7f0 is rgb(238, 247,
        // 240) and the general f4f7fb is rgb(244, 247, 251), the two backgrounds that
        // pageCarriesTheStylesLook finds in the page.
        const QVariantMap green
            = settings.value(QStringLiteral("variants")).toMap().value(QStringLiteral("Green")).toMap();
        QCOMPARE(green.value(QStringLiteral("DefaultBackgroundColor")).toString(), QStringLiteral("eef7f0"));
        QCOMPARE(settings.value(QStringLiteral("DefaultBackgroundColor")).toString(), QStringLiteral("f4f7fb"));
        // No template of its own: the program's, which replaces the last message.
        QCOMPARE(settings.value(QStringLiteral("MessageViewVersion")).toInt(), 4);
        QFile builtIn(QStringLiteral(":/themes/chatview/adium/Template.html"));
        QVERIFY(builtIn.open(QIODevice::ReadOnly));
        QCOMPARE(d->cache.value(QStringLiteral("html")).toString(), QString::fromUtf8(builtIn.readAll()));

        // The buddy pictures come from the style's own folders, while the image for an incoming
        // user without a picture is the program's default.
        const QVariantMap avatars = d->cache.value(QStringLiteral("avatars")).toMap();
        QCOMPARE(avatars.value(QStringLiteral("incomingBuddy")).toString(), QStringLiteral("Incoming/buddy_icon.png"));
        QCOMPARE(avatars.value(QStringLiteral("outgoingBuddy")).toString(), QStringLiteral("Outgoing/buddy_icon.png"));
        QCOMPARE(avatars.value(QStringLiteral("incomingImage")).toString(), QStringLiteral("kiv/avatar/default.png"));
        QVERIFY(d->cache.value(QStringLiteral("Incoming/NextContent.html"))
                    .toString()
                    .contains(QLatin1String("id=\"insert\"")));
        // A file the style does not have leaves no key at all, not an empty text, so the presence
        // of a key can be relied on.
        QVERIFY(!d->cache.contains(QStringLiteral("Incoming/Context.html")));
        // No variant was asked for, and the cache keeps it that way; the style's DefaultVariant is
        // applied when the session page is built.
        QCOMPARE(d->cache.value(QStringLiteral("variant")).toString(), QString());
    }

    void messagesGroupByTheirGap()
    {
        const Theme theme = loaded(chats.get(), testStyleId);
        AdiumSession session(false);
        QVERIFY(session.open(theme));
        using PageItems::at;
        using PageItems::message;
        // The times sit on both sides of the grouping limit: "two" follows "one" after 29 seconds
        // and joins it, "three" comes 30 seconds after "two" and starts anew. "four" is only a
        // second later but has another sender, and "five" joins it after ten seconds.
        session.send(message(QStringLiteral("a1"), QStringLiteral("Alice"), QStringLiteral("one"), false, at(9, 0)));
        session.send(
            message(QStringLiteral("a2"), QStringLiteral("Alice"), QStringLiteral("two"), false, at(9, 0, 29)));
        session.send(
            message(QStringLiteral("a3"), QStringLiteral("Alice"), QStringLiteral("three"), false, at(9, 0, 59)));
        session.send(
            message(QStringLiteral("k1"), QStringLiteral("Kivora"), QStringLiteral("four"), true, at(9, 1, 0)));
        session.send(
            message(QStringLiteral("k2"), QStringLiteral("Kivora"), QStringLiteral("five"), true, at(9, 1, 10)));
        // A plug-in's script sent after the messages finds them on the page.
        session.send({ { QStringLiteral("type"), QStringLiteral("js") },
            { QStringLiteral("js"),
                QStringLiteral("document.body.dataset.kivSaw = document.getElementById('Chat').textContent"
                               ".indexOf('five') >= 0 ? 'all' : 'some';") } });
        QTRY_COMPARE_WITH_TIMEOUT(messageClasses(session),
            QStringList({ QStringLiteral("incoming message"), QStringLiteral("incoming message consecutive"),
                QStringLiteral("incoming message"), QStringLiteral("outgoing message"),
                QStringLiteral("outgoing message consecutive") }),
            10000);
        // A follow-up goes where its group's fragment marks the place: inside the bubble.
        QCOMPARE(session.js(QStringLiteral("document.querySelector('.bubble .consecutive').textContent.trim()"))
                     .toString()
                     .endsWith(QLatin1String("two")),
            true);
        // Each new line has to use up or replace the old insertion mark. With two elements of that
        // id, the next follow-up could land in an earlier group.
        QCOMPARE(session.js(QStringLiteral("document.querySelectorAll('#insert').length")).toInt(), 1);
        QCOMPARE(session.js(QStringLiteral("document.body.dataset.kivSaw")).toString(), QStringLiteral("all"));

        // Clearing forgets the group and empties the view.
        session.send(PageItems::plain(QStringLiteral("clear")));
        // Only five seconds after "five" and from the same sender, so without the clearing it
        // would be marked consecutive.
        session.send(
            message(QStringLiteral("k3"), QStringLiteral("Kivora"), QStringLiteral("six"), true, at(9, 1, 15)));
        QTRY_COMPARE_WITH_TIMEOUT(messageClasses(session), QStringList({ QStringLiteral("outgoing message") }), 10000);
        // An index of -1 means the text is not found: the old lines are gone from the page, not
        // just hidden.
        QCOMPARE(session.js(QStringLiteral("document.getElementById('Chat').textContent.indexOf('four')")).toInt(), -1);
    }

    // The user's message went again: its own line says so, at its end, and no other.
    void messageSentAgainIsNotedOnItsLine()
    {
        const Theme theme = loaded(chats.get(), testStyleId);
        AdiumSession session(false);
        QVERIFY(session.open(theme));
        using PageItems::at;
        using PageItems::message;
        // The second message follows within five seconds and joins the first one's group, so the
        // note has to find its line inside a shared bubble, not at the end of the group.
        session.send(message(QStringLiteral("k1"), QStringLiteral("Kivora"), QStringLiteral("first"), true, at(9, 0)));
        session.send(
            message(QStringLiteral("k2"), QStringLiteral("Kivora"), QStringLiteral("second"), true, at(9, 0, 5)));
        // The item names the message only by its id; the note's text is supplied by the sender,
        // and the page puts the parentheses around it.
        session.send(
            { { QStringLiteral("type"), QStringLiteral("sentagain") }, { QStringLiteral("id"), QStringLiteral("k1") },
                { QStringLiteral("local"), true }, { QStringLiteral("sender"), QStringLiteral("Kivora") },
                { QStringLiteral("note"), QStringLiteral("sent again") } });
        const QString chatText = QStringLiteral("document.getElementById('Chat').textContent");
        // Once the note has appeared the text is read a single time, so that the order and the
        // count are judged on the same state.
        QTRY_VERIFY_WITH_TIMEOUT(session.js(chatText).toString().contains(QStringLiteral("(sent again)")), 10000);
        const QString text = session.js(chatText).toString();
        QVERIFY2(text.indexOf(QStringLiteral("first")) < text.indexOf(QStringLiteral("(sent again)"))
                && text.indexOf(QStringLiteral("(sent again)")) < text.indexOf(QStringLiteral("second")),
            qPrintable(text));
        // One occurrence proves that the second message of the group was not marked as well.
        QCOMPARE(text.count(QStringLiteral("(sent again)")), 1);
    }

    void viewFollowsTheNewestLineWhileTheReaderIsThere()
    {
        const Theme theme = loaded(chats.get(), testStyleId);
        AdiumSession session(false);
        QVERIFY(session.open(theme));
        using PageItems::at;
        using PageItems::message;
        // The messages are a minute apart, too far to be grouped, so thirty full lines make the
        // page taller than two windows.
        for (int i = 0; i < 30; ++i) {
            session.send(message(QStringLiteral("a%1").arg(i), QStringLiteral("Alice"),
                QStringLiteral("line %1").arg(i), false, at(9, i)));
        }
        // The height condition keeps a page without overflow from passing as scrolled down. The
        // two pixels allow for fractional scroll positions: with a height of 1200 and a window of
        // 520, a scrollTop from 678 on counts as the bottom.
        const QString atBottom
            = QStringLiteral("(function () { var s = document.scrollingElement; return s.scrollHeight > innerHeight * 2"
                             " && s.scrollTop + innerHeight >= s.scrollHeight - 2; })()");
        QTRY_VERIFY_WITH_TIMEOUT(session.js(atBottom).toBool(), 10000);

        // A reader further up stays there when others write, and is brought down by the
        // own message.
        session.js(QStringLiteral("document.scrollingElement.scrollTop = 0; true"));
        // The new line must have arrived before the position is read; otherwise a scrollTop of 0
        // would say nothing about how the page treats it.
        session.send(
            message(QStringLiteral("a30"), QStringLiteral("Alice"), QStringLiteral("line 30"), false, at(9, 30)));
        QTRY_VERIFY_WITH_TIMEOUT(
            session.js(QStringLiteral("document.getElementById('Chat').textContent.indexOf('line 30') >= 0")).toBool(),
            10000);
        QCOMPARE(session.js(QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 0);
        session.send(message(QStringLiteral("k1"), QStringLiteral("Kivora"), QStringLiteral("mine"), true, at(9, 31)));
        // An own message brings the view down even from the very top.
        QTRY_VERIFY_WITH_TIMEOUT(session.js(atBottom).toBool(), 10000);
    }

    void pageCarriesTheStylesLook_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("ownBubble");
        QTest::addColumn<QString>("background");
        // An empty variant leaves the choice to the style, which names Blue as its default.
        QTest::newRow("default variant") << QString() << "rgb(47, 111, 214)"
                                         << "rgb(244, 247, 251)";
        QTest::newRow("chosen variant") << QStringLiteral("Green") << "rgb(46, 139, 87)"
                                        << "rgb(238, 247, 240)";
    }

    void pageCarriesTheStylesLook()
    {
        QFETCH(QString, variant);
        QFETCH(QString, ownBubble);
        QFETCH(QString, background);
        const Theme theme = loaded(chats.get(), testStyleId, variant);
        AdiumSession session(false);
        QVERIFY(session.open(theme));
        session.send(PageItems::message(
            QStringLiteral("k1"), QStringLiteral("Kivora"), QStringLiteral("hello"), true, PageItems::at(9, 0)));
        // The bubble has to exist before its computed style can be read.
        QTRY_COMPARE_WITH_TIMEOUT(messageClasses(session), QStringList({ QStringLiteral("outgoing message") }), 10000);
        // The browser reports computed colours as rgb() whatever notation the style sheet uses, so
        // the rows are written in that form.
        QCOMPARE(
            session.js(QStringLiteral("getComputedStyle(document.querySelector('.outgoing .bubble')).backgroundColor"))
                .toString(),
            ownBubble);
        QCOMPARE(session.js(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(), background);
        QCOMPARE(session.js(QStringLiteral("getComputedStyle(document.body).fontFamily")).toString(),
            QStringLiteral("\"DejaVu Sans\""));
        // The style's font size of 10 counts in points: 10 * 96 / 72 = 13.3333 pixels. The 13px
        // that getFont answers would show as "13px", so the style's setting wins.
        QCOMPARE(session.js(QStringLiteral("getComputedStyle(document.body).fontSize")).toString(),
            QStringLiteral("13.3333px"));
        // The template's five places: base, base style, the variant's sheet, header and footer.
        QCOMPARE(session.js(QStringLiteral("document.getElementById('baseStyle').textContent.trim()")).toString(),
            QStringLiteral("@import url( \"main.css\" );"));
        // The sheet follows the chosen variant: Green gives "Variants/Green.css", and the empty
        // choice falls back to "Variants/Blue.css".
        QCOMPARE(session.js(QStringLiteral("document.getElementById('mainStyle').textContent.trim()")).toString(),
            QStringLiteral("@import url( \"Variants/%1.css\" );")
                .arg(variant.isEmpty() ? QStringLiteral("Blue") : variant));
        // The name is text, never markup.
        QCOMPARE(session.js(QStringLiteral("document.querySelector('#kivHeader b').textContent")).toString(),
            QStringLiteral("Alice <Kivora>"));
        // A one-to-one page has header and footer but no topic bar; the room page is checked for
        // the opposite in its upper part.
        QVERIFY(session.js(QStringLiteral("!!document.querySelector('#kivFooter')")).toBool());
        QVERIFY(!session.js(QStringLiteral("!!document.getElementById('kivTopicBar')")).toBool());
        // The picture comes on its own time: on busy cores after the text.
        QTRY_COMPARE_WITH_TIMEOUT(
            session.js(QStringLiteral("document.querySelector('.outgoing .buddy').naturalWidth")).toInt(), 48, 10000);
    }

    void roomPageShowsTheTopicAndStatusLines()
    {
        // Theme and session both have to be of the room kind: the provider decides which theme is
        // loaded, the session's isMuc what the page is told.
        const Theme theme = loaded(rooms.get(), testStyleId);
        AdiumSession session(true);
        QVERIFY(session.open(theme));
        QCOMPARE(session.js(QStringLiteral("document.querySelector('#kivTopicBar b').textContent")).toString(),
            QStringLiteral("Kivora lounge"));
        // The topic bar takes the header's place; the two are not shown together.
        QVERIFY(!session.js(QStringLiteral("!!document.getElementById('kivHeader')")).toBool());

        using PageItems::at;
        session.send(PageItems::join(QStringLiteral("Bob"), QStringLiteral("#2e9e5b"), at(10, 0)));
        // The topic travels in usertext and is markup, so its bold part must reach the topic
        // element as an element. Chat names are treated the other way and stay text.
        QVariantMap subject = PageItems::system(QStringLiteral("subject"), QStringLiteral("The topic is"), at(10, 1));
        subject.insert(QStringLiteral("usertext"), QStringLiteral("Kivora <b>release</b> day"));
        session.send(subject);
        QVariantMap mention = PageItems::message(
            QStringLiteral("b1"), QStringLiteral("Bob"), QStringLiteral("Kivora, look"), false, at(10, 2), true);
        // These two flags become class words of the line: alert gives "mention" and spooled gives
        // "history".
        mention.insert(QStringLiteral("alert"), true);
        mention.insert(QStringLiteral("spooled"), true);
        session.send(mention);
        session.send(PageItems::system(QStringLiteral("system"), QStringLiteral("Room is moderated"), at(10, 3)));
        // Each entry maps an address to its title. The second has an empty title, so the address
        // itself is what can be shown. QVariantMap sorts by key, which puts the https entry first.
        QVariantMap urls { { QStringLiteral("type"), QStringLiteral("message") },
            { QStringLiteral("mtype"), QStringLiteral("urls") }, { QStringLiteral("time"), at(10, 4) },
            { QStringLiteral("urls"),
                QVariantMap { { QStringLiteral("https://example.org/kivora"), QStringLiteral("Kivora <home>") },
                    { QStringLiteral("javascript:alert(1)"), QString() } } } };
        session.send(urls);

        // Only direct children are listed: five items give five lines in the order sent, and none
        // is swallowed or grouped into another.
        QTRY_COMPARE_WITH_TIMEOUT(
            session
                .js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#Chat > div'),"
                                   " function (e) { return e.className; })"))
                .toStringList(),
            QStringList({ QStringLiteral("incoming contact_joined status"), QStringLiteral("incoming event"),
                QStringLiteral("incoming mention history message"), QStringLiteral("incoming event"),
                QStringLiteral("incoming event") }),
            10000);
        QCOMPARE(session.js(QStringLiteral("document.getElementById('topic').innerHTML")).toString(),
            QStringLiteral("Kivora <b>release</b> day"));
        // The program's nick colour, asked for by the page.
        QTRY_COMPARE_WITH_TIMEOUT(
            session.js(QStringLiteral("getComputedStyle(document.querySelector('.message .sender')).color")).toString(),
            QStringLiteral("rgb(178, 54, 28)"), 10000);
        // Only links of the safe schemes become links; the text of the other stays text.
        QCOMPARE(session.js(QStringLiteral("document.querySelectorAll('#Chat a').length")).toInt(), 1);
        QCOMPARE(session.js(QStringLiteral("document.querySelector('#Chat a').getAttribute('href')")).toString(),
            QStringLiteral("https://example.org/kivora"));
        // The title's angle brackets survive as text, so it was not inserted as markup.
        QCOMPARE(session.js(QStringLiteral("document.querySelector('#Chat a').textContent")).toString(),
            QStringLiteral("Kivora <home>"));
        // The entry that is not made a link is not dropped either: its address stays readable in
        // the line.
        QVERIFY(session.js(QStringLiteral("document.getElementById('Chat').textContent"))
                    .toString()
                    .contains(QLatin1String("javascript:alert(1)")));
    }

    void ownTemplateOfAFolderStyle()
    {
        // For a folder style the base path starts at "Contents", since the folder itself is the
        // root; for the archive the top folder's name comes first.
        QTest::ignoreMessage(QtDebugMsg, "Found base dir: Contents/Resources");
        const Theme theme = loaded(chats.get(), plainStyleId);
        QVERIFY(theme.isValid());
        QCOMPARE(theme.title(), QStringLiteral("Kivora Plain"));
        // Keys of its settings that name the objects' prototypes are dropped.
        QCOMPARE(evaluate(data(theme)->webView->page(), QStringLiteral("String(({}).polluted)")).toString(),
            QStringLiteral("undefined"));
        // Its template appends without scrolling but cannot replace: the third version.
        QCOMPARE(data(theme)
                     ->cache.value(QStringLiteral("Info.plist"))
                     .toMap()
                     .value(QStringLiteral("MessageViewVersion"))
                     .toInt(),
            3);

        AdiumSession session(false);
        QVERIFY(session.open(theme));
        // Both places import main.css: with no variant chosen, the second one does not point into
        // the Variants folder for this style.
        QCOMPARE(session.js(QStringLiteral("document.getElementById('baseStyle').textContent")).toString(),
            QStringLiteral("@import url( \"main.css\" );"));
        QCOMPARE(session.js(QStringLiteral("document.getElementById('mainStyle').textContent")).toString(),
            QStringLiteral("@import url( \"main.css\" );"));
        // Header.html, asked for in another letter case, is the fourth value, the scripts
        // and footer the fifth; a sixth place gets nothing.
        QCOMPARE(session.js(QStringLiteral("document.querySelector('#plainTop #plainHeader').textContent")).toString(),
            QStringLiteral("Alice <Kivora>"));
        // The page's own script has to come with the template's fifth value, or a style with its
        // own template would be shown without the adapter running.
        QVERIFY(session.js(QStringLiteral("!!document.querySelector('#plainBottom script[src$=\"adium/session.js\"]')"))
                    .toBool());
        // A place beyond the five values becomes empty text, not a leftover placeholder.
        QCOMPARE(session.js(QStringLiteral("document.getElementById('plainExtra').innerHTML")).toString(), QString());
        // The font differs from the DejaVu Sans that getFont answers, so it does not come from the
        // session. No size is written when only a family is given.
        QCOMPARE(session.js(QStringLiteral("document.body.getAttribute('style')")).toString(),
            QStringLiteral("font-family:DejaVu Serif"));

        using PageItems::at;
        using PageItems::message;
        session.send(message(QStringLiteral("a1"), QStringLiteral("Alice"), QStringLiteral("one"), false, at(9, 0)));
        // Five seconds after the first, which would make a group in the other style; here it must
        // stay a line of its own.
        session.send(message(QStringLiteral("a2"), QStringLiteral("Alice"), QStringLiteral("two"), false, at(9, 0, 5)));
        // Sent last, so once it is visible both messages are on the page and their classes can be
        // read without another wait.
        session.send(PageItems::system(QStringLiteral("system"), QStringLiteral("Alice is Away"), at(9, 1)));
        // Without Status.html a status line is still shown, as a plain line.
        QTRY_VERIFY_WITH_TIMEOUT(session
                                     .js(QStringLiteral("document.querySelector('#Chat .event') ? "
                                                        "document.querySelector('#Chat .event').textContent : ''"))
                                     .toString()
                                     .contains(QLatin1String("Alice is Away")),
            10000);
        // Combining is off; content.html stands for every fragment and the style sheet,
        // named MAIN.css, is found too.
        QCOMPARE(messageClasses(session),
            QStringList({ QStringLiteral("incoming message"), QStringLiteral("incoming message") }));
        QCOMPARE(session.js(QStringLiteral("document.querySelector('#Chat p b').textContent")).toString(),
            QStringLiteral("Alice"));
        // The style sheet arrives by its own request and may come after the text, hence the
        // repeated reading.
        QTRY_COMPARE_WITH_TIMEOUT(
            session.js(QStringLiteral("getComputedStyle(document.querySelector('#Chat p')).color")).toString(),
            QStringLiteral("rgb(10, 20, 30)"), 10000);
    }

    void fixedConversationInTheTestStyle()
    {
        const Theme theme = loaded(chats.get(), testStyleId);
        AdiumSession session(false);
        QVERIFY(session.open(theme));
        // Sent without pausing, so the receipt and the correction may reach the page right behind
        // the messages they refer to.
        for (const QVariantMap &item : themeItemScript(false))
            session.send(item);
        // Waits for the words of the last item; the checks that follow then read a finished
        // conversation.
        QTRY_VERIFY_WITH_TIMEOUT(session.js(QStringLiteral("document.getElementById('Chat').textContent"))
                                     .toString()
                                     .contains(QLatin1String("the release notes")),
            10000);
        const QString text = session.js(QStringLiteral("document.getElementById('Chat').textContent")).toString();
        QVERIFY2(text.contains(ThemeItemScript::firstPeerText()) && text.contains(ThemeItemScript::followUpText())
                && text.contains(ThemeItemScript::ownText()) && text.contains(ThemeItemScript::correctedText()),
            qPrintable(text));
        // The replacement took the place of "k2" instead of being added beneath it.
        QVERIFY(!text.contains(ThemeItemScript::typoText()));
        // The status line joins its text and the user's words, the latter in parentheses.
        QVERIFY(text.contains(QLatin1String("Alice is Away (Back after lunch)")));
        QCOMPARE(session.js(QStringLiteral("document.querySelectorAll('#Chat .date_separator').length")).toInt(), 2);
        // One follow-up from each sender: "a2" twelve seconds after "a1", and the line of "k2"
        // nine seconds after "k1", which keeps its place in the group when it is corrected.
        QCOMPARE(session.js(QStringLiteral("document.querySelectorAll('#Chat .consecutive').length")).toInt(), 2);
        // The correction carries the edit mark; every picture, that one from the program's
        // icons, has loaded.
        QVERIFY(session.js(QStringLiteral("!!document.querySelector('#Chat img.icon')")).toBool());
        // The property complete is also true for an image that failed to load, so a width above
        // zero is required too. Waiting here also keeps half-loaded pictures out of the saved one.
        QTRY_VERIFY_WITH_TIMEOUT(session
                                     .js(QStringLiteral("Array.prototype.every.call(document.images,"
                                                        " function (i) { return i.complete && i.naturalWidth > 0; })"))
                                     .toBool(),
            10000);
        // The picture is for viewing; the test requires only that it could be written.
        QVERIFY(session.view->grab().save(buildFolder() + QStringLiteral("/webtheme-adium-test.png")));
    }

    void unsafeEntriesOfAStyleAreNeitherListedNorServed()
    {
        // Made with python's own zip module: a link to a file outside, a climbing and an
        // absolute name beside the style's real files.
        const QString zip = adiumFolder() + QStringLiteral("Unsafe.AdiumMessageStyle.zip");
        // A real file beside the theme folders that the archive's link points to. If the link were
        // followed, there would be content to find.
        const QString outside = testRunDir() + QStringLiteral("/outside.css");
        QFile secret(outside);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        // Each source has its own colour, 1, 2, 3 for this file, 4, 5, 6 for the climbing name and
        // 7, 8, 9 for the absolute ones, so a colour seen in the page would tell where it came
        // from.
        secret.write("body { color: rgb(1, 2, 3); }");
        secret.close();
        // The script gets the archive's path as its first argument and the link's target as its
        // second. An archive stores a link as an entry whose content is the target path and whose
        // Unix file mode, kept in the upper 16 bits of external_attr, says link: 0o120777 is that
        // type with all permissions.
        const QString script = QStringLiteral(R"PY(
import sys, zipfile
base = "Unsafe.AdiumMessageStyle/Contents/"
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(base + "Info.plist", "<plist><dict><key>CFBundleName</key><string>Kivora Unsafe</string></dict></plist>")
    z.writestr(base + "Resources/Content.html", "<div class='%messageClasses%'>%message%</div>")
    link = zipfile.ZipInfo(base + "Resources/main.css")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, sys.argv[2])
    z.writestr(base + "Resources/../../../outside.css", "body { color: rgb(4, 5, 6); }")
    z.writestr("/" + base + "Resources/Variants/Absolute.css", "body { color: rgb(7, 8, 9); }")
    z.writestr("C:/Unsafe/drive.css", "body { color: rgb(7, 8, 9); }")
)PY");
        QProcess python;
        // Arguments go to the interpreter as a list without a shell, so quotes and percent signs
        // in the script need no escaping.
        python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), script, zip, outside });
        QVERIFY(python.waitForFinished(20000));
        // A script that failed would leave a broken or partial archive, and the checks below would
        // then pass or fail for the wrong reason.
        QCOMPARE(python.exitCode(), 0);

        const Theme theme = loaded(chats.get(), QStringLiteral("adium/Unsafe.AdiumMessageStyle.zip"));
        QVERIFY(theme.isValid());
        QCOMPARE(theme.title(), QStringLiteral("Kivora Unsafe"));
        // Sorted, so the comparison does not depend on the order in the archive; the name with the
        // leading slash comes first. The link, the climbing name and the one with a drive letter
        // must be absent from the list.
        QStringList files = data(theme)->jsLoader->listFiles();
        files.sort();
        QCOMPARE(files,
            QStringList({ QStringLiteral("/Unsafe.AdiumMessageStyle/Contents/Resources/Variants/Absolute.css"),
                QStringLiteral("Unsafe.AdiumMessageStyle/Contents/Info.plist"),
                QStringLiteral("Unsafe.AdiumMessageStyle/Contents/Resources/Content.html") }));
        // Asking for the link by its exact name gives an empty text, so it is not enough for it to
        // be left out of the list.
        QCOMPARE(data(theme)->jsLoader->getFileContents(
                     QStringLiteral("Unsafe.AdiumMessageStyle/Contents/Resources/main.css")),
            QString());

        AdiumSession session(false);
        QVERIFY(session.open(theme));
        // The request is synchronous, which lets the script return the status directly. Relative
        // addresses are resolved against the session page's own address.
        const QString fetchStatus = QStringLiteral(
            "(function () { var r = new XMLHttpRequest(); r.open('GET', '%1', false); r.send(); return r.status; })()");
        QCOMPARE(session.js(fetchStatus.arg(QStringLiteral("main.css"))).toInt(), 404);
        // The browser removes the dot segments before it sends the request, so the server sees the
        // address they climb to, not the dots.
        QCOMPARE(session.js(fetchStatus.arg(QStringLiteral("../../../outside.css"))).toInt(), 404);
        // A real file of the style is served, which shows that the 404 answers are about the
        // entries and not about the folder.
        QCOMPARE(session.js(fetchStatus.arg(QStringLiteral("Content.html"))).toInt(), 200);
        // The absolute name stays a name inside the archive, never a path on the disk.
        QCOMPARE(session.js(fetchStatus.arg(QStringLiteral("Variants/Absolute.css"))).toInt(), 200);
        // Given as a path with a leading slash, this address starts at the server's root, where a
        // path of the disk must mean nothing.
        QCOMPARE(session.js(fetchStatus.arg(outside)).toInt(), 404);
        // Black is the browser's own default: none of the three coloured sheets reached the page.
        QCOMPARE(session.js(QStringLiteral("getComputedStyle(document.body).color")).toString(),
            QStringLiteral("rgb(0, 0, 0)"));
    }
};

// The classes with Q_OBJECT are defined in a source file, so the moc output has to be included at
// its end, after their definitions.
KIVORA_TEST(AdiumAdapterTest)

#include "tst_adiumadapter.moc"
