// The plain chat view: what its document shows for the entries the windows hand it.
#include "testregistry.h"

#include "chatview.h"
#include "chatviewcommon.h"
#include "iconset.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "kivtextview.h"

#include <QtCore/QBuffer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

namespace {

// Icons of one solid colour each, so a test can tell which picture a line shows.
KivIcon solidIcon(const QString &name, const QColor &color)
{
    // The picture is encoded as PNG in memory because the icon is loaded from encoded data. The
    // buffer writes straight into the byte array, which holds the whole file once save() returns.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    KivIcon icon;
    icon.setName(name);
    icon.loadFromData(QStringLiteral("image/png"), png, false, false);
    return icon;
}

void registerTestIcons()
{
    // A fresh set each time: the factory keeps its own copy of what it is given.
    Iconset set;
    // Only these three names are registered. The received-message icon is left out on purpose: the
    // test for a blank picture depends on its absence, so adding it here would break that test.
    set.setIcon(
        QStringLiteral("kiv/notification_chat_send"), solidIcon(QStringLiteral("kiv/notification_chat_send"), Qt::red));
    set.setIcon(QStringLiteral("kiv/notification_chat_delivery_ok"),
        solidIcon(QStringLiteral("kiv/notification_chat_delivery_ok"), Qt::green));
    set.setIcon(
        QStringLiteral("kiv/action_templates_edit"), solidIcon(QStringLiteral("kiv/action_templates_edit"), Qt::blue));
    set.addToFactory();
}

// A string without a zone is read as local time, so the clock time a test writes is the one it
// expects in the line, whatever zone the machine is in.
QDateTime at(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

// The user id is derived from the nick, "Bob" giving "bob", so entries with the same nick count as
// one sender and may correct each other. Without flags an entry is an incoming one; the user's own
// messages need Local.
ChatViewEntry message(
    const QString &id, const QString &nick, const QString &text, const QDateTime &time, ChatViewEntry::Flags flags = {})
{
    ChatViewEntry entry = ChatViewEntry::fromPlainText(text, ChatViewEntry::Message);
    entry.messageId = id;
    entry.userId = nick.toLower();
    entry.nick = nick;
    entry.time = time;
    entry.flags = flags;
    return entry;
}

QTextDocument *documentOf(ChatView &view)
{
    return view.findChild<QTextEdit *>(QStringLiteral("chatTextView"))->document();
}

// Reduces the document to its visible text. Images stand in it as U+FFFC and are taken out, and
// empty lines are dropped, so neither an icon nor a blank line can be checked through this; use
// imagePosition() or the HTML for icons.
QStringList linesOf(ChatView &view)
{
    QString text = documentOf(view)->toPlainText();
    text.remove(QChar(0xFFFC));
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// Where the document shows the image of that name, or -1.
int imagePosition(QTextDocument *document, const QString &name)
{
    // The name sits in the character format and not in the text, so the search has to go through
    // the fragments of each block. The position returned is that of the image's own character,
    // which a cursor can be set to.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && format.toImageFormat().name() == name)
                return fragment.position();
        }
    }
    return -1;
}

// Asks the document as its layout does when drawing. A name that yields no picture gives a null
// image, which is not the same as a blank one.
QImage resourceImage(ChatView &view, const QString &name)
{
    const QVariant value = documentOf(view)->resource(QTextDocument::ImageResource, QUrl(name));
    return value.value<QPixmap>().toImage();
}

} // namespace

