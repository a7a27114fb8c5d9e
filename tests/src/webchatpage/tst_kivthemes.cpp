/*
 * Runs the built-in themes in real web engine pages, feeds them chat items as variant maps and
 * checks the result, mostly by evaluating scripts against the page's DOM. A case opens a page with
 * openTheme, pushes items through sendAll, which waits until the page has worked through them or
 * ten seconds are up, and then compares text, styles or the calls that clicks left in the
 * session's list. The bubble cases share one page and the classic rows another, so these start by
 * clearing the chat; the other cases open a page of their own. Expected strings depend on exact
 * wording, icon names and message grouping, so a theme change in these has to be matched here.
 */
#include "pageharness.h"
#include "pageitems.h"
#include "testregistry.h"
#include "testwait.h"
#include "themeitemscript.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace PageItems;

// The built-in themes of our own type on real session pages: each renders the same
// conversation, and the bubble theme's page actions reach the session.
class TestKivThemes : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests, apart from the _data ones, which fill the table for
    // the slot of the same name. A helper therefore belongs in the plain private section below, or
    // it would run as a test itself.
    void rendersItemScript_data();
    void rendersItemScript();
    void bubbleGroupsReactions();
    void bubbleLikeButtonReacts();
    void bubbleRetractsMessages();
    void bubbleRepliesAndQuotes();
    void bubbleContextMenu_data();
    void bubbleContextMenu();
    void bubbleNickClickInsertsNick();
    void classicMarksLines_data();
    void classicMarksLines();
    void velvetinKeepsItsColours_data();
    void velvetinKeepsItsColours();
    void stylizedClassicLayouts_data();
    void stylizedClassicLayouts();

private:
    // One room page of the bubble theme serves every bubble case: each starts from a
    // cleared chat with Bob, Carol and our own Kivora in the room.
    PageHarness &bubbleRoom();
    // Null until bubbleRoom() first needs it, then owned here for the life of the test object, so
    // a single bubble case can be run alone.
    QScopedPointer<PageHarness> bubble;
    // The same for classicMarksLines(), whose rows clear the chat themselves instead of going
    // through a helper.
    QScopedPointer<PageHarness> classic;

    // Pictures go to the directory named by KIVORA_BUILD_DIR or, when that is not set, to the
    // current one: run from /work without it, "webtheme-classic.png" becomes
    // "/work/webtheme-classic.png".
    static QString screenshotPath(const QString &name)
    {
        return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QLatin1Char('/') + name;
    }
};

namespace {

// This is a script, not a value: each page.js(chatText) reads the chat as it stands at that
// moment.
const QString chatText = QStringLiteral("document.getElementById('chat').textContent");

// Opens a session page of a built-in theme with message icons on.
bool openTheme(PageHarness &page, const QString &themeId, const QString &style, bool isMuc)
{
    // A theme that does not load ends the attempt here, before anything is served or a session is
    // opened.
    if (!page.loadTheme(themeId, style))
        return false;
    PageSite::serveTheme(themeId);
    // The option is set before the session opens, and it is a literal as text: a boolean stands
    // bare, while a string option needs its own quotes inside the text, as the colours in
    // velvetinKeepsItsColours() show.
    page.util.literals.insert(QStringLiteral("options.ui.chat.use-message-icons"), QStringLiteral("true"));
    return page.openSession(isMuc);
}

// Items reach the page in order: once a script sent last has run, all before it are shown.
bool sendAll(PageHarness &page, const QList<QVariantMap> &items)
{
    for (const QVariantMap &item : items)
        page.send(item);
    // The marker item takes the same path as the items before it, so its counter can only grow
    // after their turn has come.
    page.send({ { QStringLiteral("type"), QStringLiteral("js") },
        { QStringLiteral("js"), QStringLiteral("window.kivItemsDone = (window.kivItemsDone || 0) + 1;") } });
    // Both counters live in the page's window and keep growing over several calls on one page. The
    // third call expects 3, so markers of the first two cannot end its wait early. A page that
    // loses its window object starts both again from nothing.
    const int expected = page.js(QStringLiteral("window.kivItemsSent = (window.kivItemsSent || 0) + 1")).toInt();
    return KivoraTest::waitUntil(
        [&] { return page.js(QStringLiteral("window.kivItemsDone || 0")).toInt() >= expected; }, 10000);
}

// The compositor may show a frame without the latest pictures: the view once two grabs in
// a row agree.
QImage settledPicture(PageHarness &page)
{
    // A picture that fails to decode is caught and counts as done; otherwise one broken image
    // would keep the flag from ever being set. The two nested animation frames let a frame pass
    // after the last decode. The closing true gives the script a plain result instead of a
    // promise.
    page.js(QStringLiteral("window.kivDecoded = false; Promise.all(Array.prototype.map.call(document.images,"
                           " function (i) { return i.decode().catch(function () {}); })).then(function () {"
                           " requestAnimationFrame(function () { requestAnimationFrame(function () {"
                           " window.kivDecoded = true; }); }); }); true"));
    if (!KivoraTest::waitUntil([&] { return page.js(QStringLiteral("window.kivDecoded")).toBool(); }, 5000))
        qWarning("the page's pictures were not decoded");
    // This first grab is only the one to compare with, and current starts as a null image, so the
    // loop below takes at least one more before it can call the view settled.
    QImage previous = page.grab();
    QImage current;
    // After three seconds of change the last grab is returned all the same, with a warning: an
    // animated or slow view spoils the picture but does not fail the case.
    const bool settled = KivoraTest::waitUntil(
        [&] {
            current = page.view()->grab().toImage();
            const bool same = current == previous;
            previous = current;
            return same;
        },
        3000);
    if (!settled)
        qWarning("the view kept changing");
    return current;
}

} // namespace

