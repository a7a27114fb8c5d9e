/*
 * Runs the chat page's script adapter in a live web engine page and checks what the user would
 * see: DOM text and order, computed styles, console messages and saved pictures. A test builds a
 * fresh PageHarness, so no page state passes from one test to the next. The order is loadTheme(),
 * then openSession(), then send() for the items; the tests of theme loading stop after the first
 * step and look at the loader. Items take effect asynchronously, so a test polls for the effect of
 * the last item it sent and then reads the rest of the page with plain comparisons through js().
 */
#include "pageharness.h"
#include "pageitems.h"
#include "testregistry.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

using namespace PageItems;

// The adapter of our own themes and the New Classic theme on real session pages.
class TestKivAdapter : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these private slots in the order they are declared. A slot with the suffix
    // _data is not run as a test of its own: it fills the rows for the slot of the same name,
    // which then runs once per row, so the two names must stay in step.
    void rendersPeerMessage();
    void placesStyleSheets_data();
    void placesStyleSheets();
    void reportsFailingLoadScript();
    void groupsMessages_data();
    void groupsMessages();
    void marksDeliveredMessage();
    void notesMessageSentAgain();
    void replacesMessage_data();
    void replacesMessage();
    void movesTrackBar();
    void joinWithoutLineKeepsRecord();
    void nickClickInsertsNick();
    void followsPaletteFontAndColours();
    void showsMessageIconsInRoomsOnly_data();
    void showsMessageIconsInRoomsOnly();
    void refusesSecondInit();
    void rendersUrlsSafely();
    void screenshots();

private:
    // Falls back to the working directory only when the variable is unset. Saving a picture does
    // not create directories, so the directory has to exist already.
    static QString screenshotPath(const QString &name)
    {
        return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QLatin1Char('/') + name;
    }
};

// Counts the direct children of the chat element, which are blocks and not messages: messages
// grouped together share one block and count once.
static const QString chatCount = QStringLiteral("document.querySelectorAll('#chat > *').length");

void TestKivAdapter::rendersPeerMessage()
{
    // Relies on the harness defaults for the theme; the name check below pins which theme that is,
    // and the selectors used afterwards depend on its markup.
    PageHarness page;
    QVERIFY(page.loadTheme());
    QCOMPARE(page.loader->metaData.value(QStringLiteral("name")).toString(), QStringLiteral("New Classic"));
    QVERIFY(page.openSession(false));
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("hello"), false, at(21, 15)));
    // The first polls may run before the message is in the page, so the expression yields an empty
    // string for a missing element instead of throwing. Once the text is there, the nick, time and
    // avatar of the same message can be read without polling.
    QTRY_COMPARE(page.js(QStringLiteral("var m = document.querySelector('#chat .msg.remote');"
                                        "m ? m.querySelector('.msg-text').textContent : ''"))
                     .toString(),
        QStringLiteral("hello"));
    QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat .msg .nick').textContent")).toString(),
        QStringLiteral("Alice"));
    QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat .msg-header .time').textContent")).toString(),
        QStringLiteral("21:15"));
    // Reads the attribute as written; the src property would give the URL resolved against the
    // page's address.
    QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat .avatar img').getAttribute('src')")).toString(),
        QStringLiteral("kiv/avatar/a11ce"));
    // The shared style sheet and the theme's own reached the page under its policy.
    QCOMPARE(
        page.js(QStringLiteral("getComputedStyle(document.querySelector('.msg .avatar img')).borderRadius")).toString(),
        QStringLiteral("8px"));
    // A custom element is displayed inline unless a style sheet says otherwise, so "none" shows
    // that a rule was applied.
    QCOMPARE(page.js(QStringLiteral("getComputedStyle(document.querySelector('kivms')).display")).toString(),
        QStringLiteral("none"));
    // The image loads separately from the markup, and naturalWidth stays 0 until it has arrived,
    // hence the polling. A width of 64 shows that the avatar request was really answered, which
    // the src attribute alone does not. On failure the console messages are printed.
    QTRY_VERIFY2(page.js(QStringLiteral("document.querySelector('#chat .avatar img').naturalWidth")).toInt() == 64,
        qPrintable(page.page()->messages.join(QLatin1Char('\n'))));
    // Comes after the wait for the avatar, so that a policy message about the style sheets or that
    // image would already have been collected.
    QVERIFY2(page.page()->messages.filter(QStringLiteral("Content Security Policy")).isEmpty(),
        qPrintable(page.page()->messages.join(QLatin1Char('\n'))));
}

