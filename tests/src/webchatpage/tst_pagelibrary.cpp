/*
 * Runs the page library's scripts inside a loaded session page and checks what they show, log,
 * request and report back. Each test builds its own PageHarness, loads the theme and opens a
 * session before anything else; most then push items with send() and read the page back through
 * js(). The page works asynchronously, so a test first waits for visible text, a drawn frame or
 * barrier() before it asserts that something did not happen. Scripts leave their findings in
 * window variables, which later js() calls pick up. PageSite is used without a harness object, for
 * script overrides and the list of network requests.
 */
#include "pageharness.h"
#include "pageitems.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace PageItems;

// The page library on real session pages of the built-in theme.
class TestPageLibrary : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot with the suffix _data first and then runs the slot of the same name
    // once per row, so the two names must change together. Every other private slot counts as a
    // test, which is why the helpers below are free functions.
    void formatsDates_data();
    void formatsDates();
    void failedAdapterShowsItems();
    void dropsUnknownTransactionEnd();
    void keepsScrollingAtBottom();
    void scrollingDownOutlivesLateScrollEvents();
    void reactionsSelectorReacts();
    void contextMenuRunsEntry();
    void previewsLinks_data();
    void previewsLinks();
    void audioShareGetsPlayer();
    void mediaSharesOfStrangersWaitForAClick_data();
    void mediaSharesOfStrangersWaitForAClick();
};

// Two frames of the page have passed: the scroll events of what came before have been
// handed out.
static bool framesDrawn(PageHarness &page)
{
    // The second callback is requested from inside the first, so it runs in a later frame; two
    // requests side by side would share one. The reset to 0 keeps the 2 of an earlier call from
    // ending the wait at once.
    page.js(QStringLiteral("window.kivTestFrames = 0; requestAnimationFrame(function () {"
                           " requestAnimationFrame(function () { window.kivTestFrames = 2; }); }); true"));
    // A timeout comes back as false and fails nothing here, so callers wrap the call in QVERIFY.
    return KivoraTest::waitUntil(
        [&page] { return page.js(QStringLiteral("window.kivTestFrames")).toInt() == 2; }, 10000);
}

static bool textShown(PageHarness &page, const QString &text)
{
    return page.js(QStringLiteral("document.getElementById('chat').textContent.indexOf(\"%1\") >= 0").arg(text))
        .toBool();
}

void TestPageLibrary::formatsDates_data()
{
    // One strftime-like format in, three results out: the pattern with literals in apostrophes,
    // the one with literals in square brackets, and the text for a fixed moment, 5 March 2024 at
    // 21:15.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("momentFormat");
    QTest::addColumn<QString>("text");

    // %H becomes HH and %M becomes mm. The colon between them is literal text, so it is quoted in
    // each pattern's own way, ':' and [:].
    QTest::newRow("strftime hours and minutes") << "%H:%M"
                                                << "HH':'mm"
                                                << "HH[:]mm"
                                                << "21:15";
    // A null QString stands for a formatter built without a format. The default has an unquoted
    // colon and a 12-hour clock without a day-half mark, so 21:15 reads 9:15.
    QTest::newRow("default") << QString() << "j:mm"
                             << "h:mm"
                             << "9:15";
    // Inside a quoted literal an apostrophe has to be doubled, or it would end the literal early;
    // the bracket form takes it as it is. The hour is padded to 09 and the day half is in lower
    // case.
    QTest::newRow("apostrophe in text") << "it's %I %p"
                                        << "'it''s 'hh' 'a"
                                        << "[it's ]hh[ ]a"
                                        << "it's 09 pm";
    // The percent sign and the letter are both kept as literal text, so nothing of the user's
    // format is lost.
    QTest::newRow("unknown field stays text") << "%H%q"
                                              << "HH'%q'"
                                              << "HH[%q]"
                                              << "21%q";
    // A single field can expand to a whole date, with each separator quoted on its own.
    QTest::newRow("full date") << "%c"
                               << "EEEE', 'MMMM' 'd', 'yyyy' 'G"
                               << "dddd[, ]MMMM[ ]D[, ]YYYY[ ]N"
                               << "Tuesday, March 5, 2024 AD";
}