// One row for each theme, and for the bubble theme one for each style. The column types must match
// those named in QFETCH, and a bare string literal is stored as a QString, which is why literals
// and QString values can be mixed in the rows.
void TestKivThemes::rendersItemScript_data()
{
    QTest::addColumn<QString>("themeId");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("name");
    // A script that is true when the delivered message and the waiting one look as the theme says.
    QTest::addColumn<QString>("receiptShown");

    // In the scripts k1 is the delivered message and k2 the one still waiting. Themes with receipt
    // icons swap the picture's source, so its ending is compared and the path before it is left
    // open.
    const QString iconReceipt = QStringLiteral(
        "document.getElementById('receiptk1').getAttribute('src').endsWith('notification_chat_delivery_ok')"
        " && document.getElementById('receiptk2').getAttribute('src').endsWith('notification_chat_send')");
    // These themes mark delivery by a faint green background, so the waiting message must still
    // have the fully transparent default. The strings are in the form in which the browser reports
    // computed colours, not as a style sheet would write them.
    const QString greenReceipt = QStringLiteral(
        "getComputedStyle(document.getElementById('receiptk1')).backgroundColor == 'rgba(0, 255, 0, 0.1)'"
        " && getComputedStyle(document.getElementById('receiptk2')).backgroundColor == 'rgba(0, 0, 0, 0)'");
    // The bubble theme marks the message element itself with a class, so this looks at k1 and k2
    // and not at elements with receipt ids.
    const QString bubbleReceipt = QStringLiteral("document.getElementById('k1').classList.contains('delivered')"
                                                 " && !document.getElementById('k2').classList.contains('delivered')");

    QTest::newRow("bubble light") << "kiv/bubble"
                                  << "Light"
                                  << "webtheme-bubble.png"
                                  << "Bubble" << bubbleReceipt;
    QTest::newRow("bubble dark") << "kiv/bubble"
                                 << "Dark"
                                 << "webtheme-bubble-dark.png"
                                 << "Bubble" << bubbleReceipt;
    QTest::newRow("new classic") << "kiv/new_classic" << QString() << "webtheme-new_classic.png"
                                 << "New Classic" << greenReceipt;
    QTest::newRow("classic") << "kiv/classic" << QString() << "webtheme-classic.png"
                             << "Classic" << iconReceipt;
    QTest::newRow("stylized classic") << "kiv/stylized_classic" << QString() << "webtheme-stylized_classic.png"
                                      << "Stylized Classic" << greenReceipt;
    QTest::newRow("velvetin classic") << "kiv/Velvetin_Classic" << QString() << "webtheme-Velvetin_Classic.png"
                                      << "Velvetin Classic" << iconReceipt;
}

// Opens a fresh one-to-one page for each row, plays the shared item script into it, saves a
// picture and then checks the same facts for every theme. The picture is saved before the text
// checks, so a failure in those still leaves something to look at.
void TestKivThemes::rendersItemScript()
{
    QFETCH(QString, themeId);
    QFETCH(QString, style);
    QFETCH(QString, picture);
    QFETCH(QString, name);
    QFETCH(QString, receiptShown);

    // Only the bubble rows get the reactions of the item script, and only there are the feature
    // and style lists compared.
    const bool withReactions = themeId == QLatin1String("kiv/bubble");
    PageHarness page;
    QVERIFY(openTheme(page, themeId, style, false));
    QCOMPARE(page.loader->metaData.value(QStringLiteral("name")).toString(), name);
    if (withReactions) {
        QCOMPARE(page.loader->metaData.value(QStringLiteral("features")).toStringList(),
            QStringList({ QStringLiteral("reactions"), QStringLiteral("message-retract") }));
        QCOMPARE(page.loader->metaData.value(QStringLiteral("stylesList")).toStringList(),
            QStringList({ QStringLiteral("Light"), QStringLiteral("Dark") }));
    }
    // The track bar under the script's last line, for the picture.
    QVERIFY(sendAll(page, themeItemScript(withReactions) + QList<QVariantMap> { plain(QStringLiteral("trackbar")) }));
    QVERIFY(settledPicture(page).save(screenshotPath(picture)));

    // The chat is read once, after sendAll has returned, so all the text checks below judge the
    // same state.
    const QString text = page.js(chatText).toString();
    for (const QString &shown : { ThemeItemScript::firstPeerText(), ThemeItemScript::followUpText(),
             ThemeItemScript::ownText(), ThemeItemScript::correctedText(), QStringLiteral("the release notes") })
        QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" missing in ") + text));
    // The correction has to replace the mistyped message, not stand beside it: the corrected text
    // is required above and the typo must be gone.
    QVERIFY2(!text.contains(ThemeItemScript::typoText()), qPrintable(text));
    QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('#chat > .kiv-trackbar').length")).toInt(), 1);
    // The receipt script yields only true or false, so a failure prints the whole body to show
    // which of the two messages looks wrong.
    QVERIFY2(page.js(receiptShown).toBool(), qPrintable(page.js(QStringLiteral("document.body.innerHTML")).toString()));
    // A resource blocked by the page's policy leaves the text intact and would pass the checks
    // above, so the collected console messages are searched for it.
    QVERIFY2(page.page()->messages.filter(QStringLiteral("Content Security Policy")).isEmpty(),
        qPrintable(page.page()->messages.join(QLatin1Char('\n'))));
    QVERIFY2(page.js(QStringLiteral("document.querySelectorAll('.kiv-critical-error').length")).toInt() == 0,
        qPrintable(page.js(QStringLiteral("document.body.textContent")).toString()));
}