void TestKivAdapter::placesStyleSheets_data()
{
    // The rows give an index page and a style name, then the fragments that must appear one after
    // another in the stored page and those that must be gone from it.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QStringList>("inOrder");
    QTest::addColumn<QStringList>("absent");

    // The fragment runs up to the closing script tag, so whatever is expected next has to stand
    // behind the whole element and not merely behind its address.
    const QString session = QStringLiteral("kiv/session.js\"></script>");
    const QString shared = QStringLiteral("href=\"/kiv/themes/chatview/kiv/kiv.css\"");
    const QString dark = QStringLiteral("href=\"Dark.css\"");
    // The HTML comment between the two placeholders is a fixed landmark: it tells a sheet put in
    // place of %styles% from one put in place of %stylesVariant%.
    const QString variantPage
        = QStringLiteral("<html><head>%scripts%%styles%<!--variant-->%stylesVariant%</head></html>");
    // The title is listed first to show that scripts and sheet were put in where %scripts% stood,
    // behind the title. The shared sheet is expected although the page never asks for it.
    QTest::newRow("without %styles% the shared sheet follows the scripts")
        << QStringLiteral("<html><head><title>t</title>%scripts%</head><body></body></html>") << QString()
        << QStringList { QStringLiteral("<title>"), session, shared } << QStringList { QStringLiteral("%styles%") };
    // Expected head: the scripts, kiv.css, the landmark, then Dark.css. If the variant were added
    // at %styles%, Dark.css would come before the landmark and the ordered search would fail.
    QTest::newRow("style in the variant place")
        << variantPage << QStringLiteral("Dark")
        << QStringList { session, shared, QStringLiteral("<!--variant-->"), dark }
        << QStringList { QStringLiteral("%stylesVariant%") };
    // The placeholder must vanish even with nothing to put there, or its name would show up as
    // text in the page.
    QTest::newRow("no style removes the variant place")
        << variantPage << QString() << QStringList { session, shared, QStringLiteral("<!--variant-->") }
        << QStringList { QStringLiteral("%stylesVariant%"), dark };
    // Both sheets must follow the landmark, with the variant last: of two rules with equal
    // specificity the later one wins, so Dark.css can override the shared sheet.
    QTest::newRow("style without a variant place joins the shared sheet")
        << QStringLiteral("<html><head>%scripts%<!--scripts-->%styles%</head></html>") << QStringLiteral("Dark")
        << QStringList { session, QStringLiteral("<!--scripts-->"), shared, dark } << QStringList();
}

void TestKivAdapter::placesStyleSheets()
{
    QFETCH(QString, html);
    QFETCH(QString, style);
    QFETCH(QStringList, inOrder);
    QFETCH(QStringList, absent);

    PageHarness page;
    // The map replaces files of the theme by name; here only index.html differs from the real
    // theme. No session is opened, since the result can be read from the loader as soon as loading
    // has succeeded.
    QVERIFY(page.loadTheme(QStringLiteral("kiv/new_classic"), style, { { QStringLiteral("index.html"), html } }));
    const QString stored = page.loader->html;
    // Position just behind the previous match. With a 10-character fragment found at 40, the next
    // search starts at 50, so a fragment that occurs only earlier in the page is reported as
    // missing. This turns a plain search into a check of the order.
    int from = 0;
    for (const QString &part : inOrder) {
        const int at = int(stored.indexOf(part, from));
        QVERIFY2(at >= 0, qPrintable(part + QStringLiteral(" missing or out of order in ") + stored));
        from = at + int(part.size());
    }
    for (const QString &part : absent)
        QVERIFY2(!stored.contains(part), qPrintable(part + QStringLiteral(" left in ") + stored));
    // The pages in the rows contain no script tags themselves, so all five come from expanding
    // %scripts%. Adding or dropping a shared script means changing this number.
    QCOMPARE(stored.count(QStringLiteral("<script")), 5);
}

void TestKivAdapter::reportsFailingLoadScript()
{
    PageHarness page;
    // The exception thrown by the replaced load.js has to make loading fail, and its text has to
    // reach the loader's error so that a theme's author can see the cause.
    QVERIFY(!page.loadTheme(QStringLiteral("kiv/new_classic"), QString(),
        { { QStringLiteral("load.js"), QStringLiteral("throw new Error('broken theme metadata');") } }));
    QVERIFY2(page.loader->error.contains(QStringLiteral("broken theme metadata")), qPrintable(page.loader->error));
}

void TestKivAdapter::groupsMessages_data()
{
    QTest::addColumn<bool>("firstEmote");
    // Seconds between the first and the second message. The "second" columns describe the second
    // message, and the test gives the third one the same values.
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("secondLocal");
    QTest::addColumn<bool>("secondEmote");
    QTest::addColumn<bool>("grouped");

    // This row and the next pin the limit from both sides: a gap of 29 s still joins the group, a
    // gap of 30 s no longer does. The other rows use 5 s, well inside the limit, so that only the
    // direction or the emote flag can be what splits them.
    QTest::newRow("29 s apart") << false << 29 << false << false << true;
    QTest::newRow("30 s apart") << false << 30 << false << false << false;
    QTest::newRow("other direction") << false << 5 << true << false << false;
    QTest::newRow("emote after plain") << false << 5 << false << true << false;
    QTest::newRow("plain after emote") << true << 5 << false << false << false;
}

