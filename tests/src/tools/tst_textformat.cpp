/*
 * Checks the conversion between plain and rich text, the linking of addresses, the replacing of
 * emoticons and emoji, and also quoting and size formatting, largely as tables of input and exact
 * output. Plain text is escaped into rich text first; links and icons are then added to that, so
 * those steps have to leave tags alone and see entities as the characters they stand for. The
 * markup written depends on the view, web engine or plain text. Some tests change settings shared
 * by the whole process: the emoticon sets, the link colour and the build flavour.
 */
#include "testregistry.h"

#include "iconset.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "programinfo.h"
#include "richtextparser.h"
#include "textformat.h"
#include "textformat_p.h"
#include "textutil.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

using TextFormatPrivate::View;

namespace {

// Makes a set from pairs of icon name and emoticon text. The text is escaped because the icon
// takes a regular expression: an unescaped ":)" would not even be a valid pattern.
Iconset emoticonSet(const QList<QPair<QString, QString>> &icons)
{
    Iconset set;
    for (const auto &[name, text] : icons) {
        KivIcon icon;
        icon.setName(name);
        icon.setRegExp(QRegularExpression(QRegularExpression::escape(text)));
        set.setIcon(name, icon);
    }
    return set;
}

// The icon markup expected for the web view. The text is inserted as given, so a row has to pass
// it the way it stands in the attribute, such as "&lt;3" for "<3". Both arguments are filled in by
// one arg() call, so a percent sign in either is not taken for a place marker.
QString iconElement(const QString &name, const QString &text)
{
    return QStringLiteral("<icon name=\"%1\" text=\"%2\" min-height=\"1.25em\" max-height=\"1.7em\" "
                          "valign=\"bottom\" type=\"smiley\">")
        .arg(name, text);
}

} // namespace