class TestTextChatView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { registerTestIcons(); }

    void init()
    {
        // The reset has to come first, as it would undo the option set after it. The icons are
        // registered only once, since they are not options.
        KivOptions::reset();
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.use-message-icons"), true);
    }

    void messageLineWithColoursAndDayChanges()
    {
        ChatView view(nullptr);
        // The first entry of a day brings a date line before it: m1 opens 9 March, m2 falls on the
        // same day and adds none, m3 opens 10 March. Three entries thus make five lines.
        view.displayEntry(message(QStringLiteral("m1"), QStringLiteral("Bob"), QStringLiteral("hello"),
            at(QStringLiteral("2024-03-09T09:05:07"))));
        view.displayEntry(message(QStringLiteral("m2"), QStringLiteral("me"), QStringLiteral("hi"),
            at(QStringLiteral("2024-03-09T09:06:00")), ChatViewEntry::Local));
        view.displayEntry(message(QStringLiteral("m3"), QStringLiteral("Bob"), QStringLiteral("morning"),
            at(QStringLiteral("2024-03-10T08:00:00"))));

        QCOMPARE(linesOf(view),
            QStringList({ QStringLiteral("*** 2024-03-09"), QStringLiteral("[09:05:07] <Bob> hello"),
                QStringLiteral("[09:06:00] <me> hi"), QStringLiteral("*** 2024-03-10"),
                QStringLiteral("[08:00:00] <Bob> morning") }));
        // The plain text carries no colours, so they are looked for in the HTML.
        const QString html = documentOf(view)->toHtml();
        QVERIFY(html.contains(QStringLiteral("#008000")));
        QVERIFY(html.contains(QStringLiteral("#0000ff")));
        QVERIFY(html.contains(QStringLiteral("#ff0000")));
    }

    void readerKeepsTheirPlace_data()
    {
        QTest::addColumn<int>("above");
        QTest::addColumn<bool>("follows");
        // The number is the distance in pixels from the end of the scroll range when new lines
        // arrive. Up to 32 the view still follows, and the rows at 32 and 33 hold both sides of
        // that limit.
        QTest::newRow("at the end") << 0 << true;
        QTest::newRow("32 pixels up") << 32 << true;
        QTest::newRow("33 pixels up") << 33 << false;
    }

    void readerKeepsTheirPlace()
    {
        QFETCH(int, above);
        QFETCH(bool, follows);
        ChatView view(nullptr);
        // Small enough for sixty lines to overflow it by far, so there is a range to scroll in.
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar *bar = view.findChild<QTextEdit *>(QStringLiteral("chatTextView"))->verticalScrollBar();
        const QDateTime start = at(QStringLiteral("2024-03-09T09:00:00"));
        for (int i = 0; i < 60; ++i)
            view.displayEntry(
                message(QString::number(i), QStringLiteral("Bob"), QStringLiteral("line"), start.addSecs(i)));
        // Waits until the layout has grown and the view has followed to the end. Moving the bar
        // earlier would measure from a maximum that is still changing.
        QTRY_VERIFY(bar->maximum() > 100 && bar->value() == bar->maximum());

        bar->setValue(bar->maximum() - above);
        const int place = bar->value();
        // A burst of lines in one turn of the event loop, as a history preload brings them.
        for (int i = 60; i < 70; ++i)
            view.displayEntry(
                message(QString::number(i), QStringLiteral("Bob"), QStringLiteral("line"), start.addSecs(i)));
        if (follows) {
            // Following may take a turn of the event loop, so this waits. It compares with the
            // maximum as it is then, which the ten new lines have raised.
            QTRY_COMPARE(bar->value(), bar->maximum());
        } else {
            // Gives any pending scrolling its chance first; otherwise an unwanted jump would come
            // after the check and go unnoticed.
            QCoreApplication::processEvents();
            QCOMPARE(bar->value(), place);
            // Proves that the new lines did arrive below the reader. Without it, an unchanged
            // position could also mean that nothing was added.
            QVERIFY(bar->maximum() - bar->value() > 100);
        }
    }

    void iconMissingFromTheIconsetIsBlank()
    {
        // The test iconset has no received-message icon.
        ChatView view(nullptr);
        const QImage received = resourceImage(view, QStringLiteral("icon:log_icon_receive"));
        // The view must supply a picture even for an absent icon. It is there, with a size, but
        // transparent at its centre.
        QVERIFY(!received.isNull());
        QCOMPARE(received.pixelColor(received.width() / 2, received.height() / 2).alpha(), 0);
    }

    // A huge body shows folded, with break points in its long word; its link opens the
    // whole text, and a copy gives the whole text without the break points.
    void hugeBodyShowsFoldedAndOpensWhole()
    {
        ChatView view(nullptr);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Taken as the derived class, because the copy below is made with its getPlainText().
        auto *text = view.findChild<KivTextView *>(QStringLiteral("chatTextView"));
        QVERIFY(text);
        const QString word = QString(200, QLatin1Char('w'));
        // The tail looks like markup and an entity, so a body that was parsed or escaped twice
        // anywhere on its way would no longer equal this string.
        const QString huge = QString(250000, QLatin1Char('x')) + QStringLiteral(" the end: <b>&amp;</b>");
        view.displayEntry(message(QStringLiteral("m1"), QStringLiteral("Bob"), QStringLiteral("a ") + word,
            at(QStringLiteral("2024-03-09T09:05:07"))));
        view.displayEntry(
            message(QStringLiteral("m2"), QStringLiteral("Bob"), huge, at(QStringLiteral("2024-03-09T09:05:08"))));

        const QStringList lines = linesOf(view);
        // The date line, the long word and the folded body. The long word is shown in full, only
        // with break points; folding is for the huge body alone.
        QCOMPARE(lines.size(), 3);
        // The word as one run is gone since U+200B characters stand in it. Taking them out must
        // give back the exact line, so nothing else was added or lost.
        QVERIFY(!lines.at(1).contains(word));
        QCOMPARE(QString(lines.at(1)).remove(QChar(0x200B)), QStringLiteral("[09:05:07] <Bob> a ") + word);
        QVERIFY(lines.at(2).size() < 5000);
        QVERIFY2(lines.at(2).endsWith(QStringLiteral("\u2026 Show all\u2026")), qPrintable(lines.at(2).right(40)));
        // No run of 17 means that a break point comes after 16 characters at the latest, in the
        // folded part as well.
        QVERIFY(!lines.at(2).contains(QString(17, QLatin1Char('x'))));

        // What a copy of everything gives.
        const QString copied = text->getPlainText();
        QVERIFY(!copied.contains(QChar(0x200B)));
        QVERIFY(copied.contains(QStringLiteral("<Bob> a ") + word));
        // The copy holds all 250000 characters and the tail, although the document shows fewer
        // than 5000 for that line. The label of the link is no part of the message and stays out.
        QVERIFY(copied.contains(QStringLiteral("[09:05:08] <Bob> ") + huge));
        QVERIFY(!copied.contains(QStringLiteral("Show all")));

        QTextCursor link;
        // A default cursor is null and becomes valid once the link is found, which ends the outer
        // loop; the break leaves only the inner one.
        for (QTextBlock block = text->document()->begin(); block.isValid() && link.isNull(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().anchorHref().startsWith(QLatin1String("kivora-fold:"))) {
                    link = QTextCursor(text->document());
                    // The middle of the link's text, so that the point clicked lies well inside it
                    // and not on its edge.
                    link.setPosition(it.fragment().position() + it.fragment().length() / 2);
                    break;
                }
            }
        }
        QVERIFY(!link.isNull());
        text->setTextCursor(link);
        // The point is in viewport coordinates and depends on the scroll position, so scrolling
        // has to be finished before cursorRect() is asked.
        text->ensureCursorVisible();
        const QPoint where = text->cursorRect(link).center();
        // Confirms that the point hits the link, so a failure further down concerns the opening
        // and not the aim.
        QVERIFY(text->anchorAt(where).startsWith(QLatin1String("kivora-fold:")));
        // A text edit gets its mouse events through the viewport, in whose coordinates the point
        // was taken.
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, where);
        QPlainTextEdit *whole = nullptr;
        // Looked up as a child of the view, though it is a window of its own: a child widget with
        // a window flag is both.
        QTRY_VERIFY((whole = view.findChild<QPlainTextEdit *>(QStringLiteral("wholeMessage"))) != nullptr);
        QVERIFY(whole->isWindow());
        QVERIFY(QTest::qWaitForWindowExposed(whole));
        QCOMPARE(whole->toPlainText(), huge);
        whole->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/chatview-whole-message.png"));
        view.grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/chatview-folded.png"));
    }

    void nickAndUrlDescriptionAreText()
    {
        ChatView view(nullptr);
        // Angle brackets in the nick are shown as typed. With the pair the line puts around every
        // nick, that reads "<<b>x</b>>".
        view.displayEntry(message(QStringLiteral("m1"), QStringLiteral("<b>x</b>"), QStringLiteral("hi"),
            at(QStringLiteral("2024-03-09T09:05:07"))));
        // The addresses come out sorted and not in the order given, so a.example is listed first.
        // An address with an empty description gets no "Desc" line, and markup in a description
        // stays text.
        view.displayEntry(ChatViewEntry::urls({ { QStringLiteral("https://b.example/"), QString() },
            { QStringLiteral("https://a.example/"), QStringLiteral("<img src=x>A") } }));
        QCOMPARE(linesOf(view).mid(1),
            QStringList({ QStringLiteral("[09:05:07] <<b>x</b>> hi"), QStringLiteral("URL: https://a.example/"),
                QStringLiteral("Desc: <img src=x>A"), QStringLiteral("URL: https://b.example/") }));
    }

    void correctionReplacesInPlace()
    {
        ChatView view(nullptr);
        view.displayEntry(message(QStringLiteral("m1"), QStringLiteral("Bob"), QStringLiteral("helo"),
            at(QStringLiteral("2024-03-09T23:59:00"))));
        view.displayEntry(message(QStringLiteral("m2"), QStringLiteral("Bob"), QStringLiteral("next"),
            at(QStringLiteral("2024-03-09T23:59:30"))));
        ChatViewEntry fix = message(QStringLiteral("m3"), QStringLiteral("Bob"), QStringLiteral("hello"),
            at(QStringLiteral("2024-03-10T00:00:10")));
        // The correction is sent at 00:00:10 on the next day, but names a message from 23:59:00.
        // Its own time decides neither a date line nor the time shown.
        fix.replaceId = QStringLiteral("m1");
        view.displayEntry(fix);

        // No date line for a correction, even past midnight; the line keeps its place and
        // the time of the message it corrects.
        QCOMPARE(linesOf(view),
            QStringList({ QStringLiteral("*** 2024-03-09"), QStringLiteral("[23:59:00] <Bob> hello"),
                QStringLiteral("[23:59:30] <Bob> next") }));
        QVERIFY(documentOf(view)->toHtml().contains(QStringLiteral("icon:log_icon_corrected")));

        // A further correction may name the first id or the last correction's.
        ChatViewEntry again = fix;
        // Still carries the replaceId copied from the first correction, so it names m1, a message
        // whose text was already replaced once.
        again.messageId = QStringLiteral("m4");
        again.setPlainText(QStringLiteral("hello again"));
        view.displayEntry(again);
        QCOMPARE(linesOf(view).size(), 3);
        QCOMPARE(linesOf(view).at(1), QStringLiteral("[23:59:00] <Bob> hello again"));
        ChatViewEntry other = fix;
        other.messageId = QStringLiteral("m5");
        // Names the first correction although m4 has replaced the line since, so the line is found
        // by an id that is no longer its latest.
        other.replaceId = QStringLiteral("m3");
        other.setPlainText(QStringLiteral("hello!"));
        view.displayEntry(other);
        QCOMPARE(linesOf(view).size(), 3);
        QCOMPARE(linesOf(view).at(1), QStringLiteral("[23:59:00] <Bob> hello!"));
        // Only the sender corrects its own lines.
        ChatViewEntry stranger = fix;
        stranger.messageId = QStringLiteral("m6");
        // The nick is still "Bob" and the id named is right; only the user id differs. The sender
        // is thus judged by the id and not by the name shown, and the entry becomes a fourth line.
        // It gets no date line, though it falls on the next day.
        stranger.userId = QStringLiteral("mallory@example.org/x");
        stranger.setPlainText(QStringLiteral("not yours"));
        view.displayEntry(stranger);
        QCOMPARE(linesOf(view).size(), 4);
        QCOMPARE(linesOf(view).at(1), QStringLiteral("[23:59:00] <Bob> hello!"));
    }

    void correctionsFindTheirLineAmongOthers_data()
    {
        QTest::addColumn<bool>("paragraphs");
        QTest::newRow("one block a line") << false;
        QTest::newRow("bodies of several blocks") << true;
    }

    // Lines corrected in turn, around and after each other, each stay in their place; a
    // long run of corrections, each naming the one before, keeps finding the line, as the
    // first id does, and adds nothing to the document's formats.
    void correctionsFindTheirLineAmongOthers()
    {
        QFETCH(bool, paragraphs);
        ChatView view(nullptr);
        // Builds an original when the replaced id is empty and a correction otherwise. With
        // paragraphs the same text becomes a body of two blocks, so the end of a line in the
        // document can no longer be taken for the end of one block.
        const auto entry = [paragraphs](const QString &id, const QString &nick, const QString &text,
                               const QString &replaces, const char *time) {
            ChatViewEntry e = message(id, nick, text, at(QStringLiteral("2024-03-09T") + QLatin1String(time)));
            if (paragraphs)
                e.setHtml(QStringLiteral("<p>%1</p><p>more</p>").arg(text));
            e.replaceId = replaces;
            return e;
        };
        // Three lines with Ann's in the middle. She is corrected first, then the line above hers,
        // then the one below, then hers again by the id of her first correction. Each edit may
        // shift the lines after it, so positions remembered from before would go wrong here.
        view.displayEntry(entry(QStringLiteral("a"), QStringLiteral("Bob"), QStringLiteral("one"), {}, "10:00:00"));
        view.displayEntry(entry(QStringLiteral("b"), QStringLiteral("Ann"), QStringLiteral("two"), {}, "10:00:01"));
        view.displayEntry(entry(QStringLiteral("c"), QStringLiteral("Bob"), QStringLiteral("three"), {}, "10:00:02"));
        view.displayEntry(entry(QStringLiteral("b1"), QStringLiteral("Ann"), QStringLiteral("TWO"), "b", "10:01:00"));
        view.displayEntry(entry(QStringLiteral("a1"), QStringLiteral("Bob"), QStringLiteral("ONE"), "a", "10:01:01"));
        view.displayEntry(entry(QStringLiteral("c1"), QStringLiteral("Bob"), QStringLiteral("THREE"), "c", "10:01:02"));
        view.displayEntry(entry(QStringLiteral("b2"), QStringLiteral("Ann"), QStringLiteral("Two!"), "b1", "10:01:03"));
        // A body of paragraphs starts below the time and the nick.
        const auto line = [paragraphs](const char *time, const char *nick, const QString &text) {
            // The head keeps its trailing space when the body starts on a line of its own, and
            // "more" follows as the third line, so each message counts three lines in that row and
            // one in the other.
            const QString head = QStringLiteral("[%1] <%2>").arg(QLatin1String(time), QLatin1String(nick));
            return paragraphs ? QStringList { head + QLatin1Char(' '), text, QStringLiteral("more") }
                              : QStringList { head + QLatin1Char(' ') + text };
        };
        // Times and nicks are fixed to those of the originals: whatever corrections come, only the
        // three texts may change.
        const auto expected = [&line](const QString &a, const QString &b, const QString &c) {
            return QStringList { QStringLiteral("*** 2024-03-09") } + line("10:00:00", "Bob", a)
                + line("10:00:01", "Ann", b) + line("10:00:02", "Bob", c);
        };
        QCOMPARE(linesOf(view), expected(QStringLiteral("ONE"), QStringLiteral("Two!"), QStringLiteral("THREE")));

        QTextDocument *document = documentOf(view);
        // The chain starts from a1, the correction already in place. Round 0 replaces a1, round 1
        // replaces a-fix0, and so on up to a-fix38 in round 39.
        QString previous = QStringLiteral("a1");
        qsizetype formats = 0;
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("a-fix%1").arg(i);
            view.displayEntry(
                entry(id, QStringLiteral("Bob"), QStringLiteral("one, take %1").arg(i), previous, "11:00:00"));
            previous = id;
            // The count is taken after the second round, when formats needed by a correction have
            // been made. The 38 rounds after that must add none; a format left behind by each
            // would make a long chat grow without end.
            if (i == 1)
                formats = document->allFormats().size();
        }
        QCOMPARE(document->allFormats().size(), formats);
        QCOMPARE(
            linesOf(view), expected(QStringLiteral("one, take 39"), QStringLiteral("Two!"), QStringLiteral("THREE")));
        // Names the very first id after 41 corrections of this line. That id keeps working however
        // long the run gets, unlike those of the early corrections in between.
        view.displayEntry(entry(QStringLiteral("a-last"), QStringLiteral("Bob"), QStringLiteral("one at last"),
            QStringLiteral("a"), "11:30:00"));
        QCOMPARE(
            linesOf(view), expected(QStringLiteral("one at last"), QStringLiteral("Two!"), QStringLiteral("THREE")));
        // A correction naming one of the earliest of a long run finds nothing and is a line
        // of its own.
        view.displayEntry(entry(QStringLiteral("a-old"), QStringLiteral("Bob"), QStringLiteral("too late"),
            QStringLiteral("a-fix0"), "11:31:00"));
        QCOMPARE(linesOf(view),
            expected(QStringLiteral("one at last"), QStringLiteral("Two!"), QStringLiteral("THREE"))
                + line("11:31:00", "Bob", QStringLiteral("too late")));

        // After the view was cleared nothing is found under the old ids.
        view.clear();
        // Uses the newest id known before the clearing, the one most likely to be found had
        // anything been kept. As an entry that names another it also gets no date line, so this is
        // the only line in the view.
        view.displayEntry(entry(
            QStringLiteral("x"), QStringLiteral("Bob"), QStringLiteral("anew"), QStringLiteral("a-last"), "12:00:00"));
        QCOMPARE(linesOf(view), line("12:00:00", "Bob", QStringLiteral("anew")));
    }

    void receiptSwapsOnlyThatIcon()
    {
        ChatView view(nullptr);
        // Pictures of their own colour, so the test can tell them apart.
        for (const auto &[name, color] :
            { std::pair { "icon:log_icon_send", Qt::red }, std::pair { "icon:log_icon_delivered", Qt::green } }) {
            QPixmap pixmap(8, 8);
            pixmap.fill(color);
            // Put in before the first entry, because the picture under a message's own name is
            // expected to equal the one registered here.
            documentOf(view)->addResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(name)), pixmap);
        }
        // An own message that awaits its receipt shows its icon under a name made from its id,
        // "icon:delivery" and then "a" or "b". That is what lets one icon change without the
        // other.
        const auto flags = ChatViewEntry::Flags(ChatViewEntry::Local) | ChatViewEntry::AwaitingReceipt;
        view.displayEntry(message(QStringLiteral("a"), QStringLiteral("me"), QStringLiteral("one"),
            at(QStringLiteral("2024-03-09T10:00:00")), flags));
        view.displayEntry(message(QStringLiteral("b"), QStringLiteral("me"), QStringLiteral("two"),
            at(QStringLiteral("2024-03-09T10:00:01")), flags));
        // Kept to show that a receipt alters no text.
        const QStringList before = linesOf(view);
        const QImage sent = resourceImage(view, QStringLiteral("icon:log_icon_send"));
        const QImage delivered = resourceImage(view, QStringLiteral("icon:log_icon_delivered"));
        QVERIFY(!sent.isNull());
        // If the two pictures were equal, the comparisons below would hold even if the receipt did
        // nothing.
        QVERIFY(sent != delivered);
        QCOMPARE(resourceImage(view, QStringLiteral("icon:deliverya")), sent);

        // Only the picture behind a's name is exchanged. The one for b, shown in the next line,
        // must still be the sent one.
        view.markDelivered(QStringLiteral("a"));
        QCOMPARE(resourceImage(view, QStringLiteral("icon:deliverya")), delivered);
        QCOMPARE(resourceImage(view, QStringLiteral("icon:deliveryb")), sent);
        QCOMPARE(linesOf(view), before);
    }

    // A receipt for an older message, with newer lines and a corrected line after it,
    // changes that message's icon alone: only its character is laid out again, the
    // repaint covers its line, and the other lines keep the icon they had.
    void receiptRepaintsOnlyTheLineOfItsMessage()
    {
        ChatView view(nullptr);
        for (const auto &[name, color] :
            { std::pair { "icon:log_icon_send", Qt::red }, std::pair { "icon:log_icon_delivered", Qt::green } }) {
            QPixmap pixmap(12, 12);
            pixmap.fill(color);
            documentOf(view)->addResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(name)), pixmap);
        }
        view.resize(480, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The flags of a sent message that still awaits its receipt. Bob's lines go without them
        // and so have no icon of this kind.
        const auto ours = ChatViewEntry::Flags(ChatViewEntry::Local) | ChatViewEntry::AwaitingReceipt;
        const QDateTime start = at(QStringLiteral("2024-03-09T10:00:00"));
        view.displayEntry(message(QStringLiteral("a"), QStringLiteral("me"), QStringLiteral("first"), start, ours));
        view.displayEntry(message(QStringLiteral("c"), QStringLiteral("me"), QStringLiteral("tpyo"), start, ours));
        // These lines push the last message away from the first two, so an update that reached too
        // far would have lines to hit.
        for (int i = 0; i < 6; ++i)
            view.displayEntry(message(QStringLiteral("n%1").arg(i), QStringLiteral("Bob"),
                QStringLiteral("newer line %1").arg(i), start.addSecs(i + 1)));
        ChatViewEntry fix = message(QStringLiteral("c2"), QStringLiteral("me"), QStringLiteral("typo"), start, ours);
        // The correction has its own id, c2, and awaits a receipt of its own. It is displayed
        // after Bob's lines but takes the place of c above them.
        fix.replaceId = QStringLiteral("c");
        view.displayEntry(fix);
        view.displayEntry(
            message(QStringLiteral("b"), QStringLiteral("me"), QStringLiteral("last"), start.addSecs(9), ours));

        auto *text = view.findChild<QTextEdit *>(QStringLiteral("chatTextView"));
        QTextDocument *document = text->document();
        // The middle of the icon at that place, in the viewport.
        const auto iconPoint = [&](int position) {
            // The cursor before the image's character gives its left edge and the cursor after it
            // the right one. Their mean is the middle, in the coordinates of the viewport and so
            // only valid until it scrolls.
            QTextCursor cursor(document);
            cursor.setPosition(position);
            const QRect before = text->cursorRect(cursor);
            cursor.setPosition(position + 1);
            const QRect after = text->cursorRect(cursor);
            return QPoint((before.left() + after.left()) / 2, after.center().y());
        };
        const auto colourAt = [&](int position) {
            // Lets pending layout and scrolling finish, so the picture grabbed and the point
            // computed after it belong to the same state.
            QCoreApplication::processEvents();
            return text->viewport()->grab().toImage().pixelColor(iconPoint(position));
        };
        const int first = imagePosition(document, QStringLiteral("icon:deliverya"));
        const int corrected = imagePosition(document, QStringLiteral("icon:deliveryc2"));
        const int last = imagePosition(document, QStringLiteral("icon:deliveryb"));
        // The document order is a, c2, b: the correction stayed in its line above Bob's. All three
        // must exist, since the checks below set a cursor at their positions.
        QVERIFY(first >= 0 && corrected > first && last > corrected);
        // The icon of the replaced text went with it. A receipt for c therefore has nothing to
        // change.
        QCOMPARE(imagePosition(document, QStringLiteral("icon:deliveryc")), -1);
        QCOMPARE(colourAt(first), QColor(Qt::red));
        QCOMPARE(colourAt(last), QColor(Qt::red));

        QList<QRegion> painted;
        // Overrides only a virtual function and has no signals or slots, so it needs no Q_OBJECT
        // and can be a local type.
        struct PaintWatch : QObject {
            QList<QRegion> *regions;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    regions->append(static_cast<QPaintEvent *>(event)->region());
                // The event is only noted and goes on to the viewport, which still has to paint.
                return false;
            }
        } watch;
        watch.regions = &painted;
        // Installed after the first colour checks, since each grab() paints the whole viewport and
        // would fill the list.
        text->viewport()->installEventFilter(&watch);
        // What the layout lays out again, in the document's coordinates.
        QAbstractTextDocumentLayout *layout = document->documentLayout();
        // The layout emits this signal with the rectangle to be drawn anew, so the spy tells how
        // far a change reached before any painting.
        QSignalSpy laidOut(layout, &QAbstractTextDocumentLayout::update);
        const auto lineOf = [&](int position) {
            return layout->blockBoundingRect(document->findBlock(position));
        };
        // Holds when there was at least one update, each one touches the given line and none
        // touches either of the other two lines with an icon. An empty list fails, so a receipt
        // without effect does not pass.
        const auto onlyLineOf = [&](int position) {
            if (laidOut.isEmpty())
                return false;
            for (const QList<QVariant> &update : std::as_const(laidOut)) {
                const QRectF rect = update.at(0).toRectF();
                if (!rect.intersects(lineOf(position)))
                    return false;
                for (int other : { first, corrected, last }) {
                    if (other != position && rect.intersects(lineOf(other)))
                        return false;
                }
            }
            return true;
        };

        // The receipt for the corrected line's first id finds no icon of its own.
        view.markDelivered(QStringLiteral("c"));
        QCOMPARE(laidOut.size(), 0);

        view.markDelivered(QStringLiteral("a"));
        QVERIFY(onlyLineOf(first));
        // Has to come before colourAt(): that one grabs the viewport, which paints it as a whole
        // and would hide that no repaint was asked for.
        QTRY_VERIFY(!painted.isEmpty() && painted.last().contains(iconPoint(first)));
        QCOMPARE(colourAt(first), QColor(Qt::green));
        QCOMPARE(colourAt(corrected), QColor(Qt::red));
        QCOMPARE(colourAt(last), QColor(Qt::red));

        // Drops the updates of the first receipt; they touch a's line and would fail the check for
        // the corrected one.
        laidOut.clear();
        // The correction's own id works where the first id did not, and it turns only that icon
        // green. The last message stays red to the end.
        view.markDelivered(QStringLiteral("c2"));
        QVERIFY(onlyLineOf(corrected));
        QCOMPARE(colourAt(corrected), QColor(Qt::green));
        QCOMPARE(colourAt(last), QColor(Qt::red));
        text->viewport()->removeEventFilter(&watch);
        // QPixmap::save() creates no directories, so the path is made first.
        QDir().mkpath(qEnvironmentVariable("KIVORA_BUILD_DIR"));
        view.grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/chat-receipts.png");
    }

    void reactionsAndRetractionsPrintNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("reactions") << 0;
        QTest::newRow("retraction") << 1;
    }

    void reactionsAndRetractionsPrintNothing()
    {
        QFETCH(int, kind);
        ChatView view(nullptr);
        ChatViewEntry entry = kind == 0
            ? ChatViewEntry::reactions(QStringLiteral("Bob"), XMPP::Reactions(), { QStringLiteral("<b>") })
            : ChatViewEntry::retraction(QStringLiteral("m1"));
        // A time is set and would call for a date line if anything were printed. The empty result
        // shows that not even that one appears.
        entry.time = at(QStringLiteral("2024-03-09T10:00:00"));
        view.displayEntry(entry);
        QCOMPARE(linesOf(view), QStringList());
    }

    void systemLinesHonourTheirFlags_data()
    {
        QTest::addColumn<ChatViewEntry>("entry");
        QTest::addColumn<bool>("withPriority");
        QTest::addColumn<QString>("line");
        // Status 1 with the text "away" and priority 5. The expected lines have %1 where
        // formattedText() goes, so the test fixes the layout of the line without the wording of
        // the status.
        ChatViewEntry status = ChatViewEntry::statusChange(QStringLiteral("Bob"), 1, QStringLiteral("away"), 5);
        QTest::newRow("status with priority") << status << true << QStringLiteral("[10:00:00] *** %1: away [5]");
        QTest::newRow("status without option") << status << false << QStringLiteral("[10:00:00] *** %1: away");
        // The priority is shown only when both sides agree: the option is on and the priority is
        // not 0. The last row covers the other half, where the option is on and "[0]" is still
        // left out.
        ChatViewEntry quiet = status;
        // Hides the line even with the option on. The expected line is empty, which the test reads
        // as an empty document, without a date line.
        quiet.flags |= ChatViewEntry::NoStatus;
        QTest::newRow("status hidden") << quiet << true << QString();
        ChatViewEntry zero = ChatViewEntry::statusChange(QStringLiteral("Bob"), 1, QStringLiteral("away"), 0);
        QTest::newRow("priority 0") << zero << true << QStringLiteral("[10:00:00] *** %1: away");
    }

    void systemLinesHonourTheirFlags()
    {
        QFETCH(ChatViewEntry, entry);
        QFETCH(bool, withPriority);
        QFETCH(QString, line);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.status-with-priority"), withPriority);
        entry.time = at(QStringLiteral("2024-03-09T10:00:00"));
        ChatView view(nullptr);
        view.displayEntry(entry);
        // A line shown is the day's first, after the day's date.
        QCOMPARE(linesOf(view),
            line.isEmpty() ? QStringList()
                           : QStringList({ QStringLiteral("*** 2024-03-09"), line.arg(entry.formattedText()) }));
    }

    // A contact's status before the day's first message: the day's date comes first, once.
    void statusLinesFollowTheirDay()
    {
        ChatView view(nullptr);
        // An empty status text leaves out the colon and what follows it, so the line ends with the
        // formatted text.
        ChatViewEntry online = ChatViewEntry::statusChange(QStringLiteral("Echo"), 0, QString(), 0);
        online.time = at(QStringLiteral("2024-03-09T09:00:00"));
        view.displayEntry(online);
        view.displayEntry(message(QStringLiteral("m1"), QStringLiteral("Echo"), QStringLiteral("hello"),
            at(QStringLiteral("2024-03-09T09:05:07"))));
        // A status on the next day brings that day's date just as a message would. The message
        // after the first status brought none, as its day had already been opened.
        ChatViewEntry away = ChatViewEntry::statusChange(QStringLiteral("Echo"), 1, QString(), 0);
        away.time = at(QStringLiteral("2024-03-10T07:00:00"));
        view.displayEntry(away);
        QCOMPARE(linesOf(view),
            QStringList({ QStringLiteral("*** 2024-03-09"), QStringLiteral("[09:00:00] *** ") + online.formattedText(),
                QStringLiteral("[09:05:07] <Echo> hello"), QStringLiteral("*** 2024-03-10"),
                QStringLiteral("[07:00:00] *** ") + away.formattedText() }));
    }

    void nickColoursFromTheList()
    {
        KivOptions *options = KivOptions::instance();
        // Without hashing, names get their colours in the order they are first seen, so the
        // sequence of the calls below is part of the test.
        options->setOption(QStringLiteral("options.ui.muc.use-hash-nick-coloring"), false);
        ChatViewCommon common;
        QCOMPARE(common.getMucNickColor(QStringLiteral("alice"), false), QStringLiteral("Green"));
        QCOMPARE(common.getMucNickColor(QStringLiteral("_bob_"), false), QStringLiteral("Orange"));
        QCOMPARE(common.getMucNickColor(QStringLiteral("carol"), false), QStringLiteral("Purple"));
        QCOMPARE(common.getMucNickColor(QStringLiteral("dave"), false), QStringLiteral("Red"));
        // The fifth name starts the round of four colours again and gets alice's green.
        QCOMPARE(common.getMucNickColor(QStringLiteral("erin"), false), QStringLiteral("Green"));
        // Finds the entry made for "_bob_", as the underscores around a name do not count. Were
        // they different names, this one would be the sixth and not tied to the second.
        QCOMPARE(common.getMucNickColor(QStringLiteral("bob"), false), QStringLiteral("Orange"));
        // The flag marks the user's own nick, which has a colour of its own outside the round.
        QCOMPARE(common.getMucNickColor(QStringLiteral("me"), true), QStringLiteral("Blue"));
        options->setOption(QStringLiteral("options.ui.muc.use-hash-nick-coloring"), true);
        // Hashed colours come from the name alone: underscores are ignored here too, and the flag
        // for the own nick makes no difference.
        QCOMPARE(common.getMucNickColor(QStringLiteral("_bob__"), false),
            common.getMucNickColor(QStringLiteral("bob"), true));
    }

    void reactionBookkeeping()
    {
        ChatViewCommon common;
        const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D");
        // The same reaction with a modifier appended. It counts as a separate row but names the
        // plain one as its base.
        const QString thumbsDark = thumbs + QString::fromUtf8("\xF0\x9F\x8F\xBF");
        common.updateReactions(QStringLiteral("l"), QStringLiteral("m"), { thumbs });
        // The result covers the whole message and not just this sender: the row from "l" comes
        // first with an empty base, then the new one.
        const auto rows = common.updateReactions(QStringLiteral("r"), QStringLiteral("m"), { thumbsDark });
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).text, thumbs);
        QCOMPARE(rows.at(0).base, QString());
        QCOMPARE(rows.at(1).base, thumbs);
        // Returns the set the sender would hold after the toggle. "l" already has this reaction,
        // so taking it away leaves nothing.
        QCOMPARE(common.toggleOwnReaction(QStringLiteral("l"), QStringLiteral("m"), thumbs), QSet<QString>());
        // An empty set withdraws all reactions of that sender. When "r" withdraws as well, no row
        // remains, which also shows that the row of "l" is gone.
        common.updateReactions(QStringLiteral("l"), QStringLiteral("m"), {});
        QVERIFY(common.updateReactions(QStringLiteral("r"), QStringLiteral("m"), {}).isEmpty());
        // The same call as above now gives the reaction back, because "l" no longer holds it.
        QCOMPARE(common.toggleOwnReaction(QStringLiteral("l"), QStringLiteral("m"), thumbs), QSet<QString>({ thumbs }));
    }
};

KIVORA_TEST(TestTextChatView)
#include "tst_textchatview.moc"