void TestKivAdapter::groupsMessages()
{
    QFETCH(bool, firstEmote);
    QFETCH(int, seconds);
    QFETCH(bool, secondLocal);
    QFETCH(bool, secondEmote);
    QFETCH(bool, grouped);

    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    QVariantMap first
        = message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("first"), false, at(10, 0));
    first.insert(QStringLiteral("emote"), firstEmote);
    QVariantMap second = message(QStringLiteral("m2"), secondLocal ? QStringLiteral("Kivora") : QStringLiteral("Alice"),
        QStringLiteral("second"), secondLocal, at(10, 0, seconds), false);
    second.insert(QStringLiteral("emote"), secondEmote);
    // Has the sender, direction and kind of the second message and comes 10 s after it. In the 29
    // s row it is 39 s behind the first message and must still be in the one block, so the gap is
    // measured from the preceding message and not from the start of the group.
    QVariantMap third = message(QStringLiteral("m3"), second.value(QStringLiteral("sender")).toString(),
        QStringLiteral("third"), secondLocal, at(10, 0, seconds + 10), false);
    third.insert(QStringLiteral("emote"), secondEmote);
    page.send(first);
    page.send(second);
    page.send(third);
    // The third message was sent last, so once its text is there the first two can be expected as
    // well.
    QTRY_VERIFY(page.js(QStringLiteral("document.getElementById('chat').textContent.indexOf('third') >= 0")).toBool());

    // A NodeList has no map() of its own, so the array method is borrowed. One string per block,
    // class name and text, is returned because DOM nodes themselves cannot be passed back to C++.
    const QVariantList blocks
        = page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#chat > *'),"
                                 " function (e) { return e.className + '|' + e.textContent; })"))
              .toList();
    const QString layout = page.js(QStringLiteral("document.getElementById('chat').innerHTML")).toString();
    // Grouped means one block holding all three messages: the first opens it, and the second and
    // third are its two "follow" rows. Otherwise the first block must not contain the second
    // message; how many blocks there are beyond two depends on the row, so only the minimum is
    // checked.
    if (grouped) {
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('.msg .msg-row.follow').length")).toInt(), 2);
    } else {
        QVERIFY2(blocks.size() >= 2, qPrintable(layout));
        QVERIFY2(!blocks.at(0).toString().contains(QStringLiteral("second")), qPrintable(layout));
    }
    // Follow-ups keep the group open: the third message never starts a block of its own
    // unless it is an emote.
    if (!secondEmote)
        QCOMPARE(
            page.js(QStringLiteral("document.querySelector('#chat > :last-child').textContent.indexOf('second') >= 0"))
                .toBool(),
            true);
    // One continuation place at most, in the last group.
    QVERIFY(page.js(QStringLiteral("document.querySelectorAll('.kiv-next').length <= 1")).toBool());
}

void TestKivAdapter::marksDeliveredMessage()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    // Two messages wait for a receipt, but only m7 gets one. The second is the control: without
    // it, a rule that coloured every waiting message would pass.
    QVariantMap waiting
        = message(QStringLiteral("m7"), QStringLiteral("Kivora"), QStringLiteral("sent"), true, at(9, 0));
    waiting.insert(QStringLiteral("awaitingReceipt"), true);
    QVariantMap other
        = message(QStringLiteral("m8"), QStringLiteral("Kivora"), QStringLiteral("other"), true, at(9, 0, 5));
    other.insert(QStringLiteral("awaitingReceipt"), true);
    page.send(waiting);
    page.send(other);
    page.send({ { QStringLiteral("type"), QStringLiteral("receipt") }, { QStringLiteral("id"), QStringLiteral("m7") },
        { QStringLiteral("encrypted"), false } });
    // The element id is "receipt" followed by the message id. The element may not exist yet during
    // the first polls, hence the guard.
    QTRY_COMPARE(page.js(QStringLiteral("var e = document.getElementById('receiptm7');"
                                        " e ? getComputedStyle(e).backgroundColor : ''"))
                     .toString(),
        QStringLiteral("rgba(0, 255, 0, 0.1)"));
    // Fully transparent is the computed value of a background nobody has set. No polling is
    // needed: m8 was sent before the receipt whose effect has just been seen.
    QCOMPARE(
        page.js(QStringLiteral("getComputedStyle(document.getElementById('receiptm8')).backgroundColor")).toString(),
        QStringLiteral("rgba(0, 0, 0, 0)"));
}