void TestPageLibrary::formatsDates()
{
    QFETCH(QString, format);
    QFETCH(QString, pattern);
    QFETCH(QString, momentFormat);
    QFETCH(QString, text);

    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    // Null and empty differ here: null passes undefined, while an empty string would pass "". The
    // format is not escaped, so a row must not contain a double quote or a backslash; an
    // apostrophe is fine.
    const QString formatArgument = format.isNull() ? QStringLiteral("undefined") : QStringLiteral("\"%1\"").arg(format);
    // Script months count from 0, so 2 is March. The date is built from local parts and formatted
    // locally, which keeps the expected text independent of the machine's time zone.
    const QVariantList result
        = page.js(QStringLiteral("var f = new kivim.DateTimeFormatter(%1);"
                                 "[f.pattern, f.momentFormat, f.format(new Date(2024, 2, 5, 21, 15))]")
                      .arg(formatArgument))
              .toList();
    // value() yields an invalid QVariant for a missing index, so a script that returned no list
    // fails the comparison instead of crashing the test.
    QCOMPARE(result.value(0).toString(), pattern);
    QCOMPARE(result.value(1).toString(), momentFormat);
    QCOMPARE(result.value(2).toString(), text);
}

void TestPageLibrary::failedAdapterShowsItems()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    // The override has to be in place before openSession(), so that the session page starts with
    // an adapter function that throws.
    PageSite::setOverride(QStringLiteral("/kiv/themes/chatview/kiv/adapter.js"),
        "function kivThemeAdapter(chat) { throw new Error('adapter broken'); }");
    QVERIFY(page.openSession(false));
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("hello"), false, at(9, 0)));
    QTRY_VERIFY(page.js(QStringLiteral("document.querySelectorAll('.kiv-critical-error').length")).toInt() == 1);
    const QString box = page.js(QStringLiteral("document.querySelector('.kiv-critical-error').innerHTML")).toString();
    // The box is read as innerHTML because the line break tag is part of the expected text. The
    // message itself must still be readable in the dump of the item's data.
    QVERIFY2(
        box.startsWith(QStringLiteral("Adapter is not loaded. output impossible!<br>\nData was:")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("message: hello")), qPrintable(box));
    // Exactly one log entry: the failure is neither swallowed nor repeated.
    QVERIFY(page.util.log.filter(QStringLiteral("Failed to initialize adapter:")).size() == 1);
}

void TestPageLibrary::dropsUnknownTransactionEnd()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    // Wraps the adapter's entry point: each object that gets through is noted by type and then
    // rendered as before. The adapter must exist by then, so this follows openSession(), and it
    // precedes the first send() so that nothing is missed.
    page.js(
        QStringLiteral("window.kivTestSeen = []; var render = kivim.adapter.receiveObject;"
                       " kivim.adapter.receiveObject = function (d) { kivTestSeen.push(d.type); render(d); }; true"));
    // No item sent here has opened a transaction with this id.
    page.send({ { QStringLiteral("type"), QStringLiteral("tranend") },
        { QStringLiteral("id"), QStringLiteral("st999") }, { QStringLiteral("value"), QVariantMap() } });
    // An ordinary message serves as a marker: once its text is visible, the transaction end sent
    // before it has had its turn.
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("after"), false, at(9, 0)));
    QTRY_VERIFY(textShown(page, QStringLiteral("after")));
    // Comparing the whole list proves the absence too: a forwarded "tranend" would stand in front
    // of "message".
    QCOMPARE(page.js(QStringLiteral("kivTestSeen")).toStringList(), QStringList { QStringLiteral("message") });
    QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('.kiv-critical-error').length")).toInt(), 0);
}