// Opens the page on the first call and reuses it afterwards; each call empties the recorded calls
// and the chat and lets the three occupants join anew. Failures only warn, because QVERIFY returns
// without a value and so cannot be used in a function that returns a reference.
PageHarness &TestKivThemes::bubbleRoom()
{
    if (!bubble) {
        bubble.reset(new PageHarness);
        if (!openTheme(*bubble, QStringLiteral("kiv/bubble"), QStringLiteral("Light"), true))
            qWarning("the bubble room did not open");
    }
    // The cases compare the whole list of calls, so one left over from an earlier case would make
    // the next one fail.
    bubble->session->calls.clear();
    QList<QVariantMap> start { plain(QStringLiteral("clear")) };
    for (const char *nick : { "Kivora", "Bob", "Carol" }) {
        QVariantMap entry = join(QString::fromLatin1(nick), QStringLiteral("#3366aa"), at(8, 0), true);
        // qstrcmp gives 0 on equality, so only Kivora joins as our own side; Bob and Carol are
        // others.
        entry.insert(QStringLiteral("local"), qstrcmp(nick, "Kivora") == 0);
        start.append(entry);
    }
    if (!sendAll(*bubble, start))
        qWarning("the bubble room did not clear");
    return *bubble;
}

namespace {

// Whose message it is follows from the nick alone: "Kivora" gives an own message, any other nick a
// peer's. That choice decides whether the context menu offers "Edit" and "Delete".
QVariantMap roomMessage(const QString &id, const QString &nick, const QString &text, const QDateTime &time)
{
    return message(id, nick, text, nick == QLatin1String("Kivora"), time, true);
}

// The rows are the full set for the message, not a change to it: sending an empty list removes
// what was shown before. The sender stays Bob whatever nicks the rows name.
QVariantMap reactions(const QString &messageId, const QVariantList &rows)
{
    return { { QStringLiteral("type"), QStringLiteral("reactions") },
        { QStringLiteral("sender"), QStringLiteral("Bob") }, { QStringLiteral("messageid"), messageId },
        { QStringLiteral("reactions"), rows } };
}

// The base is the reaction that variants are grouped under. Without one the key is left out of the
// map, and the reaction stands as a group of its own, as the fire does below.
QVariantMap reactionRow(const QString &text, const QStringList &nicks, const QString &base = QString())
{
    QVariantMap row { { QStringLiteral("text"), text }, { QStringLiteral("nicks"), nicks } };
    if (!base.isEmpty())
        row.insert(QStringLiteral("base"), base);
    return row;
}

} // namespace

// Sends three rows that must become two groups, clicks one variant and finally takes all reactions
// away.
void TestKivThemes::bubbleGroupsReactions()
{
    PageHarness &page = bubbleRoom();
    const QString thumb = QStringLiteral("👍");
    const QString thumbTone = QStringLiteral("👍🏽");
    QVERIFY(sendAll(page,
        { roomMessage(QStringLiteral("r1"), QStringLiteral("Bob"), QStringLiteral("Release today?"), at(9, 0)),
            reactions(QStringLiteral("r1"),
                { reactionRow(thumb, { QStringLiteral("Carol"), QStringLiteral("Bob") }, thumb),
                    reactionRow(QStringLiteral("🔥"), { QStringLiteral("Bob") }),
                    reactionRow(thumbTone, { QStringLiteral("Dave"), QStringLiteral("Bob") }, thumb) }) }));
    // Tones of one reaction are one group: its nicks counted once, sorted in the tooltip.
    const QStringList groups
        = page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#r1 .reactions .reaction'),"
                                 " function (r) { return r.querySelector('.count').textContent + '|' + r.title + '|'"
                                 " + Array.prototype.map.call(r.querySelectorAll('em'),"
                                 " function (e) { return e.textContent; }).join(' '); })"))
              .toStringList();
    // The two thumbs name Carol, Bob, Dave and Bob: four entries but three people, hence the count
    // 3. The fire has no base and only Bob, hence 1. Each string is count, tooltip and the
    // variants shown, in that order.
    QCOMPARE(groups,
        QStringList({ QStringLiteral("3|Bob, Carol, Dave|") + thumb + QLatin1Char(' ') + thumbTone,
            QStringLiteral("1|Bob|🔥") }));

    // The second variant in the group is the toned thumb, and the call must carry that tone and
    // not the base of the group.
    page.click(page.centreOf(QStringLiteral("#r1 .reactions em:nth-of-type(2)")));
    // The click reaches the session asynchronously, so the comparison is retried until it holds or
    // times out. It takes the whole list, so a doubled call fails as well.
    QTRY_COMPARE(page.session->calls, QStringList { QStringLiteral("react:r1:") + thumbTone });

    // The last reaction gone takes the line and its separator with it.
    QVERIFY(sendAll(page, { reactions(QStringLiteral("r1"), {}) }));
    QCOMPARE(
        page.js(QStringLiteral("document.querySelectorAll('#r1 .reactions, #r1 .reactions-separator').length")).toInt(),
        0);
}