// The user's message went again: its own line says so, at its end, and no other line.
void TestKivAdapter::notesMessageSentAgain()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    // Two lines carry the id m1, one from the user and one from Alice. An id alone therefore does
    // not identify the line, and the "local" and "sender" values in the item below are there to
    // tell the two apart.
    page.send(message(QStringLiteral("m1"), QStringLiteral("Kivora"), QStringLiteral("first"), true, at(9, 0)));
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("same id"), false, at(9, 0, 5)));
    page.send(message(QStringLiteral("m2"), QStringLiteral("Kivora"), QStringLiteral("second"), true, at(9, 0, 9)));
    const QVariantMap again { { QStringLiteral("type"), QStringLiteral("sentagain") },
        { QStringLiteral("id"), QStringLiteral("m1") }, { QStringLiteral("local"), true },
        { QStringLiteral("sender"), QStringLiteral("Kivora") },
        { QStringLiteral("note"), QStringLiteral("sent again") } };
    page.send(again);
    const QString chatText = QStringLiteral("document.getElementById('chat').textContent");
    QTRY_VERIFY(page.js(chatText).toString().contains(QStringLiteral("(sent again)")));
    const QString text = page.js(chatText).toString();
    // The text content follows document order. "first", then the note, then "same id" means that
    // the note landed behind the user's text and before Alice's line, which came next.
    QVERIFY2(text.indexOf(QStringLiteral("first")) < text.indexOf(QStringLiteral("(sent again)"))
            && text.indexOf(QStringLiteral("(sent again)")) < text.indexOf(QStringLiteral("same id")),
        qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("(sent again)")), 1);
    QVERIFY(page.grab().save(screenshotPath(QStringLiteral("webpage-sent-again.png"))));
    // A message whose line is not shown gets no note anywhere.
    QVariantMap unknown = again;
    unknown.insert(QStringLiteral("id"), QStringLiteral("m9"));
    // That nothing happens cannot be polled for. A further message is sent behind the unknown one,
    // and once "third" is visible the unknown item has had its turn, so the count of notes can be
    // trusted to be final.
    page.send(unknown);
    page.send(message(QStringLiteral("m3"), QStringLiteral("Kivora"), QStringLiteral("third"), true, at(9, 0, 12)));
    QTRY_VERIFY(page.js(chatText).toString().contains(QStringLiteral("third")));
    QCOMPARE(page.js(chatText).toString().count(QStringLiteral("(sent again)")), 1);
}

void TestKivAdapter::replacesMessage_data()
{
    QTest::addColumn<bool>("clearFirst");
    // The markers are what lets a correction find the line it replaces. Clearing the chat removes
    // them, so the second row covers a correction whose target is no longer in the page.
    QTest::newRow("markers present") << false;
    QTest::newRow("markers gone") << true;
}