void TestPageLibrary::keepsScrollingAtBottom()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    // The first condition demands a page taller than its window, since a short page would be at
    // its bottom without any scrolling. The 2 pixels allow for rounding: with a height of 1000 and
    // a window of 400, a scrollTop of 598 or more counts.
    const QString atBottom
        = QStringLiteral("var e = document.scrollingElement;"
                         " e.scrollHeight > e.clientHeight && e.scrollTop + e.clientHeight >= e.scrollHeight - 2");
    // Enough lines to overflow the window; the index also serves as the minute, so it has to stay
    // below 60.
    for (int i = 0; i < 40; ++i)
        page.send(message(
            QStringLiteral("m%1").arg(i), QStringLiteral("Alice"), QStringLiteral("line %1").arg(i), false, at(9, i)));
    QTRY_VERIFY(textShown(page, QStringLiteral("line 39")));
    QTRY_VERIFY(page.js(atBottom).toBool());

    // The user reads older lines (a turn of the wheel, then the page is at its top): new
    // ones no longer pull the view down.
    page.js(QStringLiteral("window.dispatchEvent(new WheelEvent('wheel', { deltaY: -1000 }));"
                           " window.scrollTo(0, 0); true"));
    QTRY_COMPARE(page.js(QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 0);
    // Without this wait the message below could arrive before the page has handled the scroll
    // event, while it still takes itself to be at the bottom.
    QVERIFY(framesDrawn(page));
    page.send(message(QStringLiteral("n1"), QStringLiteral("Alice"), QStringLiteral("while away"), false, at(10, 0)));
    QTRY_VERIFY(textShown(page, QStringLiteral("while away")));
    // The text can be visible before any scrolling that follows it, so a zero read right away
    // would prove little.
    QVERIFY(page.barrier());
    QCOMPARE(page.js(QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 0);

    // An own message brings the view back to the newest line.
    page.send(message(QStringLiteral("k1"), QStringLiteral("Kivora"), QStringLiteral("my answer"), true, at(10, 1)));
    // Unlike the message before it, this one has to move the view although the page is still at
    // its top.
    QTRY_VERIFY(page.js(atBottom).toBool());

    // The window's scroll requests move it by their pixels.
    page.js(QStringLiteral("window.scrollTo(0, 0); true"));
    QTRY_COMPARE(page.js(QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 0);
    // The page starts from 0, so the position afterwards equals the requested distance.
    emit page.session->scrollRequested(50);
    QTRY_COMPARE(page.js(QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 50);
}

// Scroll events arrive a frame late and can be merged: one that finds the page where an
// earlier step (or an earlier scroll) left it must not stop the way down.
void TestPageLibrary::scrollingDownOutlivesLateScrollEvents()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    for (int i = 0; i < 40; ++i)
        page.send(message(
            QStringLiteral("m%1").arg(i), QStringLiteral("Alice"), QStringLiteral("line %1").arg(i), false, at(9, i)));
    QTRY_VERIFY(textShown(page, QStringLiteral("line 39")));
    const QString atBottom
        = QStringLiteral("var e = document.scrollingElement;"
                         " e.scrollHeight > e.clientHeight && e.scrollTop + e.clientHeight >= e.scrollHeight - 2");
    QTRY_VERIFY(page.js(atBottom).toBool());
    page.js(QStringLiteral("window.dispatchEvent(new WheelEvent('wheel', { deltaY: -1000 }));"
                           " window.scrollTo(0, 0); true"));
    QTRY_COMPARE(page.js(QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 0);
    // Lets the events of the scroll to the top run out first, so the stray event dispatched below
    // comes at a known moment.
    QVERIFY(framesDrawn(page));

    // An animated way down, with a scroll event of no one's between its steps.
    page.js(QStringLiteral("window.kivTestScroller = new kivim.WindowScroller(true); kivTestScroller.force();"
                           " window.dispatchEvent(new Event('scroll')); true"));
    QTRY_VERIFY(page.js(atBottom).toBool());
    // Arriving is not enough: the scroller's own flag must have survived the stray event as well.
    QVERIFY(page.js(QStringLiteral("kivTestScroller.atBottom")).toBool());
}

void TestPageLibrary::reactionsSelectorReacts()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    page.send(message(QStringLiteral("m42"), QStringLiteral("Alice"), QStringLiteral("react to me"), false, at(9, 0)));
    QTRY_VERIFY(textShown(page, QStringLiteral("react to me")));
    // The selector is created and shown by hand, with the message id, the element it belongs to
    // and the container. The id passed here is the one that must come back in the recorded call.
    page.js(QStringLiteral(
        "window.kivTestPicker = new kivim.ReactionsSelector(srvSession);"
        " kivTestPicker.show('m42', document.querySelector('.msg-text'), document.getElementById('chat'));"
        " true"));
    // The order matters as well as the set, because the click below picks its entry by position.
    QCOMPARE(page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.reactions_selector em'),"
                                    " function (e) { return e.textContent; }).join('')"))
                 .toString(),
        QStringLiteral("😂🤣🔥👍🤔😱😭🙏❤️😘🥰😍😊"));
    // nth-child counts from 1, so 4 is the thumb after 😂, 🤣 and 🔥.
    const QPoint thumb = page.centreOf(QStringLiteral(".reactions_selector em:nth-child(4)"));
    QVERIFY(thumb.x() >= 0);
    page.click(thumb);
    // The whole list of calls is compared, so a second reaction from the same click would fail
    // too.
    QTRY_COMPARE(page.session->calls, QStringList { QStringLiteral("react:m42:👍") });
    // The selector is hidden, not removed: its element must still be found for its style to be
    // read.
    QCOMPARE(page.js(QStringLiteral("document.querySelector('.reactions_selector').style.display")).toString(),
        QStringLiteral("none"));
}