// Follows the path of a user: hovering over the message reveals the button, the button opens the
// selector, and a choice there sends the reaction and closes the selector.
void TestKivThemes::bubbleLikeButtonReacts()
{
    PageHarness &page = bubbleRoom();
    QVERIFY(sendAll(page,
        { roomMessage(QStringLiteral("l1"), QStringLiteral("Carol"), QStringLiteral("Notes are up."), at(9, 5)) }));
    // The move goes to the view's focus proxy, the inner widget that receives input for web
    // content; the view itself would not pass it on to the page. The button's class is awaited
    // before the click, since hovering takes effect with a delay.
    const QPoint text = page.centreOf(QStringLiteral("#l1 .text"));
    QTest::mouseMove(page.view()->focusProxy(), text);
    QTRY_VERIFY(page.js(QStringLiteral("!!document.querySelector('#l1 > .like_button.noopacity')")).toBool());
    page.click(page.centreOf(QStringLiteral("#l1 > .like_button")));
    QTRY_VERIFY(
        page.js(QStringLiteral("getComputedStyle(document.querySelector('.reactions_selector')).display == 'flex'"))
            .toBool());
    // The fourth entry of the selector must be the thumb that the expected call names, so
    // reordering the selector breaks this case.
    page.click(page.centreOf(QStringLiteral(".reactions_selector em:nth-of-type(4)")));
    QTRY_COMPARE(page.session->calls, QStringList { QStringLiteral("react:l1:👍") });
    QCOMPARE(
        page.js(QStringLiteral("getComputedStyle(document.querySelector('.reactions_selector')).display")).toString(),
        QStringLiteral("none"));
}

// Checks that a retraction removes just the message it names, that an emptied block disappears,
// and that later messages do not join a group a retraction has touched.
void TestKivThemes::bubbleRetractsMessages()
{
    PageHarness &page = bubbleRoom();
    const QString blocks = QStringLiteral("document.querySelectorAll('#chat .block').length");
    QVERIFY(sendAll(page,
        { roomMessage(QStringLiteral("t1"), QStringLiteral("Bob"), QStringLiteral("first"), at(9, 10)),
            roomMessage(QStringLiteral("t2"), QStringLiteral("Bob"), QStringLiteral("second"), at(9, 10, 5)),
            roomMessage(QStringLiteral("t3"), QStringLiteral("Carol"), QStringLiteral("alone"), at(9, 10, 9)) }));
    // Bob's two messages, five seconds apart, share a block and Carol's opens the second. The
    // first block is Bob's, and with two messages in it a block-wide "Reply" would be ambiguous,
    // so its button is hidden.
    QCOMPARE(page.js(blocks).toInt(), 2);
    QCOMPARE(
        page.js(QStringLiteral("getComputedStyle(document.querySelector('.block .reply-button')).display")).toString(),
        QStringLiteral("none"));

    auto retraction = [](const QString &id) {
        return QVariantMap { { QStringLiteral("type"), QStringLiteral("msgretract") },
            { QStringLiteral("targetid"), id }, { QStringLiteral("time"), at(9, 11) } };
    };
    // A target that is no message of the chat removes nothing.
    QVERIFY(sendAll(page, { retraction(QStringLiteral("chat")), retraction(QStringLiteral("t1")) }));
    QCOMPARE(page.js(blocks).toInt(), 2);
    QVERIFY(page.js(QStringLiteral("!document.getElementById('t1') && !!document.getElementById('t2')")).toBool());
    // With one message left its block offers "Reply" again.
    QVERIFY(
        page.js(QStringLiteral("getComputedStyle(document.querySelector('.block .reply-button')).display")).toString()
        != QLatin1String("none"));

    // The count goes from 2 to 1 as Carol's block goes and back to 2 as "third" opens a block of
    // its own. Had it joined "second" in Bob's old block, only 1 would be left.
    QVERIFY(sendAll(page,
        { retraction(QStringLiteral("t3")),
            roomMessage(QStringLiteral("t4"), QStringLiteral("Bob"), QStringLiteral("third"), at(9, 10, 20)) }));
    // Carol's block went with its last message, and the retraction ended Bob's group.
    QCOMPARE(page.js(blocks).toInt(), 2);
    QVERIFY(!page.js(chatText).toString().contains(QStringLiteral("alone")));
    QCOMPARE(
        page.js(QStringLiteral("document.querySelector('#chat .block:last-child').textContent.indexOf('third') >= 0"
                               " && document.querySelectorAll('#chat .block:last-child .msg').length == 1"))
            .toBool(),
        true);
}