void TestKivAdapter::replacesMessage()
{
    QFETCH(bool, clearFirst);

    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    // Sent 2 s apart by the same sender, these two form one group. That is why the counts of .msg
    // further down expect 1 although two messages are shown.
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("tpyo"), false, at(9, 0)));
    page.send(message(QStringLiteral("m2"), QStringLiteral("Alice"), QStringLiteral("after"), false, at(9, 0, 2)));
    if (clearFirst)
        page.send(plain(QStringLiteral("clear")));
    // A correction is a message with an id of its own (m3) that also names the one it replaces
    // (m1). Its type becomes "replace" and the mtype is taken out, while sender, time and text
    // stay as in an ordinary message.
    QVariantMap correction
        = message(QStringLiteral("m3"), QStringLiteral("Alice"), QStringLiteral("typo"), false, at(9, 1));
    correction.insert(QStringLiteral("type"), QStringLiteral("replace"));
    correction.remove(QStringLiteral("mtype"));
    correction.insert(QStringLiteral("replaceId"), QStringLiteral("m1"));
    page.send(correction);
    QTRY_VERIFY(page.js(QStringLiteral("document.getElementById('chat').textContent.indexOf('typo') >= 0")).toBool());

    const QString text = page.js(QStringLiteral("document.getElementById('chat').textContent")).toString();
    QVERIFY(!text.contains(QStringLiteral("tpyo")));
    // With its target gone, the correction is not dropped: it appears as a new message and is the
    // only one in the cleared chat.
    if (clearFirst) {
        QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('#chat .msg').length")).toInt(), 1);
        QVERIFY(!text.contains(QStringLiteral("after")));
    } else {
        // Corrected where it stood, before the later message, with the edited mark.
        QVERIFY(text.indexOf(QStringLiteral("typo")) < text.indexOf(QStringLiteral("after")));
        // The selector matches the end of the src attribute, so it does not depend on the path in
        // front of the icon's name.
        QCOMPARE(page.js(QStringLiteral(
                             "document.querySelectorAll('#chat img.icon[src$=\"action_templates_edit\"]').length"))
                     .toInt(),
            1);
        // A second correction of the corrected message finds the new markers.
        correction.insert(QStringLiteral("replaceId"), QStringLiteral("m3"));
        // The correction gets a new id each time, as the next one may name it. The map is reused,
        // so sender and time stay those of the first correction.
        correction.insert(QStringLiteral("id"), QStringLiteral("m4"));
        correction.insert(QStringLiteral("message"), QStringLiteral("typo fixed"));
        page.send(correction);
        QTRY_VERIFY(
            page.js(QStringLiteral("document.getElementById('chat').textContent.indexOf('typo fixed') >= 0")).toBool());
        QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('#chat .msg').length")).toInt(), 1);
        const QString editedMarks
            = QStringLiteral("document.querySelectorAll('#chat img.icon[src$=\"action_templates_edit\"]').length");
        // The mark is replaced along with the text: after two corrections there is still one, not
        // two.
        QCOMPARE(page.js(editedMarks).toInt(), 1);
        // Another client names the first message in each correction: it lands in place too.
        correction.insert(QStringLiteral("replaceId"), QStringLiteral("m1"));
        correction.insert(QStringLiteral("id"), QStringLiteral("m5"));
        correction.insert(QStringLiteral("message"), QStringLiteral("typo fixed again"));
        page.send(correction);
        QTRY_VERIFY(
            page.js(QStringLiteral("document.getElementById('chat').textContent.indexOf('typo fixed again') >= 0"))
                .toBool());
        const QString corrected = page.js(QStringLiteral("document.getElementById('chat').textContent")).toString();
        QVERIFY(corrected.indexOf(QStringLiteral("typo fixed again")) < corrected.indexOf(QStringLiteral("after")));
        // All versions so far contain "typo", so a single occurrence proves that no earlier
        // version was left behind.
        QCOMPARE(corrected.count(QStringLiteral("typo")), 1);
        QCOMPARE(page.js(editedMarks).toInt(), 1);

        // A long run, each naming the one before, stays in place; the first id still lands
        // there, one of the earliest of the run no longer does.
        QString previous = QStringLiteral("m5");
        // Builds a chain: run0 replaces m5, run1 replaces run0, and so on up to run19, which
        // replaces run18. All are sent without waiting in between, so this also covers corrections
        // arriving in quick succession.
        for (int i = 0; i < 20; ++i) {
            const QString id = QStringLiteral("run%1").arg(i);
            correction.insert(QStringLiteral("replaceId"), previous);
            correction.insert(QStringLiteral("id"), id);
            correction.insert(QStringLiteral("message"), QStringLiteral("take %1").arg(i));
            page.send(correction);
            previous = id;
        }
        const QString chatText = QStringLiteral("document.getElementById('chat').textContent");
        QTRY_VERIFY(page.js(chatText).toString().contains(QStringLiteral("take 19")));
        // Waiting for "take 19" means waiting for the end of the chain. The single "take " then
        // shows that the 19 versions before it were all replaced.
        QCOMPARE(page.js(chatText).toString().count(QStringLiteral("take ")), 1);
        QVERIFY(page.js(chatText).toString().indexOf(QStringLiteral("take 19"))
            < page.js(chatText).toString().indexOf(QStringLiteral("after")));
        // By now m1 has been corrected 23 times: m3, m4, m5 and the 20 of the run. Its id must
        // still lead to the current version, for clients that keep naming the original message.
        correction.insert(QStringLiteral("replaceId"), QStringLiteral("m1"));
        correction.insert(QStringLiteral("id"), QStringLiteral("last"));
        correction.insert(QStringLiteral("message"), QStringLiteral("in place at last"));
        page.send(correction);
        QTRY_VERIFY(page.js(chatText).toString().contains(QStringLiteral("in place at last")));
        QVERIFY(page.js(chatText).toString().indexOf(QStringLiteral("in place at last"))
            < page.js(chatText).toString().indexOf(QStringLiteral("after")));
        QVERIFY(!page.js(chatText).toString().contains(QStringLiteral("take 19")));
        // Ids from inside a long chain are not kept for good. run0 lies 20 corrections back and is
        // no longer known, so a correction naming it is handled like one whose target is gone: it
        // is added at the end, behind "after".
        correction.insert(QStringLiteral("replaceId"), QStringLiteral("run0"));
        correction.insert(QStringLiteral("id"), QStringLiteral("stale"));
        correction.insert(QStringLiteral("message"), QStringLiteral("names a stale id"));
        page.send(correction);
        QTRY_VERIFY(page.js(chatText).toString().contains(QStringLiteral("names a stale id")));
        QVERIFY(page.js(chatText).toString().indexOf(QStringLiteral("names a stale id"))
            > page.js(chatText).toString().indexOf(QStringLiteral("after")));
        // The stale correction must not touch the corrected message that still stands in its
        // place.
        QVERIFY(page.js(chatText).toString().contains(QStringLiteral("in place at last")));
    }
}

void TestKivAdapter::movesTrackBar()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    // The messages are 5 minutes apart, far beyond the grouping limit, so they end up in separate
    // blocks and the bar can be found between two siblings.
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("read"), false, at(9, 0)));
    page.send(plain(QStringLiteral("trackbar")));
    page.send(message(QStringLiteral("m2"), QStringLiteral("Alice"), QStringLiteral("unread"), false, at(9, 5)));
    page.send(plain(QStringLiteral("trackbar")));
    page.send(message(QStringLiteral("m3"), QStringLiteral("Alice"), QStringLiteral("newest"), false, at(9, 10)));
    QTRY_VERIFY(page.js(QStringLiteral("document.getElementById('chat').textContent.indexOf('newest') >= 0")).toBool());
    // The second request moves the bar instead of adding another one. It has to leave its place
    // behind "read" and stand between "unread" and "newest".
    QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('.kiv-trackbar').length")).toInt(), 1);
    QCOMPARE(page.js(QStringLiteral("var t = document.querySelector('.kiv-trackbar');"
                                    " t.previousElementSibling.textContent.indexOf('unread') >= 0"
                                    " && t.nextElementSibling.textContent.indexOf('newest') >= 0"))
                 .toBool(),
        true);
}