void TestPageLibrary::contextMenuRunsEntry()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("menu here"), false, at(9, 0)));
    QTRY_VERIFY(textShown(page, QStringLiteral("menu here")));
    page.js(QStringLiteral("window.kivTestMenu = new kivim.ContextMenu();"
                           " kivTestMenu.addItem('Fixed entry', function () { window.kivTestRan = 'fixed'; });"
                           " kivTestMenu.addItemProvider(function (event) {"
                           "  return event.target.closest('.msg-text') ? [{ text: 'Quote Alice',"
                           "   action: function () { window.kivTestRan = 'quote'; } }] : []; });"
                           " kivTestMenu.addItemProvider(function () { throw new Error('provider broken'); }); true"));
    // The click has to land on the message text, as the second source of entries looks at the
    // event's target and returns an empty list elsewhere.
    page.click(page.centreOf(QStringLiteral(".msg-text")), Qt::RightButton);
    // Fixed entries come first, then those of the providers. The provider that throws adds nothing
    // and must not keep the others from being shown.
    QTRY_COMPARE(page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.context_menu_item'),"
                                        " function (e) { return e.textContent; }).join('|')"))
                     .toString(),
        QStringLiteral("Fixed entry|Quote Alice"));
    QVERIFY(page.util.log.filter(QStringLiteral("provider broken")).size() == 1);
    // The second entry came from a provider, so the value "quote" shows that its own action ran
    // and not the fixed one's.
    page.click(page.centreOf(QStringLiteral(".context_menu_item:nth-child(2)")));
    QTRY_COMPARE(page.js(QStringLiteral("window.kivTestRan")).toString(), QStringLiteral("quote"));
    QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('.context_menu').length")).toInt(), 0);
}