// Covers both directions: the quote inside an answer leads back to the quoted message, and the
// reply button hands the last message to the session.
void TestKivThemes::bubbleRepliesAndQuotes()
{
    PageHarness &page = bubbleRoom();
    QList<QVariantMap> items { roomMessage(
        QStringLiteral("q1"), QStringLiteral("Carol"), QStringLiteral("Who <b>owns</b> the build?"), at(9, 20)) };
    // Enough later lines to push the first one out of the view.
    for (int i = 0; i < 30; ++i) {
        items.append(system(QStringLiteral("system"), QStringLiteral("Kivora notice %1").arg(i), at(9, 21)));
    }
    // The answer holds only the id of the message it replies to; the quote's nick and text must
    // come from the message already in the page. The quote shows "Who owns the build?", so the
    // bold markup is gone from it.
    QVariantMap answer = roomMessage(QStringLiteral("q2"), QStringLiteral("Bob"), QStringLiteral("I do."), at(9, 22));
    answer.insert(QStringLiteral("reply"), QStringLiteral("q1"));
    items.append(answer);
    QVERIFY(sendAll(page, items));
    QCOMPARE(
        page.js(QStringLiteral(
                    "var q = document.querySelector('#q2 .quote');"
                    " q.querySelector('.quote-nick').textContent + '|' + q.querySelector('.quote-text').textContent"))
            .toString(),
        QStringLiteral("Carol|Who owns the build?"));

    // The message must lie wholly inside the window. The check first has to turn false at the
    // bottom of the page, or the click on the quote would prove nothing.
    const QString firstOnScreen
        = QStringLiteral("(function () { var r = document.getElementById('q1').getBoundingClientRect();"
                         " return r.top >= 0 && r.bottom <= window.innerHeight; })()");
    page.js(QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight); true"));
    QTRY_VERIFY(!page.js(firstOnScreen).toBool());
    page.click(page.centreOf(QStringLiteral("#q2 .quote")));
    QTRY_VERIFY(page.js(firstOnScreen).toBool());

    // The click on the quote has scrolled up, so the page goes down again and the button's
    // position is awaited: a click at a point below the view's edge would miss it.
    page.js(QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight); true"));
    QTRY_VERIFY(page.centreOf(QStringLiteral("#chat .block:last-child .reply-button")).y() < page.view()->height());
    page.click(page.centreOf(QStringLiteral("#chat .block:last-child .reply-button")));
    QTRY_COMPARE(page.session->calls, QStringList { QStringLiteral("replyMessage:q2:I do.") });
}

// Each row names the element clicked, the entries its menu must show in order, the entry chosen
// and the call expected from it. An empty list of entries means that the page must show no menu of
// its own there.
void TestKivThemes::bubbleContextMenu_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("call");

    const QStringList messageEntries { QStringLiteral("Reply"), QStringLiteral("Copy"), QStringLiteral("Forward") };
    QTest::newRow("nick") << "#chat .block[data-nick=Bob] .nick"
                          << QStringList { QStringLiteral("Info"), QStringLiteral("Open Chat"), QStringLiteral("Kick") }
                          << "Kick"
                          << "kick:Bob";
    QTest::newRow("nick info") << "#chat .block[data-nick=Bob] .nick"
                               << QStringList { QStringLiteral("Info"), QStringLiteral("Open Chat"),
                                      QStringLiteral("Kick") }
                               << "Info"
                               << "showInfo:Bob";
    // Forwarding passes the id, the nick and the text with its markup, so the italics must arrive
    // unchanged.
    QTest::newRow("peer message") << "#m2 .text" << messageEntries << "Forward"
                                  << "forwardMessage:m2:Bob:after <i>all</i>";
    QTest::newRow("copy") << "#m1 .text" << messageEntries << "Copy"
                          << "copyMessage:m1:hello";
    QTest::newRow("own message") << "#m3 .text"
                                 << messageEntries + QStringList { QStringLiteral("Edit"), QStringLiteral("Delete") }
                                 << "Delete"
                                 << "deleteMessage:m3";
    QTest::newRow("own edit") << "#m3 .meta"
                              << messageEntries + QStringList { QStringLiteral("Edit"), QStringLiteral("Delete") }
                              << "Edit"
                              << "editMessage:m3:mine";
    // Our block holds the single message m3, so its header stands for that message and offers the
    // same menu.
    QTest::newRow("header of one message")
        << "#chat .block[data-nick=Kivora] .header"
        << messageEntries + QStringList { QStringLiteral("Edit"), QStringLiteral("Delete") } << "Reply"
        << "replyMessage:m3:mine";
    // Bob's m1 and m2 share a block, so its header belongs to no one message and the page leaves
    // the menu alone.
    QTest::newRow("header of two messages")
        << "#chat .block[data-nick=Bob] .header" << QStringList() << QString() << QString();
    QTest::newRow("avatar") << "#chat .block[data-nick=Bob] .avatar img" << QStringList() << QString() << QString();
    QTest::newRow("link") << "#m1 a" << QStringList() << QString() << QString();
}