void TestKivAdapter::joinWithoutLineKeepsRecord()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(true));
    // The last argument asks for a join without a line in the chat. The item still matters,
    // because the nick colour it carries is needed by later messages.
    page.send(join(QStringLiteral("Bob"), QStringLiteral("#aa3300"), at(8, 0), true));
    page.send(message(QStringLiteral("b1"), QStringLiteral("Bob"), QStringLiteral("hi all"), false, at(8, 1), true));
    // One block, the message, shows that the join itself left nothing visible.
    QTRY_COMPARE(page.js(chatCount).toInt(), 1);
    // #aa3300 in decimal is 170, 51, 0. The message does not carry this colour, so it must have
    // been kept from the join.
    QCOMPARE(page.js(QStringLiteral("getComputedStyle(document.querySelector('#chat a.nick')).color")).toString(),
        QStringLiteral("rgb(170, 51, 0)"));
    QCOMPARE(page.js(QStringLiteral("document.querySelector('#chat .avatar img').getAttribute('src')")).toString(),
        QStringLiteral("kiv/avatar/426f62"));
    // The counterpart without the flag: the same kind of item now adds a system line, which brings
    // the count to 2.
    page.send(join(QStringLiteral("Carol"), QStringLiteral("#0033aa"), at(8, 2)));
    QTRY_COMPARE(page.js(chatCount).toInt(), 2);
    QVERIFY(page.js(QStringLiteral("document.querySelector('#chat > .sys').textContent"))
                .toString()
                .contains(QStringLiteral("Carol has joined")));
}

void TestKivAdapter::nickClickInsertsNick()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(true));
    // The ampersand is deliberate: it has to be escaped in the markup, and the click must still
    // hand back the plain nick and not its escaped form.
    page.send(join(QStringLiteral("Bob & Co"), QStringLiteral("#aa3300"), at(8, 0), true));
    page.send(message(QStringLiteral("b1"), QStringLiteral("Bob & Co"), QStringLiteral("hi"), false, at(8, 1), true));
    // Waits until the link has a position, since a click sent before that would miss it.
    QTRY_VERIFY(page.centreOf(QStringLiteral("#chat a.nick")).x() >= 0);
    page.click(page.centreOf(QStringLiteral("#chat a.nick")));
    // Comparing the whole list also rules out a second call or a call of another kind from the
    // same click.
    QTRY_COMPARE(page.session->calls, QStringList { QStringLiteral("nickInsertClick:Bob & Co") });
}

void TestKivAdapter::followsPaletteFontAndColours()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    // The values are JavaScript literals, so a string needs its own quotes inside the C++ string.
    // They are set before the session opens, so the page starts out with them.
    page.util.literals.insert(QStringLiteral("options.ui.look.colors.messages.sent"), QStringLiteral("\"#aa0000\""));
    page.util.literals.insert(
        QStringLiteral("options.ui.look.colors.messages.informational"), QStringLiteral("\"#008800\""));
    QVERIFY(page.openSession(false));
    // Changed after the session has opened, so the page learns of it only through the settings
    // item sent next.
    page.session->palette.insert(QStringLiteral("Base"), QStringLiteral("#fdf6e3"));
    page.send(plain(QStringLiteral("settings")));
    page.send(message(QStringLiteral("m1"), QStringLiteral("Kivora"), QStringLiteral("mine"), true, at(9, 0)));
    page.send(system(QStringLiteral("system"), QStringLiteral("Kivora notice"), at(9, 1)));
    // #fdf6e3 in decimal is 253, 246, 227. Text colour and font below are not set by this test;
    // the harness provides them.
    QTRY_COMPARE(page.js(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
        QStringLiteral("rgb(253, 246, 227)"));
    QCOMPARE(
        page.js(QStringLiteral("getComputedStyle(document.body).color")).toString(), QStringLiteral("rgb(32, 33, 36)"));
    // The engine puts quotes around a family name that contains a space, so they belong to the
    // expected value.
    QCOMPARE(page.js(QStringLiteral("document.body.style.fontSize + '|' + document.body.style.fontFamily")).toString(),
        QStringLiteral("13px|\"DejaVu Sans\""));
    QTRY_COMPARE(
        page.js(QStringLiteral("var n = document.querySelector('.local .nick'); n ? getComputedStyle(n).color : ''"))
            .toString(),
        QStringLiteral("rgb(170, 0, 0)"));
    QTRY_COMPARE(
        page.js(QStringLiteral("var s = document.querySelector('#chat .sys'); s ? getComputedStyle(s).color : ''"))
            .toString(),
        QStringLiteral("rgb(0, 136, 0)"));
    // An option change reaches the page without a settings item.
    page.util.literals.insert(QStringLiteral("options.ui.look.colors.messages.sent"), QStringLiteral("\"#0000aa\""));
    // The signal names only the keys that changed, and the new value must be in place before it is
    // emitted. The message is already in the page, so this also shows that existing lines are
    // recoloured: #0000aa becomes 0, 0, 170.
    emit page.util.optionsChanged({ QStringLiteral("options.ui.look.colors.messages.sent") });
    QTRY_COMPARE(page.js(QStringLiteral("getComputedStyle(document.querySelector('.local .nick')).color")).toString(),
        QStringLiteral("rgb(0, 0, 170)"));
}