class TextFormatTest : public QObject {
    Q_OBJECT

private slots:
    void plainToRich_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("rich");
        // HTML shows a run of blanks as one, so every second blank becomes a no-break space. The
        // plain ones between them still allow a line break.
        QTest::newRow("two blanks") << QStringLiteral("a  b") << QStringLiteral("a &nbsp;b");
        QTest::newRow("three blanks") << QStringLiteral("a   b") << QStringLiteral("a &nbsp; b");
        QTest::newRow("leading blank") << QStringLiteral(" a") << QStringLiteral(" a");
        QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringLiteral("a<br>b");
        // A carriage return disappears only as part of a CR LF pair; alone it is kept and makes no
        // line break.
        QTest::newRow("lone cr") << QStringLiteral("a\rb") << QStringLiteral("a\rb");
        QTest::newRow("tab") << QStringLiteral("\tx") << QStringLiteral("&nbsp; &nbsp; &nbsp; x");
        QTest::newRow("specials") << QStringLiteral("<a href='x'>&\"")
                                  << QStringLiteral("&lt;a href=&apos;x&apos;&gt;&amp;&quot;");
    }

    void plainToRich()
    {
        QFETCH(QString, plain);
        QFETCH(QString, rich);
        QCOMPARE(TextFormat::plainToRich(plain), rich);
    }

    void richToPlain_data()
    {
        QTest::addColumn<QString>("rich");
        QTest::addColumn<QString>("plain");
        // The entity is dropped and the plain blank beside it stays. So this is no exact inverse
        // of plainToRich(): two blanks become "a &nbsp;b" there and come back as one.
        QTest::newRow("nbsp entity gives nothing") << QStringLiteral("a &nbsp;b") << QStringLiteral("a b");
        QTest::newRow("raw no-break space") << QStringLiteral("a\u00a0b") << QStringLiteral("a b");
        // Everything from a "<" that is never closed is dropped.
        QTest::newRow("unclosed tag ends") << QStringLiteral("ab<i") << QStringLiteral("ab");
        QTest::newRow("tags") << QStringLiteral("<p>one<br />two</p><div x=1>three")
                              << QStringLiteral("one\ntwo\n\nthree");
        // Blanks and tabs in a row shrink to one blank, while a line break in the source gives
        // nothing at all, so "b" and "c" join. Line breaks in the result come from tags.
        QTest::newRow("collapse") << QStringLiteral("a \t b\nc") << QStringLiteral("a bc");
        // "&copy;" is not among the known names and vanishes, while the five basic entities are
        // resolved.
        QTest::newRow("entities") << QStringLiteral("&lt;&amp;&gt;&quot;&apos;&copy;") << QStringLiteral("<&>\"'");
        // Mended: numeric entities are kept and a bare "&" does not swallow the rest.
        QTest::newRow("numeric entities")
            << QStringLiteral("it&#39;s &#8364;5 &#x20AC;") << QStringLiteral("it's €5 €");
        QTest::newRow("bare ampersand") << QStringLiteral("fish & chips") << QStringLiteral("fish & chips");
        // The first ampersand must not be paired with the semicolon of the later "&amp;", or " b "
        // would be lost as part of an unknown entity.
        QTest::newRow("ampersand before later entity")
            << QStringLiteral("a & b &amp; c") << QStringLiteral("a & b & c");
    }

    void richToPlain()
    {
        QFETCH(QString, rich);
        QFETCH(QString, plain);
        QCOMPARE(TextFormat::richToPlain(rich), plain);
    }

    void resolveEntities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("amp") << QStringLiteral("a&amp;b") << QStringLiteral("a&b");
        // Here the entity becomes a real no-break space, unlike in richToPlain(), which drops it.
        QTest::newRow("nbsp") << QStringLiteral("a&nbsp;b") << QStringLiteral("a\u00a0b");
        QTest::newRow("unknown name dropped") << QStringLiteral("a&bogus;b") << QStringLiteral("ab");
        QTest::newRow("numeric") << QStringLiteral("&#39;&#8364;") << QStringLiteral("'€");
        QTest::newRow("bare ampersand at end") << QStringLiteral("a&b") << QStringLiteral("a&b");
        // There is a semicolon further on, but a name cannot start with a blank, so the text stays
        // as it is.
        QTest::newRow("ampersand and blank") << QStringLiteral("a & b;") << QStringLiteral("a & b;");
    }

    void resolveEntities()
    {
        QFETCH(QString, text);
        QFETCH(QString, resolved);
        QCOMPARE(TextUtil::resolveEntities(text), resolved);
    }

    void unescapeHtmlReplacesAmpLast()
    {
        // Replacing "&amp;" first would turn "&amp;lt;" into "&lt;" and then into "<", unescaping
        // the text twice.
        QCOMPARE(TextFormat::unescapeHtml(QStringLiteral("&amp;lt;")), QStringLiteral("&lt;"));
        QCOMPARE(TextFormat::unescapeHtml(TextFormat::escapeHtml(QStringLiteral("<a & \"b\" '>"))),
            QStringLiteral("<a & \"b\" '>"));
    }

    void linkify_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("rich");
        QTest::newRow("trailing full stop") << QStringLiteral("see http://a.org/x.")
                                            << QStringLiteral("see <a href=\"http://a.org/x\">http://a.org/x</a>.");
        QTest::newRow("comma") << QStringLiteral("http://a.org, b")
                               << QStringLiteral("<a href=\"http://a.org\">http://a.org</a>, b");
        // The closing parenthesis has no partner inside the address, so it stays outside the link.
        QTest::newRow("in parentheses") << QStringLiteral("(http://a.org/x)")
                                        << QStringLiteral("(<a href=\"http://a.org/x\">http://a.org/x</a>)");
        QTest::newRow("balanced parentheses") << QStringLiteral(
            "http://w.org/A_(b)") << QStringLiteral("<a href=\"http://w.org/A_(b)\">http://w.org/A_(b)</a>");
        // The first closing parenthesis belongs to the one opened inside the address and is kept;
        // the second has no partner there and ends the link.
        QTest::newRow("balanced in parentheses") << QStringLiteral(
            "(http://w.org/A_(b))") << QStringLiteral("(<a href=\"http://w.org/A_(b)\">http://w.org/A_(b)</a>)");
        // The scheme is added to the target only; the visible text stays as typed, with its
        // capitals.
        QTest::newRow("www") << QStringLiteral("go www.Example.org now")
                             << QStringLiteral("go <a href=\"https://www.Example.org\">www.Example.org</a> now");
        QTest::newRow("ftp.") << QStringLiteral("ftp.a.org")
                              << QStringLiteral("<a href=\"ftp://ftp.a.org\">ftp.a.org</a>");
        QTest::newRow("upper-case scheme")
            << QStringLiteral("HTTPS://A.ORG") << QStringLiteral("<a href=\"HTTPS://A.ORG\">HTTPS://A.ORG</a>");
        QTest::newRow("after a letter") << QStringLiteral("xhttp://a.org") << QStringLiteral("xhttp://a.org");
        QTest::newRow("before line break")
            << QStringLiteral("http://a.org\nb") << QStringLiteral("<a href=\"http://a.org\">http://a.org</a><br>b");
        // By the time linkify() sees it, the closing bracket is "&gt;", so an entity has to be
        // able to end an address.
        QTest::newRow("angle brackets") << QStringLiteral("<http://a.org>")
                                        << QStringLiteral("&lt;<a href=\"http://a.org\">http://a.org</a>&gt;");
        QTest::newRow("apostrophe ends") << QStringLiteral("'http://a.org'")
                                         << QStringLiteral("&apos;<a href=\"http://a.org\">http://a.org</a>&apos;");
        // "&amp;" on the other hand is part of the address and has to stay escaped, in the
        // attribute and in the visible text alike.
        QTest::newRow("ampersand in address")
            << QStringLiteral("http://a.org/?x=1&y=2")
            << QStringLiteral("<a href=\"http://a.org/?x=1&amp;y=2\">http://a.org/?x=1&amp;y=2</a>");
        QTest::newRow("backquote ends") << QStringLiteral("http://a.org/`x")
                                        << QStringLiteral("<a href=\"http://a.org/\">http://a.org/</a>`x");
        // The part with the at sign already belongs to a link and must not be linked again inside
        // it.
        QTest::newRow("at sign inside scheme link")
            << QStringLiteral("xmpp:me@a.org") << QStringLiteral("<a href=\"xmpp:me@a.org\">xmpp:me@a.org</a>");
        QTest::newRow("encrypted file link")
            << QStringLiteral("aesgcm://up.example.org/f/a.png#00ff")
            << QStringLiteral(
                   "<a href=\"aesgcm://up.example.org/f/a.png#00ff\">aesgcm://up.example.org/f/a.png#00ff</a>");
        QTest::newRow("at-style") << QStringLiteral("mail me@a.org")
                                  << QStringLiteral("mail <a href=\"x-kiv-atstyle:me@a.org\">me@a.org</a>");
        // Mended: the full stop that ends a sentence stays outside the address.
        QTest::newRow("at-style full stop") << QStringLiteral(
            "write to me@a.org.") << QStringLiteral("write to <a href=\"x-kiv-atstyle:me@a.org\">me@a.org</a>.");
        // From here on nothing is linked: an at-style address needs a proper name before the at
        // sign, and a dot in the host that is neither the last character nor doubled.
        QTest::newRow("at-style at start") << QStringLiteral("@a.org") << QStringLiteral("@a.org");
        QTest::newRow("at-style after symbol") << QStringLiteral("!@a.org") << QStringLiteral("!@a.org");
        QTest::newRow("at-style no dot") << QStringLiteral("me@host") << QStringLiteral("me@host");
        QTest::newRow("at-style only final dot") << QStringLiteral("me@host.") << QStringLiteral("me@host.");
        QTest::newRow("at-style double dot") << QStringLiteral("me@a..org") << QStringLiteral("me@a..org");
    }

    void linkify()
    {
        QFETCH(QString, plain);
        QFETCH(QString, rich);
        // linkify() expects rich text, so the plain input is escaped first; the expected text
        // therefore shows the work of both steps.
        QCOMPARE(TextFormatPrivate::linkify(TextFormat::plainToRich(plain), View::WebEngine), rich);
    }

    // One library serves both programs: the flavour set at start picks the form.
    void publicCallsWriteTheFormOfTheProgramsView()
    {
        const QString rich = TextFormat::plainToRich(QStringLiteral("see https://example.org :)"));
        // The flavour is shared by the whole process. Both results are fetched before anything is
        // compared, so it is left at false even when a check fails.
        ProgramInfo::setWebEngineBuild(true);
        const QString web = TextFormat::linkify(rich);
        ProgramInfo::setWebEngineBuild(false);
        const QString plain = TextFormat::linkify(rich);
        QCOMPARE(web, TextFormatPrivate::linkify(rich, View::WebEngine));
        QCOMPARE(plain, TextFormatPrivate::linkify(rich, View::PlainText));
        // Without this the two comparisons above would also pass if the view made no difference.
        QVERIFY(web != plain);
    }

    void plainBuildLinksCarryTheLinkColour()
    {
        // The options object is shared, so the colour stays set after this test. 128 is 80 in
        // hexadecimal, hence #000080; the at-style link carries no colour.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.look.colors.messages.link"), QColor(0, 0, 128));
        QCOMPARE(TextFormatPrivate::linkify(QStringLiteral("http://a.org me@b.org"), View::PlainText),
            QStringLiteral("<a href=\"http://a.org\" style=\"color:#000080\">http://a.org</a> "
                           "<a href=\"x-kiv-atstyle:me@b.org\">me@b.org</a>"));
    }

    void emojiRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("web");
        // wrapEmojis() takes plain text and does the escaping itself, so "<" comes out as an
        // entity.
        QTest::newRow("none") << QStringLiteral("a<b") << QStringLiteral("a&lt;b");
        // Neighbouring emoji share one span. The third code point is a skin tone, which must not
        // be parted from the thumb before it.
        QTest::newRow("run") << QStringLiteral("x\U0001F600\U0001F44D\U0001F3FBy")
                             << QStringLiteral("x<span class=\"emojis\">\U0001F600\U0001F44D\U0001F3FB</span>y");
        QTest::newRow("two runs") << QStringLiteral("\U0001F600 \U0001F600")
                                  << QStringLiteral("<span class=\"emojis\">\U0001F600</span> "
                                                    "<span class=\"emojis\">\U0001F600</span>");
        // Two regional letters form a flag, and U+200D joins two emoji into one picture. Nothing
        // separates them, so all five code points stay in one span.
        QTest::newRow("flag and joined") << QStringLiteral("\U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F4BB")
                                         << QStringLiteral("<span class=\"emojis\">\U0001F1E9\U0001F1EA\U0001F468"
                                                           "\u200D\U0001F4BB</span>");
    }

    void emojiRuns()
    {
        QFETCH(QString, text);
        QFETCH(QString, web);
        // The braces matter: with parentheses this would declare a function. The parser starts
        // without input, so its output is only what wrapEmojis() writes.
        RichTextParser parser { QString() };
        TextFormatPrivate::wrapEmojis(parser, text, View::WebEngine);
        QCOMPARE(parser.output(), web);
    }

    void plainBuildWritesEmojiAsIconElements()
    {
        RichTextParser parser { QString() };
        TextFormatPrivate::wrapEmojis(parser, QStringLiteral("a\U0001F600"), View::PlainText);
        // Unlike an emoticon from a set, this element has no name and carries a font size, as the
        // emoji is drawn as text.
        QCOMPARE(parser.output(),
            QStringLiteral("a<icon text=\"\U0001F600\" min-height=\"1.25em\" max-height=\"1.7em\" font-size=\"1.3em\" "
                           "valign=\"bottom\" type=\"smiley\">"));
    }

    void emoticonsToIcons_data()
    {
        QTest::addColumn<QString>("rich");
        QTest::addColumn<QString>("expected");
        const QString smile = iconElement(QStringLiteral("smile"), QStringLiteral(":)"));
        QTest::newRow("between blanks") << QStringLiteral("a :) b")
                                        << QStringLiteral("a ") + smile + QStringLiteral(" b");
        QTest::newRow("between letters") << QStringLiteral("a:)b") << QStringLiteral("a:)b");
        // Only text between tags is searched, so the attribute keeps its ":)". A tag next to an
        // emoticon counts as a boundary, as a blank does.
        QTest::newRow("tags untouched") << QStringLiteral("<a title=\":)\">:)</a>")
                                        << QStringLiteral("<a title=\":)\">") + smile + QStringLiteral("</a>");
        // Text is decoded for matching and escaped again on output. Only what needs escaping
        // becomes an entity, so the apostrophe and the no-break space come back as plain
        // characters.
        QTest::newRow("entities re-escaped") << QStringLiteral("&apos;&nbsp;&lt;") << QStringLiteral("'\u00a0&lt;");
        // "-)" from the first set matches at position 1, ":-)" from the second set at position 0.
        // The position decides before the order of the sets does.
        QTest::newRow("earliest match wins") << QStringLiteral(
            ":-) ") << iconElement(QStringLiteral("nose"), QStringLiteral(":-)")) + QStringLiteral(" ");
        QTest::newRow("first iconset wins on a tie")
            << QStringLiteral(";) ") << iconElement(QStringLiteral("wink"), QStringLiteral(";)")) + QStringLiteral(" ");
        // Mended: "<" and "%" come back exactly from the element (see the widgets' round trip).
        QTest::newRow("heart") << QStringLiteral("&lt;3")
                               << iconElement(QStringLiteral("heart"), QStringLiteral("&lt;3"));
        // The percent sign is written as "%25" in the attribute, so that reading it back gives a
        // single one.
        QTest::newRow("percent") << QStringLiteral("100%")
                                 << iconElement(QStringLiteral("full"), QStringLiteral("100%25"));
        QTest::newRow("emoji run beside")
            << QStringLiteral(":) \U0001F600") << smile + QStringLiteral(" <span class=\"emojis\">\U0001F600</span>");
        // A picture for the thumb alone would leave the skin tone as a colour swatch.
        const QString thumb = iconElement(QStringLiteral("thumb"), QStringLiteral("\U0001F44D"));
        QTest::newRow("emoji alone") << QStringLiteral("ok \U0001F44D") << QStringLiteral("ok ") + thumb;
        QTest::newRow("emoji with skin tone") << QStringLiteral(
            "ok \U0001F44D\U0001F3FD") << QStringLiteral("ok <span class=\"emojis\">\U0001F44D\U0001F3FD</span>");
        // The joiner after the thumb makes it part of a larger emoji, so the icon for the thumb
        // alone is not used.
        QTest::newRow("emoji joined to another") << QStringLiteral(
            "\U0001F44D\u200D\U0001F600") << QStringLiteral("<span class=\"emojis\">\U0001F44D\u200D\U0001F600</span>");
        // The first thumb is followed by a new emoji, not by a modifier, and becomes an icon; the
        // second keeps its skin tone and goes into a span.
        QTest::newRow("emoji then one with skin tone")
            << QStringLiteral("\U0001F44D\U0001F44D\U0001F3FD")
            << thumb + QStringLiteral("<span class=\"emojis\">\U0001F44D\U0001F3FD</span>");
    }

    void emoticonsToIcons()
    {
        QFETCH(QString, rich);
        QFETCH(QString, expected);
        // A reference to the shared list, so the assignment below changes what emoticonsToIcons()
        // finds; the old sets are kept in a copy.
        QList<Iconset> &emoticons = KivIconset::instance()->emoticons;
        const QList<Iconset> saved = emoticons;
        emoticons = {
            emoticonSet({ { QStringLiteral("smile"), QStringLiteral(":)") },
                { QStringLiteral("tail"), QStringLiteral("-)") }, { QStringLiteral("wink"), QStringLiteral(";)") },
                { QStringLiteral("heart"), QStringLiteral("<3") }, { QStringLiteral("full"), QStringLiteral("100%") },
                { QStringLiteral("thumb"), QStringLiteral("\U0001F44D") } }),
            emoticonSet({ { QStringLiteral("nose"), QStringLiteral(":-)") },
                { QStringLiteral("wink2"), QStringLiteral(";)") } })
        };
        const QString result = TextFormatPrivate::emoticonsToIcons(rich, View::WebEngine);
        // Put back before comparing, because a failed QCOMPARE returns at once and would leave the
        // test sets in place.
        emoticons = saved;
        QCOMPARE(result, expected);
    }

    void parserPutsTagsInPlace()
    {
        RichTextParser parser(QStringLiteral("a&amp;b<b>c</b><br>d<i"));
        QStringList runs;
        // Each next() gives the decoded text up to the following tag, and putPlain() writes its
        // replacement, escaped. The parser copies the tags itself, so the upper-casing never
        // reaches them.
        while (!parser.atEnd()) {
            const QString run = parser.next();
            runs += run;
            parser.putPlain(run.toUpper());
        }
        // The empty third run lies between "</b>" and "<br>". The last one follows the unclosed
        // "<i", which is treated as a tag and copied as it is.
        QCOMPARE(runs, QStringList({ "a&b", "c", "", "d", "" }));
        QCOMPARE(parser.output(), QStringLiteral("A&amp;B<b>C</b><br>D<i"));
    }

    void applyLegacyMarkup_data()
    {
        QTest::addColumn<QString>("rich");
        QTest::addColumn<QString>("marked");
        // The marks stay visible inside the new tag; only the formatting is added.
        QTest::newRow("bold") << QStringLiteral("a *b* c") << QStringLiteral("a <b>*b*</b> c");
        QTest::newRow("glued") << QStringLiteral("a*b* c") << QStringLiteral("a*b* c");
        // A tag beside the mark counts as a boundary, while the letter in the row above prevents
        // the markup.
        QTest::newRow("underline after tag") << QStringLiteral("<br>_u_") << QStringLiteral("<br><u>_u_</u>");
        QTest::newRow("italic before tag") << QStringLiteral("/i/<br>") << QStringLiteral("<i>/i/</i><br>");
    }

    void applyLegacyMarkup()
    {
        QFETCH(QString, rich);
        QFETCH(QString, marked);
        QCOMPARE(TextFormat::applyLegacyMarkup(rich), marked);
    }

    void quote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("quoteEmpty");
        QTest::addColumn<QString>("quoted");
        // Every result ends in an empty line, and empty text still gives one quoted line.
        QTest::newRow("empty") << QString() << 60 << false << QStringLiteral("> \n\n");
        QTest::newRow("lines") << QStringLiteral("a\nb") << 60 << false << QStringLiteral("> a\n> b\n\n");
        QTest::newRow("empty line unquoted")
            << QStringLiteral("a\n\nb") << 60 << false << QStringLiteral("> a\n\n> b\n\n");
        // A quoted empty line is a bare ">" with no blank after it.
        QTest::newRow("empty line quoted")
            << QStringLiteral("a\n\nb") << 60 << true << QStringLiteral("> a\n>\n> b\n\n");
        // A line that is already quoted gets its new mark directly in front, without a blank
        // between the marks.
        QTest::newRow("requote") << QStringLiteral("> a") << 60 << false << QStringLiteral(">> a\n\n");
        QTest::newRow("wrap before last blank")
            << QStringLiteral("aaa bbb ccc") << 8 << false << QStringLiteral("> aaa\n> bbb ccc\n\n");
        // The word of 14 characters is longer than the width of 5 but is never split; the line
        // breaks at the blank before it.
        QTest::newRow("long word stays") << QStringLiteral("ab cdefghijklmnop") << 5 << false
                                         << QStringLiteral("> ab\n> cdefghijklmnop\n\n");
        QTest::newRow("breaks at next blank")
            << QStringLiteral("ab cdefghijkl mn") << 5 << false << QStringLiteral("> ab\n> cdefghijkl\n> mn\n\n");
    }

    void quote()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, quoteEmpty);
        QFETCH(QString, quoted);
        QCOMPARE(TextUtil::quote(text, width, quoteEmpty), quoted);
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qint64>("divisor");
        QTest::addColumn<QString>("scaled");
        // Plain bytes have the divisor 1 and are shown without a decimal; from 1024 on there is
        // one decimal, so 1536 / 1024 gives "1.5".
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("B") << qint64(1) << QStringLiteral("1023");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("KiB") << qint64(1024) << QStringLiteral("1.0");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("KiB") << qint64(1024) << QStringLiteral("1.5");
        QTest::newRow("MB") << qint64(5 * 1048576 + 524288) << QStringLiteral("MiB") << qint64(1048576)
                            << QStringLiteral("5.5");
        // The cast comes before the multiplication because 3 * 1073741824 is 3221225472, more than
        // a 32-bit int can hold.
        QTest::newRow("GB") << qint64(3) * 1073741824 << QStringLiteral("GiB") << qint64(1073741824)
                            << QStringLiteral("3.0");
    }

    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, unit);
        QFETCH(qint64, divisor);
        QFETCH(QString, scaled);
        qint64 givenDivisor = 0;
        QCOMPARE(TextFormat::sizeUnit(bytes, &givenDivisor), unit);
        QCOMPARE(givenDivisor, divisor);
        // Uses the divisor that sizeUnit() has just handed back, so unit and number are checked as
        // the pair a caller would show.
        QCOMPARE(TextFormat::formatScaled(bytes, givenDivisor), scaled);
    }
};

KIVORA_TEST(TextFormatTest)
#include "tst_textformat.moc"