// Sends the same three messages for every row, then either proves that the page ignores the event
// or picks an entry from its menu.
void TestKivThemes::bubbleContextMenu()
{
    QFETCH(QString, target);
    QFETCH(QStringList, entries);
    QFETCH(QString, choice);
    QFETCH(QString, call);

    PageHarness &page = bubbleRoom();
    QVERIFY(sendAll(page,
        { roomMessage(QStringLiteral("m1"), QStringLiteral("Bob"),
              QStringLiteral("hello <a href=\"https://example.org/\">site</a>"), at(9, 30)),
            roomMessage(QStringLiteral("m2"), QStringLiteral("Bob"), QStringLiteral("after <i>all</i>"), at(9, 30, 4)),
            roomMessage(QStringLiteral("m3"), QStringLiteral("Kivora"), QStringLiteral("mine"), at(9, 31)) }));
    // The table holds just the start of this call; the link's markup is added here, so the copied
    // text must be the complete message and not only its visible words.
    if (choice == QLatin1String("Copy"))
        call += QStringLiteral(" <a href=\"https://example.org/\">site</a>");

    // From here on this local hides the helper at() that makes times, so items with a time have to
    // be built above this line.
    const QPoint at = page.centreOf(target);
    QVERIFY2(at.x() >= 0, qPrintable(target));
    // The event is made by script so that its outcome can be read back. It must be cancelable,
    // since otherwise defaultPrevented would stay false whatever the page did, and it must bubble
    // to reach handlers on enclosing elements.
    if (entries.isEmpty()) {
        // Left to the program's own menu: the page's event stays unhandled.
        QCOMPARE(page.js(QStringLiteral("(function () { var e = new MouseEvent('contextmenu', { bubbles: true,"
                                        " cancelable: true, clientX: %1, clientY: %2 });"
                                        " document.querySelector(\"%3\").dispatchEvent(e);"
                                        " return e.defaultPrevented; })()")
                             .arg(at.x())
                             .arg(at.y())
                             .arg(target))
                     .toBool(),
            false);
        QVERIFY(page.js(QStringLiteral("!document.querySelector('.context_menu')")).toBool());
        return;
    }
    page.click(at, Qt::RightButton);
    const QString shown
        = QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.context_menu .context_menu_item'),"
                         " function (e) { return e.textContent; })");
    QTRY_COMPARE(page.js(shown).toStringList(), entries);
    // The list counts from 0 and nth-child from 1: "Kick" at index 2 is found as nth-child(3).
    // This holds as long as the entries are the only children of their parent.
    page.click(page.centreOf(QStringLiteral(".context_menu_item:nth-child(%1)").arg(entries.indexOf(choice) + 1)));
    QTRY_COMPARE(page.session->calls, QStringList { call });
    // Choosing an entry must also take the menu out of the page.
    QVERIFY(page.js(QStringLiteral("!document.querySelector('.context_menu')")).toBool());
}

void TestKivThemes::bubbleNickClickInsertsNick()
{
    PageHarness &page = bubbleRoom();
    QVERIFY(sendAll(
        page, { roomMessage(QStringLiteral("n1"), QStringLiteral("Carol"), QStringLiteral("ping"), at(9, 40)) }));
    page.click(page.centreOf(QStringLiteral("#chat .block[data-nick=Carol] .nick")));
    QTRY_COMPARE(page.session->calls, QStringList { QStringLiteral("nickInsertClick:Carol") });
}

// Each row is one item with the icon and the line of text it must produce. Flags are added to two
// basic messages, c1 from Alice and c2 from us; rows with a waiting icon must use c2, since the
// receipts sent later name that id.
void TestKivThemes::classicMarksLines_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("line");

    // The item is taken by value, so the basic messages stay as they are and calls can be nested
    // to set two flags.
    auto withFlag = [](QVariantMap item, const char *flag) {
        item.insert(QString::fromLatin1(flag), true);
        return item;
    };
    const QVariantMap peer
        = message(QStringLiteral("c1"), QStringLiteral("Alice"), QStringLiteral("hi"), false, at(9, 0));
    const QVariantMap own
        = message(QStringLiteral("c2"), QStringLiteral("Kivora"), QStringLiteral("yo"), true, at(9, 0));
    QTest::newRow("peer") << peer << "notification_chat_receive"
                          << "[09:00:00] <Alice> hi";
    QTest::newRow("peer encrypted") << withFlag(peer, "encrypted") << "notification_chat_receive_encrypted"
                                    << "[09:00:00] <Alice> hi";
    QTest::newRow("own delivered") << own << "notification_chat_delivery_ok"
                                   << "[09:00:00] <Kivora> yo";
    QTest::newRow("own waiting") << withFlag(own, "awaitingReceipt") << "notification_chat_send"
                                 << "[09:00:00] <Kivora> yo";
    QTest::newRow("own waiting encrypted")
        << withFlag(withFlag(own, "awaitingReceipt"), "encrypted") << "notification_chat_send_encrypted"
        << "[09:00:00] <Kivora> yo";
    // Held back for the keys, it went out encrypted after it was shown.
    QVariantMap later = withFlag(own, "awaitingReceipt");
    // This key is read by the test function and tells it to send the encryption notice; the line
    // itself must begin with the plain waiting icon.
    later.insert(QStringLiteral("encryptedLater"), true);
    QTest::newRow("own waiting, encrypted later") << later << "notification_chat_send"
                                                  << "[09:00:00] <Kivora> yo";
    // A message from the history shows the history icon in place of the receive one.
    QTest::newRow("history") << withFlag(peer, "spooled") << "history"
                             << "[09:00:00] <Alice> hi";
    QTest::newRow("emote") << withFlag(peer, "emote") << "notification_chat_receive"
                           << "[09:00:00] *Alice hi";
    QTest::newRow("system") << system(QStringLiteral("system"), QStringLiteral("Kivora notice"), at(9, 1))
                            << "notification_chat_info"
                            << "[09:01:00] *** Kivora notice";
    QTest::newRow("date") << ThemeItemScript::dateLine(at(9, 2)) << "notification_chat_time"
                          << "*** March 5, 2024";
}