void TestPageLibrary::previewsLinks_data()
{
    // The link's address is also the key under which the session holds the headers for it.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<bool>("previewOnClick");
    QTest::addColumn<bool>("previewsOn");
    // What the page shows after the link: "image" a loaded picture, "box" a click-to-load
    // box with no player, "" nothing; and whether the program was asked for headers.
    QTest::addColumn<QString>("preview");
    // The preview column has a fourth value, "click": nothing at first, then a picture once the
    // user asks for it.
    QTest::addColumn<bool>("asked");

    const QString png = QStringLiteral("https://images.example.org/kivora.png");
    // An empty content type means that no header is prepared, which leaves the suffix to decide;
    // the headers are asked for all the same.
    QTest::newRow("picture by suffix") << png << QString() << false << true << "image" << true;
    // This content type says nothing about the kind of file, so it must not overrule the suffix.
    QTest::newRow("octet-stream falls back to the suffix")
        << png << QStringLiteral("application/octet-stream") << false << true << "image" << true;
    QTest::newRow("picture by content type") << QStringLiteral("https://images.example.org/render")
                                             << QStringLiteral("image/png") << false << true << "image" << true;
    // Only the answer shows that there is nothing to preview, hence a request without a result.
    QTest::newRow("text page") << QStringLiteral("https://www.example.org/about") << QStringLiteral("text/html")
                               << false << true << "" << true;
    QTest::newRow("sender outside the roster") << png << QString() << true << true << "click" << false;
    // The setting stops the header request too, not just the picture.
    QTest::newRow("previews off") << png << QString() << false << false << "" << false;
    QTest::newRow("audio") << QStringLiteral("https://media.example.org/song.mp3") << QString() << false << true
                           << "box" << true;
    QTest::newRow("video") << QStringLiteral("https://media.example.org/clip") << QStringLiteral("video/mp4") << false
                           << true << "box" << true;
    // The address alone is enough to recognise the player, so no headers are needed.
    QTest::newRow("video service") << QStringLiteral("https://www.youtube.com/watch?v=Kivora_01") << QString() << false
                                   << true << "box" << false;
    // The suffix would make it a picture; the scheme rules it out before any request. The rows
    // after this one also end in a picture suffix, so only their host can be the reason for
    // refusal.
    QTest::newRow("file link") << QStringLiteral("file:///etc/passwd.png") << QString() << false << true << "" << false;
    QTest::newRow("loopback") << QStringLiteral("http://127.0.0.1:5280/kivora.png") << QString() << false << true << ""
                              << false;
    QTest::newRow("loopback name") << QStringLiteral("http://localhost/kivora.png") << QString() << false << true << ""
                                   << false;
    // The hex part is 127 and the final 1 fills the remaining three bytes, which gives the IPv4
    // loopback address in another spelling.
    QTest::newRow("loopback in hex") << QStringLiteral("http://0x7f.1/kivora.png") << QString() << false << true << ""
                                     << false;
    QTest::newRow("private network") << QStringLiteral("http://192.168.1.20/kivora.png") << QString() << false << true
                                     << "" << false;
    QTest::newRow("IPv6 loopback") << QStringLiteral("http://[::1]/kivora.png") << QString() << false << true << ""
                                   << false;
    // An IPv6 address that carries a private IPv4 address in its last four bytes has to be judged
    // by the inner one.
    QTest::newRow("mapped private") << QStringLiteral("http://[::ffff:10.0.0.1]/kivora.png") << QString() << false
                                    << true << "" << false;
    // A name without a dot usually means a machine in the local network.
    QTest::newRow("single-label host") << QStringLiteral("http://printer/kivora.png") << QString() << false << true
                                       << "" << false;
}