void TestKivAdapter::showsMessageIconsInRoomsOnly_data()
{
    QTest::addColumn<bool>("isMuc");
    QTest::addColumn<QString>("icons");
    // The expected icons are listed in page order, joined by "|". The system line comes first and
    // has its icon in both rows; only the room adds one for the message.
    QTest::newRow("room") << true << "kiv/notification_chat_info|kiv/notification_chat_receive";
    QTest::newRow("one-to-one") << false << "kiv/notification_chat_info";
}

void TestKivAdapter::showsMessageIconsInRoomsOnly()
{
    QFETCH(bool, isMuc);
    QFETCH(QString, icons);

    PageHarness page;
    QVERIFY(page.loadTheme());
    // Unquoted, so the page gets the boolean true and not a string.
    page.util.literals.insert(QStringLiteral("options.ui.chat.use-message-icons"), QStringLiteral("true"));
    QVERIFY(page.openSession(isMuc));
    page.send(system(QStringLiteral("system"), QStringLiteral("Kivora notice"), at(9, 0)));
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("hello"), false, at(9, 1), isMuc));
    QTRY_VERIFY(page.js(QStringLiteral("document.getElementById('chat').textContent.indexOf('hello') >= 0")).toBool());
    // Cuts the first ten characters off the src, so that the rest starts with "kiv/" as in the
    // rows. Joining all icons into one string makes an extra or missing icon fail the test as
    // well.
    QCOMPARE(page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#chat img.kiv-icon'),"
                                    " function (i) { return i.getAttribute('src').substr(10); }).join('|')"))
                 .toString(),
        icons);
}

void TestKivAdapter::refusesSecondInit()
{
    // A theme that starts itself twice.
    const QString html
        = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">%scripts%<script>"
                         "function startKivTheme(shared) { window.firstInit = shared.initTheme({});"
                         " window.secondInit = shared.initTheme({}); shared.session.signalInited(); return {}; }"
                         "</script></head><body></body></html>");
    PageHarness page;
    // The replaced index page supplies its own start function and has to call signalInited()
    // itself. Both results are kept on the window object, where the test can read them afterwards.
    QVERIFY(page.loadTheme(QStringLiteral("kiv/new_classic"), QString(), { { QStringLiteral("index.html"), html } }));
    QVERIFY(page.openSession(false));
    QCOMPARE(
        page.js(QStringLiteral("window.firstInit + '|' + window.secondInit")).toString(), QStringLiteral("true|false"));
    // Only the refused call may report an error; a second message would show up behind a "|".
    QCOMPARE(page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.kiv-critical-error'),"
                                    " function (e) { return e.textContent; }).join('|')"))
                 .toString(),
        QStringLiteral("Theme should not be inited twice. Something wrong with theme."));
    // The first configuration stands: items still render.
    page.send(message(QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("still here"), false, at(9, 0)));
    // Searches the whole body, because this page has an empty body without the chat element of the
    // real theme.
    QTRY_VERIFY(page.js(QStringLiteral("document.body.textContent.indexOf('still here') >= 0")).toBool());
}

void TestKivAdapter::rendersUrlsSafely()
{
    PageHarness page;
    QVERIFY(page.loadTheme());
    QVERIFY(page.openSession(false));
    QVariantMap urls = system(QStringLiteral("urls"), QString(), at(9, 0));
    // The keys are URLs and the values their titles. QVariantMap sorts by key, so the links are
    // expected with https before xmpp however the entries are ordered here. The quote, the angle
    // brackets and the b tags would break out of an attribute or turn into elements if they were
    // inserted as markup.
    urls.insert(QStringLiteral("urls"),
        QVariantMap { { QStringLiteral("https://example.org/a\"b?c=<d>"), QStringLiteral("Kivora <b>notes</b>") },
            { QStringLiteral("xmpp:lounge@conference.example.org?join"), QString() },
            { QStringLiteral("javascript:alert(1)"), QStringLiteral("click me") },
            { QStringLiteral("data:text/html,<script>alert(1)</script>"), QString() } });
    page.send(urls);
    QTRY_COMPARE(page.js(QStringLiteral("document.querySelectorAll('#chat .sys').length")).toInt(), 1);
    const QVariantList links
        = page.js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#chat .sys a'),"
                                 " function (a) { return a.getAttribute('href') + ' ' + a.textContent; })"))
              .toList();
    // An entry with an empty title shows its URL as the link text, as the xmpp entry does. Four
    // URLs go in and two links come out, so the javascript and data entries must not appear in
    // this list.
    QCOMPARE(links,
        QVariantList({ QStringLiteral("https://example.org/a\"b?c=<d> Kivora <b>notes</b>"),
            QStringLiteral("xmpp:lounge@conference.example.org?join xmpp:lounge@conference.example.org?join") }));
    // Other schemes stay text, and nothing of any URL became markup.
    const QString text = page.js(QStringLiteral("document.querySelector('#chat .sys').textContent")).toString();
    // A refused URL is still visible to the user: by its title where there is one ("click me"),
    // otherwise by the URL itself.
    QVERIFY2(text.contains(QStringLiteral("click me")) && text.contains(QStringLiteral("data:text/html,<script>")),
        qPrintable(text));
    QCOMPARE(page.js(QStringLiteral("document.querySelectorAll('#chat .sys b, #chat .sys script').length")).toInt(), 0);
}