// Shows one item on a cleared page, checks its icon and text, and for waiting messages goes on to
// the encryption notice and the receipt.
void TestKivThemes::classicMarksLines()
{
    QFETCH(QVariantMap, item);
    QFETCH(QString, icon);
    QFETCH(QString, line);

    // The first row opens the page and the later ones reuse it, which is why every row sends
    // "clear" ahead of its item.
    if (!classic) {
        classic.reset(new PageHarness);
        QVERIFY(openTheme(*classic, QStringLiteral("kiv/classic"), QString(), false));
    }
    PageHarness &page = *classic;
    QVERIFY(sendAll(page, { plain(QStringLiteral("clear")), item }));
    const QString last = QStringLiteral("document.querySelector('#chat > :last-child')");
    // Whitespace is collapsed before comparing, so the layout of the theme's markup does not
    // matter, only the visible line.
    QCOMPARE(page.js(last + QStringLiteral(".textContent")).toString().simplified(), line);
    QCOMPARE(page.js(last + QStringLiteral(".querySelector('img.kiv-icon').getAttribute('src')")).toString(),
        QStringLiteral("/kiv/icon/kiv/") + icon);

    // A line that waited went out encrypted: its waiting icon takes the lock.
    const bool later = item.value(QStringLiteral("encryptedLater")).toBool();
    if (later) {
        QVERIFY(sendAll(page,
            { { { QStringLiteral("type"), QStringLiteral("encryption") },
                { QStringLiteral("id"), QStringLiteral("c2") }, { QStringLiteral("encrypted"), true } } }));
        QCOMPARE(page.js(QStringLiteral("document.getElementById('receiptc2').getAttribute('src')")).toString(),
            QStringLiteral("/kiv/icon/kiv/notification_chat_send_encrypted"));
        QCOMPARE(page.js(last + QStringLiteral(".textContent")).toString().simplified(), line);
        // The local copy of the expected icon follows the change, so the receipt step below
        // derives its name from the locked icon.
        icon += QStringLiteral("_encrypted");
    }
    // The receipt turns the waiting icon into the delivered one of the same kind.
    if (icon.startsWith(QLatin1String("notification_chat_send"))) {
        QVERIFY(sendAll(page,
            { { { QStringLiteral("type"), QStringLiteral("receipt") }, { QStringLiteral("id"), QStringLiteral("c2") },
                { QStringLiteral("encrypted"), later || item.value(QStringLiteral("encrypted")).toBool() } } }));
        // The delivered name comes from the waiting one: "notification_chat_send_encrypted" turns
        // into "notification_chat_delivery_ok_encrypted", so the lock survives delivery.
        QString delivered = icon;
        delivered.replace(QLatin1String("send"), QLatin1String("delivery_ok"));
        QCOMPARE(page.js(QStringLiteral("document.getElementById('receiptc2').getAttribute('src')")).toString(),
            QStringLiteral("/kiv/icon/kiv/") + delivered);
    }
}

// The light text #f4f4f4 is used as it is and read back as rgb(244, 244, 244), since f4 is 244.
// The dark #202124 is not taken over, and the theme's own text colour stays.
void TestKivThemes::velvetinKeepsItsColours_data()
{
    QTest::addColumn<QString>("paletteText");
    QTest::addColumn<QString>("bodyColour");
    QTest::newRow("light palette text") << "#f4f4f4"
                                        << "rgb(244, 244, 244)";
    QTest::newRow("dark palette text keeps the theme's") << "#202124"
                                                         << "rgb(232, 220, 203)";
}