void TestPageLibrary::previewsLinks()
{
    QFETCH(QString, url);
    QFETCH(QString, contentType);
    QFETCH(bool, previewOnClick);
    QFETCH(bool, previewsOn);
    QFETCH(QString, preview);
    QFETCH(bool, asked);

    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    if (!contentType.isEmpty())
        page.session->headers.insert(url, { { QStringLiteral("content-type"), contentType } });
    // The page is already open, so the changed value has to be announced; the barrier keeps the
    // message from overtaking it.
    if (!previewsOn) {
        page.util.literals.insert(QStringLiteral("options.ui.chat.show-previews"), QStringLiteral("false"));
        emit page.util.optionsChanged({ QStringLiteral("options.ui.chat.show-previews") });
        QVERIFY(page.barrier());
    }
    QVariantMap item = message(QStringLiteral("m1"), QStringLiteral("Alice"),
        QStringLiteral("look <a href=\"%1\">here</a> end").arg(url.toHtmlEscaped()), false, at(9, 0));
    item.insert(QStringLiteral("previewOnClick"), previewOnClick);
    page.send(item);
    // A marker again: rows that expect nothing would pass on the first look if the page had not
    // yet dealt with the link.
    page.send(message(QStringLiteral("m2"), QStringLiteral("Alice"), QStringLiteral("marker"), false, at(9, 0, 1)));
    QTRY_VERIFY(textShown(page, QStringLiteral("marker")));
    QVERIFY(page.barrier());

    // A picture counts only once it has a natural width, that is, once it is decoded. Until then
    // the answer is "loading", which no row expects, so the comparison keeps waiting.
    const QString shown
        = QStringLiteral("var p = document.querySelector('.kiv-preview');"
                         " !p ? '' : p.classList.contains('kiv-click-to-load') ? 'box'"
                         " : p.querySelector('img') && p.querySelector('img').naturalWidth > 0 ? 'image' : 'loading'");
    if (preview == QLatin1String("click")) {
        QCOMPARE(page.js(shown).toString(), QString());
        QCOMPARE(page.session->headerRequests, QStringList());
        // Only the user's click asks for the headers and shows the picture.
        page.click(page.centreOf(QStringLiteral(".kiv-preview-request")));
        QTRY_COMPARE(page.js(shown).toString(), QStringLiteral("image"));
        QCOMPARE(page.session->headerRequests, QStringList { url });
        QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('.kiv-preview-request').length")).toInt(), 0);
        return;
    }
    QTRY_COMPARE(page.js(shown).toString(), preview);
    // A list with one entry also rules out asking twice for the same link.
    QCOMPARE(page.session->headerRequests, asked ? QStringList { url } : QStringList());
    QCOMPARE(
        page.js(QStringLiteral("document.querySelectorAll('#chat audio, #chat video, #chat iframe').length")).toInt(),
        0);
    // A file link has an empty host, and every string contains the empty one, so for that row any
    // network request at all is a failure.
    const QString host = QUrl(url).host();
    // A shown picture had to be fetched from its host, so only the other rows are checked. This
    // stands before the click below, which may contact the host.
    if (preview != QLatin1String("image")) {
        for (const QString &request : PageSite::networkRequests())
            QVERIFY2(!request.contains(host), qPrintable(request));
    }
    if (preview == QLatin1String("box")) {
        // The player loads once asked for.
        page.click(page.centreOf(QStringLiteral(".kiv-load-button")));
        QTRY_COMPARE(
            page.js(QStringLiteral("document.querySelectorAll('#chat audio, #chat video, #chat iframe').length"))
                .toInt(),
            1);
    }
}