void TestKivAdapter::screenshots()
{
    // Produces pictures for people to look at. The test only checks that the last item arrived and
    // that the file was written; the pictures are not compared with anything. The conversation is
    // chosen to show many kinds of lines in one view.
    PageHarness chat;
    QVERIFY(chat.loadTheme());
    QVERIFY(chat.openSession(false));
    QVariantMap date { { QStringLiteral("type"), QStringLiteral("message") },
        { QStringLiteral("mtype"), QStringLiteral("lastDate") }, { QStringLiteral("date"), at(9, 0) } };
    chat.send(date);
    chat.send(message(QStringLiteral("a1"), QStringLiteral("Alice"),
        QStringLiteral("Good morning! Is the Kivora build green?"), false, at(9, 0)));
    // 12 s after the previous message, so the picture shows a grouped follow-up. The body is HTML,
    // and the b element is meant to appear as bold text.
    chat.send(message(QStringLiteral("a2"), QStringLiteral("Alice"),
        QStringLiteral("The web view looks <b>much</b> nicer now."), false, at(9, 0, 12)));
    QVariantMap mine = message(QStringLiteral("k1"), QStringLiteral("Kivora"),
        QStringLiteral("It is: every page test passes in the real engine."), true, at(9, 1));
    mine.insert(QStringLiteral("awaitingReceipt"), true);
    chat.send(mine);
    QVariantMap mine2 = message(QStringLiteral("k2"), QStringLiteral("Kivora"),
        QStringLiteral("See <a href=\"https://example.org/notes\">the notes</a>."), true, at(9, 1, 10));
    chat.send(mine2);
    chat.send(
        { { QStringLiteral("type"), QStringLiteral("receipt") }, { QStringLiteral("id"), QStringLiteral("k1") } });
    chat.send(system(QStringLiteral("system"), QStringLiteral("Alice is now away"), at(9, 2)));
    // Alice's emote breaks off the flow of messages, and the plain message after it starts a block
    // again.
    QVariantMap emote
        = message(QStringLiteral("a3"), QStringLiteral("Alice"), QStringLiteral("waves"), false, at(9, 3));
    emote.insert(QStringLiteral("emote"), true);
    chat.send(emote);
    chat.send(message(QStringLiteral("a4"), QStringLiteral("Alice"), QStringLiteral("Back in five."), false, at(9, 4)));
    QTRY_VERIFY(
        chat.js(QStringLiteral("document.getElementById('chat').textContent.indexOf('Back in five') >= 0")).toBool());
    QVERIFY(chat.grab().save(screenshotPath(QStringLiteral("webpage-new_classic.png"))));

    // A second harness, because whether a page shows a room is fixed when the session is opened.
    PageHarness room;
    QVERIFY(room.loadTheme());
    QVERIFY(room.openSession(true));
    room.send(system(QStringLiteral("subject"), QStringLiteral("The subject is: Kivora release planning"), at(10, 0)));
    // The user's own join adds no line but supplies the nick colour for the user's message further
    // down.
    room.send(join(QStringLiteral("Kivora"), QStringLiteral("#1d5fbf"), at(10, 0), true));
    room.send(join(QStringLiteral("Bob"), QStringLiteral("#b8452a"), at(10, 1)));
    room.send(join(QStringLiteral("Carol"), QStringLiteral("#2e8b57"), at(10, 2)));
    room.send(message(
        QStringLiteral("b1"), QStringLiteral("Bob"), QStringLiteral("Morning, everyone."), false, at(10, 3), true));
    room.send(message(QStringLiteral("b2"), QStringLiteral("Bob"), QStringLiteral("Shall we cut the release today?"),
        false, at(10, 3, 8), true));
    QVariantMap alert = message(QStringLiteral("c1"), QStringLiteral("Carol"),
        QStringLiteral("Kivora: can you check the notes?"), false, at(10, 4), true);
    alert.insert(QStringLiteral("alert"), true);
    room.send(alert);
    room.send(
        message(QStringLiteral("k1"), QStringLiteral("Kivora"), QStringLiteral("Yes, on it."), true, at(10, 5), true));
    room.send(system(QStringLiteral("system"), QStringLiteral("Room configuration changed"), at(10, 6)));
    // Starts from a join item for the sake of its fields and then turns it into a leave by
    // replacing the mtype and the text.
    QVariantMap part = join(QStringLiteral("Carol"), QStringLiteral("#2e8b57"), at(10, 7));
    part.insert(QStringLiteral("mtype"), QStringLiteral("part"));
    part.insert(QStringLiteral("message"), QStringLiteral("Carol has left the room"));
    room.send(part);
    QTRY_VERIFY(
        room.js(QStringLiteral("document.getElementById('chat').textContent.indexOf('has left') >= 0")).toBool());
    QVERIFY(room.grab().save(screenshotPath(QStringLiteral("webpage-new_classic-muc.png"))));
}

// The class is declared with Q_OBJECT in a .cpp file, so the generated moc code has to be included
// here, after the full class definition.
KIVORA_TEST(TestKivAdapter)
#include "tst_kivadapter.moc"