// Offers the theme a palette and message colours and checks which it accepts: the colour for sent
// nicks is, the link colour and the background are not.
void TestKivThemes::velvetinKeepsItsColours()
{
    QFETCH(QString, paletteText);
    QFETCH(QString, bodyColour);

    PageHarness page;
    page.util.literals.insert(QStringLiteral("options.ui.look.colors.messages.link"), QStringLiteral("\"#00ff00\""));
    page.util.literals.insert(QStringLiteral("options.ui.look.colors.messages.sent"), QStringLiteral("\"#aa00aa\""));
    page.util.literals.insert(QStringLiteral("options.ui.chat.scaled-message-icons"), QStringLiteral("true"));
    QVERIFY(openTheme(page, QStringLiteral("kiv/Velvetin_Classic"), QString(), false));
    // The palette changes after the page has opened, so the "settings" item goes ahead of the
    // message to make the page take it up.
    page.session->palette.insert(QStringLiteral("Base"), QStringLiteral("#ffffff"));
    page.session->palette.insert(QStringLiteral("Text"), paletteText);
    QVERIFY(sendAll(page,
        { plain(QStringLiteral("settings")),
            message(QStringLiteral("v1"), QStringLiteral("Kivora"),
                QStringLiteral("see <a href=\"https://example.org/\">this</a>"), true, at(9, 0)) }));
    // The new colour may show a little after the items have been handled, so this first comparison
    // is retried; the later ones can then read the page at once.
    QTRY_COMPARE(page.js(QStringLiteral("getComputedStyle(document.body).color")).toString(), bodyColour);
    QCOMPARE(page.js(QStringLiteral("getComputedStyle(document.querySelector('.local .nick')).color")).toString(),
        QStringLiteral("rgb(170, 0, 170)"));
    // The body stays transparent although the palette's base is white, because the picture lies on
    // the root element behind it and an opaque body would cover it.
    QCOMPARE(page.js(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
        QStringLiteral("rgba(0, 0, 0, 0)"));
    QCOMPARE(
        page.js(QStringLiteral("getComputedStyle(document.documentElement).backgroundImage.indexOf('velvet.png') >= 0"))
            .toBool(),
        true);
    // The link option was set to #00ff00, which would read rgb(0, 255, 0); the theme's own colour
    // must win.
    QCOMPARE(page.js(QStringLiteral("getComputedStyle(document.querySelector('.text a')).color")).toString(),
        QStringLiteral("rgb(230, 194, 122)"));
    // Scaled icons are one line of text high.
    QCOMPARE(
        page.js(QStringLiteral("getComputedStyle(document.querySelector('#chat img.kiv-icon')).height")).toString(),
        page.js(QStringLiteral("getComputedStyle(document.querySelector('#chat .line')).fontSize")).toString());
}

void TestKivThemes::stylizedClassicLayouts_data()
{
    QTest::addColumn<bool>("isMuc");
    QTest::newRow("room") << true;
    QTest::newRow("one-to-one") << false;
}

// The same two messages from Alice are laid out as separate lines in a room and as one block in a
// one-to-one chat. Both also check what is taken from the user's style sheet.
void TestKivThemes::stylizedClassicLayouts()
{
    QFETCH(bool, isMuc);

    PageHarness page;
    // The value is a quoted literal, so its line breaks are written as an escaped backslash and n;
    // a real line break would end up inside the quotes. The last rule holds a picture, which must
    // not reach the page.
    page.util.literals.insert(QStringLiteral("options.ui.chat.css"),
        QStringLiteral("\"QTextEdit QScrollBar:vertical { width: 14px; background: #ddeeff; }\\n"
                       "QScrollBar::handle:vertical { background-color: #336699; border-radius: 7px; }\\n"
                       "QScrollBar::handle { background: url(x.png); }\""));
    QVERIFY(openTheme(page, QStringLiteral("kiv/stylized_classic"), QString(), isMuc));
    QList<QVariantMap> items;
    // Alice joins only in the room; the comparison below expects two lines, so her join must not
    // add one.
    if (isMuc)
        items.append(join(QStringLiteral("Alice"), QStringLiteral("#aa3300"), at(8, 0), true));
    items.append(message(QStringLiteral("s1"), QStringLiteral("Alice"), QStringLiteral("one"), false, at(9, 0), isMuc));
    items.append(
        message(QStringLiteral("s2"), QStringLiteral("Alice"), QStringLiteral("two"), false, at(9, 0, 20), isMuc));
    QVERIFY(sendAll(page, items));
    if (isMuc) {
        // The messages are 20 seconds apart, but the time is shown without seconds, so both lines
        // read 09:00.
        QCOMPARE(page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#chat > .line'),"
                                        " function (l) { return l.textContent; }).join('|')"))
                     .toString(),
            QStringLiteral("[09:00] <Alice> one|[09:00] <Alice> two"));
        QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat a.nick').getAttribute('href')")).toString(),
            QStringLiteral("addnick://kiv/Alice"));
        QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat img.kiv-icon').getAttribute('src')")).toString(),
            QStringLiteral("/kiv/icon/kiv/notification_chat_receive"));
    } else {
        // In the block Alice's nick stands once at the top, and the second message is a following
        // row with a time of its own.
        QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('#chat > .block').length")).toInt(), 1);
        QCOMPARE(page.js(QStringLiteral("document.querySelector('.block-nick').textContent + '|'"
                                        " + document.querySelector('.row.follow .time-column').textContent"))
                     .toString(),
            QStringLiteral("Alice:|09:00"));
        // The icon option is on for this page too, yet this layout must show none.
        QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('#chat img.kiv-icon').length")).toInt(), 0);
    }
    // Colours and lengths of the style sheet's scroll bar come over; nothing else does.
    QCOMPARE(page.js(QStringLiteral("document.getElementById('kiv-user-style').textContent")).toString(),
        QStringLiteral("::-webkit-scrollbar { width: 14px; }\n"
                       "::-webkit-scrollbar-track { background-color: #ddeeff; }\n"
                       "::-webkit-scrollbar-thumb { background-color: #336699; }\n"
                       "::-webkit-scrollbar-thumb { border-radius: 7px; }\n"
                       ".trackbar { border-top-color: #336699; }"));
}

// The class is declared with Q_OBJECT in a source file, so the moc output has to be included
// below, after the class; without it the meta-object code would be missing at link time.
KIVORA_TEST(TestKivThemes)
#include "tst_kivthemes.moc"