void TestPageLibrary::audioShareGetsPlayer()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"),
        QStringLiteral(
            "note <share id=\"sha-256+00ff\" text=\"voice note\" type=\"audio/ogg\" amplitudes=\"0,100,50\"></share>"),
        false, at(9, 0)));
    QTRY_VERIFY(page.js(QStringLiteral("document.querySelectorAll('.kiv-audio-msg').length")).toInt() == 1);
    // Each amplitude becomes the height of one bar, in the given order: 0,100,50 gives 0%, 100%
    // and 50%.
    QCOMPARE(page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.kiv-am-info b'),"
                                    " function (b) { return b.style.height; }).join(',')"))
                 .toString(),
        QStringLiteral("0%,100%,50%"));
    // getAttribute returns the address as written, not resolved against the page. The account's @
    // and the + of the share id must be percent-encoded, as %40 and %2B.
    QCOMPARE(page.js(QStringLiteral("document.querySelector('.kiv-audio-msg audio').getAttribute('src')")).toString(),
        QStringLiteral("/kiv/account/kivora%40example.org/sharedfile/sha-256%2B00ff"));
    // The player directly follows the share element, without even a text node between them.
    QVERIFY(page.js(QStringLiteral("document.querySelector('.kiv-audio-msg').previousSibling.tagName === 'SHARE'"))
                .toBool());
    const QString sign = QStringLiteral("document.querySelector('.kiv-am-play-sign').className");
    QCOMPARE(page.js(sign).toString(), QStringLiteral("kiv-am-play-sign kiv-am-sign-play"));

    // This site has no such file: the click shows the stop sign, and the failure to play
    // the play sign again instead of a player that pretends to play.
    page.js(QStringLiteral("window.kivSigns = []; var s = document.querySelector('.kiv-am-play-sign');"
                           " new MutationObserver(function () { kivSigns.push(s.className); })"
                           ".observe(s, { attributes: true }); true"));
    page.click(page.centreOf(QStringLiteral(".kiv-am-play-btn")));
    // The stop sign may last only a moment, so the observer's first record is checked; reading the
    // class now could come too late.
    QTRY_COMPARE(
        page.js(QStringLiteral("kivSigns[0]")).toString(), QStringLiteral("kiv-am-play-sign kiv-am-sign-stop"));
    QTRY_COMPARE(page.js(sign).toString(), QStringLiteral("kiv-am-play-sign kiv-am-sign-play"));
    // The error on the audio element shows that the sign went back because loading failed, not
    // because playback ended.
    QVERIFY(page.js(QStringLiteral("document.querySelector('.kiv-audio-msg audio').error !== null")).toBool());
}

void TestPageLibrary::mediaSharesOfStrangersWaitForAClick_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("previewOnClick");
    // The counterpart to the next row: same type and element, only the flag differs.
    QTest::newRow("contact's image") << QStringLiteral("image/png") << QStringLiteral("img") << false;
    QTest::newRow("stranger's image") << QStringLiteral("image/png") << QStringLiteral("img") << true;
    QTest::newRow("stranger's video") << QStringLiteral("video/mp4") << QStringLiteral("video") << true;
}

void TestPageLibrary::mediaSharesOfStrangersWaitForAClick()
{
    QFETCH(QString, type);
    QFETCH(QString, element);
    QFETCH(bool, previewOnClick);
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    QVariantMap item = message(QStringLiteral("m1"), QStringLiteral("Alice"),
        QStringLiteral("look <share id=\"sha-256+00ff\" text=\"kivora.png\" type=\"%1\"></share>").arg(type), false,
        at(9, 0));
    item.insert(QStringLiteral("previewOnClick"), previewOnClick);
    page.send(item);
    page.send(message(QStringLiteral("m2"), QStringLiteral("Alice"), QStringLiteral("marker"), false, at(9, 0, 1)));
    QTRY_VERIFY(textShown(page, QStringLiteral("marker")));
    QVERIFY(page.barrier());
    // Counts only elements inside a preview, so other pictures of the theme do not disturb the
    // result.
    const QString media = QStringLiteral("document.querySelectorAll('#chat .kiv-preview %1').length").arg(element);
    const QString source
        = QStringLiteral("document.querySelector('#chat .kiv-preview %1').getAttribute('src')").arg(element);
    const QString url = QStringLiteral("/kiv/account/kivora%40example.org/sharedfile/sha-256%2B00ff");
    // Presence and address are checked, not a decoded picture as in previewsLinks.
    if (!previewOnClick) {
        QCOMPARE(page.js(media).toInt(), 1);
        QCOMPARE(page.js(source).toString(), url);
        return;
    }
    // Without a media element there is nothing that would fetch the file; a single box takes its
    // place.
    QCOMPARE(page.js(media).toInt(), 0);
    QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('.kiv-click-to-load').length")).toInt(), 1);
    page.click(page.centreOf(QStringLiteral(".kiv-load-button")));
    QTRY_COMPARE(page.js(media).toInt(), 1);
    // After the click the stranger's media has the same address as a contact's would have had at
    // once.
    QCOMPARE(page.js(source).toString(), url);
}

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included after
// it; without that include its meta-object code would be missing at link time.
KIVORA_TEST(TestPageLibrary)
#include "tst_pagelibrary.moc"
