/*
 * Rewrites message text by scanning it from left to right; no message state is kept between calls.
 * Plain text is escaped first, and the link pass relies on that: it takes escaped quotes and angle
 * brackets as the end of an address, resolves the entities in what it found and escapes it again.
 * The emoticon pass sees only the text between tags, through RichTextParser, and hands what is no
 * emoticon to the emoji pass. Link and emoji markup depends on the chat view, which the public
 * functions choose by the running build.
 */
#include "textformat.h"

#include "coloropt.h"
#include "emojitable.h"
#include "iconset.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "programinfo.h"
#include "richtextparser.h"
#include "textformat_p.h"
#include "textutil.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace {

// Both programs share this library; each writes links and emoji for its own chat view.
TextFormatPrivate::View thisView()
{
    return ProgramInfo::isWebEngineBuild() ? TextFormatPrivate::View::WebEngine : TextFormatPrivate::View::PlainText;
}

struct LinkPrefix {
    QStringView prefix;
    QStringView hrefPrefix;
    int searchOffset;
};

// No entry is the beginning of another one, so their order does not decide which matches.
const LinkPrefix linkPrefixes[] = {
    { u"xmpp:", {}, 5 },
    { u"mailto:", {}, 7 },
    { u"http://", {}, 7 },
    { u"https://", {}, 8 },
    { u"git://", {}, 6 },
    { u"ftp://", {}, 6 },
    { u"ftps://", {}, 7 },
    { u"sftp://", {}, 7 },
    { u"news://", {}, 7 },
    { u"ed2k://", {}, 7 },
    { u"file://", {}, 7 },
    { u"magnet:", {}, 7 },
    { u"aesgcm://", {}, 9 },
    { u"www.", u"https://", 0 },
    { u"ftp.", u"ftp://", 0 },
};

bool isAtStyleChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-')
        || c == QLatin1Char('+');
}

bool endsAddress(const QString &text, int e)
{
    const QChar c = text.at(e);
    if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`') || c == QLatin1Char('<')
        || c == QLatin1Char('>'))
        return true;
    return TextFormat::matchesAt(text, e, u"&quot;") || TextFormat::matchesAt(text, e, u"&apos;")
        || TextFormat::matchesAt(text, e, u"&gt;") || TextFormat::matchesAt(text, e, u"&lt;");
}

int bracketIndex(QChar c)
{
    // Opening brackets have even indexes and each closing one follows its partner, so an odd index
    // i pairs with i - 1.
    static const QString brackets = QStringLiteral("()[]{}");
    return brackets.indexOf(c);
}

QString linkColor()
{
    const QColor color = ColorOpt::instance()->color(QStringLiteral("options.ui.look.colors.messages.link"));
    // HexRgb gives "#rrggbb" without the alpha part.
    return color.name(QColor::HexRgb);
}

// Rewrites a scheme or www./ftp. address starting at x; returns where scanning goes on.
int linkifyAddress(QString &out, int x, const LinkPrefix &prefix, TextFormatPrivate::View view)
{
    const int searchStart = x + prefix.searchOffset;
    // A prefix glued to a letter or digit, as in "awww.b.org", is part of a word. The returned
    // position is always past x, so the caller's scan moves on.
    if (x > 0 && out.at(x - 1).isLetterOrNumber())
        return searchStart + 1;

    int counters[6] = { 0, 0, 0, 0, 0, 0 };
    int e = searchStart;
    while (e < out.length() && !endsAddress(out, e)) {
        const int bracket = bracketIndex(out.at(e));
        if (bracket >= 0)
            ++counters[bracket];
        ++e;
    }

    const QString raw = out.mid(x, e - x);
    // Trimming has to judge characters, not entities, and the text is escaped again below; without
    // this step "&amp;" would end up as "&amp;amp;".
    const QString link = TextUtil::resolveEntities(raw);
    static const QString trailing = QStringLiteral("!?,.()[]{}<>\"");
    int t = link.length() - 1;
    while (t >= 0) {
        const QChar c = link.at(t);
        if (!trailing.contains(c))
            break;
        const int bracket = bracketIndex(c);
        if (bracket >= 0 && bracket % 2 == 1 && counters[bracket] - counters[bracket - 1] <= 0)
            break;
        if (bracket >= 0)
            --counters[bracket];
        --t;
    }
    const QString kept = link.left(t + 1);
    const QString tail = link.mid(t + 1);

    QString href = TextFormat::escapeHtml(prefix.hrefPrefix.toString() + kept);
    QString quotedHref;
    for (const QChar c : qAsConst(href)) {
        // The HTML escaping leaves "'" and "`" as they are. An address can still hold one that
        // came from a numeric entity; "&#39;" becomes "%27" here and cannot close an attribute
        // value.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`') || c == QLatin1Char('<')
            || c == QLatin1Char('>'))
            quotedHref += QString::asprintf("%%%02X", c.toLatin1());
        else
            quotedHref += c;
    }

    QString replacement;
    // Both values go in through one arg() call, which fills the markers in a single pass. With
    // chained calls the "%2" of a "%2F" in the address would be taken for the colour's marker.
    if (view == TextFormatPrivate::View::PlainText)
        replacement = QStringLiteral("<a href=\"%1\" style=\"color:%2\">").arg(quotedHref, linkColor());
    else
        replacement = QStringLiteral("<a href=\"%1\">").arg(quotedHref);
    replacement += TextFormat::escapeHtml(kept) + QStringLiteral("</a>") + TextFormat::escapeHtml(tail);
    out.replace(x, e - x, replacement);
    // Scanning resumes behind the new markup; otherwise the address inside the href would be found
    // and linked again.
    return x + replacement.length();
}

// Rewrites a name@host word around the "@" at x; returns where scanning goes on.
int linkifyAtStyle(QString &out, int x)
{
    if (x == 0)
        return 1;
    int start = x;
    // The walk to the left stops at the ";" of an entity or the ">" of a tag, so neither gets
    // drawn into the name.
    while (start > 0 && isAtStyleChar(out.at(start - 1)))
        --start;
    int end = x + 1;
    while (end < out.length() && isAtStyleChar(out.at(end)))
        ++end;
    // A full stop after the address ends the sentence; it is not part of the host.
    while (end > x + 1 && out.at(end - 1) == QLatin1Char('.'))
        --end;

    const QString candidate = out.mid(start, end - start);
    const int at = x - start;
    const int dot = candidate.indexOf(QLatin1Char('.'), at + 1);
    if (at == 0 || dot < 0 || dot + 1 >= candidate.length() || candidate.contains(QLatin1String(".."))) {
        // Skip past the dots given back above too, so a later "@" starts afresh.
        int wordEnd = end;
        while (wordEnd < out.length() && isAtStyleChar(out.at(wordEnd)))
            ++wordEnd;
        return wordEnd + 1;
    }
    // The candidate needs no escaping, since isAtStyleChar() admits none of the characters special
    // to HTML. The single arg() fills both markers.
    const QString replacement = QStringLiteral("<a href=\"x-kiv-atstyle:%1\">%1</a>").arg(candidate);
    out.replace(start, end - start, replacement);
    return start + replacement.length();
}

} // namespace

QString TextFormat::plainToRich(const QString &plain)
{
    QString rich;
    rich.reserve(plain.length() * 11 / 10);
    for (int i = 0; i < plain.length(); ++i) {
        const QChar c = plain.at(i);
        // Drops the "\r" of a "\r\n" pair, so the pair gives one "<br>"; a lone "\r" is copied.
        if (c == QLatin1Char('\r') && i + 1 < plain.length() && plain.at(i + 1) == QLatin1Char('\n'))
            continue;
        // HTML views collapse runs of blanks, so a blank right after a plain blank is written as
        // "&nbsp;". The entity ends in ";", which makes the next blank plain again: three blanks
        // become " &nbsp; ", where the line can still wrap. A tab ends in a plain blank and so
        // joins in the same alternation.
        if (c == QLatin1Char('\n'))
            rich += QLatin1String("<br>");
        else if (c == QLatin1Char(' ') && !rich.isEmpty() && rich.endsWith(QLatin1Char(' ')))
            rich += QLatin1String("&nbsp;");
        else if (c == QLatin1Char('\t'))
            rich += QLatin1String("&nbsp; &nbsp; &nbsp; ");
        else if (c == QLatin1Char('<'))
            rich += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            rich += QLatin1String("&gt;");
        else if (c == QLatin1Char('"'))
            rich += QLatin1String("&quot;");
        else if (c == QLatin1Char('\''))
            rich += QLatin1String("&apos;");
        else if (c == QLatin1Char('&'))
            rich += QLatin1String("&amp;");
        else
            rich += c;
    }
    return rich;
}

QString TextFormat::richToPlain(const QString &rich, bool collapseSpaces)
{
    QString plain;
    for (int i = 0; i < rich.length(); ++i) {
        const QChar c = rich.at(i);
        if (c == QLatin1Char('<')) {
            const int close = rich.indexOf(QLatin1Char('>'), i + 1);
            // Without a closing ">" the rest of the text is dropped as part of the tag.
            if (close < 0)
                break;
            const QStringView tag = QStringView(rich).mid(i + 1, close - i - 1);
            const int blank = tag.indexOf(QLatin1Char(' '));
            // The name ends at the first blank, so "<br />" and "<p style=...>" are recognised
            // too. The comparison is case-sensitive.
            const QStringView name = blank < 0 ? tag : tag.left(blank);
            if (name == QLatin1String("br"))
                plain += QLatin1Char('\n');
            else if ((name == QLatin1String("p") || name == QLatin1String("/p") || name == QLatin1String("div"))
                && !plain.isEmpty())
                plain += QLatin1Char('\n');
            i = close;
        } else if (c == QLatin1Char('&')) {
            // Only a well-formed entity is resolved; "&nbsp;" gives nothing, blanks come from the text.
            int end = i + 1;
            // Unlike the branch for "<", an "&" that opens no entity loses nothing: it is copied
            // and the scan goes on with the next character.
            while (end < rich.length() && (rich.at(end).isLetterOrNumber() || rich.at(end) == QLatin1Char('#')))
                ++end;
            if (end >= rich.length() || rich.at(end) != QLatin1Char(';') || end == i + 1) {
                plain += c;
                continue;
            }
            const QStringView entity = QStringView(rich).mid(i, end - i + 1);
            if (entity != QLatin1String("&nbsp;"))
                plain += TextUtil::resolveEntities(entity);
            i = end;
        } else if (c == QChar(0x00A0)) {
            // Tested ahead of isSpace(), which also holds for this character, so a literal
            // no-break space is kept even when blanks are collapsed.
            plain += QLatin1Char(' ');
        } else if (c == QLatin1Char('\n')) {
            // Line breaks come from tags alone; a raw line feed in rich text is no break.
            continue;
        } else if (c.isSpace()) {
            // A blank after a line feed is kept, so one blank of an indentation survives: "<br>"
            // and three blanks give "\n" and one blank.
            if (collapseSpaces && i > 0 && !plain.isEmpty() && plain.back().isSpace()
                && plain.back() != QLatin1Char('\n'))
                continue;
            plain += QLatin1Char(' ');
        } else {
            plain += c;
        }
    }
    return plain;
}

QString TextFormat::escapeHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

QString TextFormat::unescapeHtml(const QString &html)
{
    QString text = html;
    // "&amp;" must be replaced last. "&amp;lt;" stands for the text "&lt;"; resolving the
    // ampersand first would turn it into "<".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

bool TextFormat::matchesAt(const QString &text, int position, QStringView needle)
{
    // Keeps at() within the text, also for a position beyond its end, where the remaining length
    // is negative.
    if (position < 0 || text.length() - position < needle.length())
        return false;
    for (int i = 0; i < needle.length(); ++i) {
        if (text.at(position + i).toLower() != needle.at(i).toLower())
            return false;
    }
    return true;
}

QString TextFormatPrivate::linkify(const QString &rich, View view)
{
    QString out = rich;
    int x = 0;
    while (x < out.length()) {
        const LinkPrefix *matched = nullptr;
        for (const LinkPrefix &prefix : linkPrefixes) {
            if (TextFormat::matchesAt(out, x, prefix.prefix)) {
                matched = &prefix;
                break;
            }
        }
        if (matched)
            x = linkifyAddress(out, x, *matched, view);
        else if (out.at(x) == QLatin1Char('@'))
            x = linkifyAtStyle(out, x);
        else
            ++x;
    }
    return out;
}

QString TextFormat::linkify(const QString &rich)
{
    return TextFormatPrivate::linkify(rich, thisView());
}

// Puts the whole text back into the parser, emoji wrapped and the rest escaped. Emoji that touch
// share one wrapper: with two emoji of two units each in "a", emoji, emoji, "b", the matches start
// at 1 and 3, the second starts where the first ended, and one run from 1 to 5 is written.
void TextFormatPrivate::wrapEmojis(RichTextParser &parser, const QString &text, View view)
{
    auto putRun = [&](int start, int end) {
        const QString run = text.mid(start, end - start);
        if (view == View::PlainText)
            parser.putRich(QStringLiteral("<icon text=\"%1\" min-height=\"1.25em\" max-height=\"1.7em\" "
                                          "font-size=\"1.3em\" valign=\"bottom\" type=\"smiley\">")
                               .arg(run));
        else
            parser.putRich(QStringLiteral("<span class=\"emojis\">%1</span>").arg(run));
    };
    int runStart = -1;
    int runEnd = 0;
    int searchFrom = 0;
    while (true) {
        const EmojiTable::Match match = EmojiTable::findEmoji(text, searchFrom);
        if (match.text.isEmpty())
            break;
        // A run is written only when a gap or the end of the text shows that it is complete; -1
        // means that none has begun.
        if (runStart < 0) {
            runStart = match.start;
            parser.putPlain(text.left(match.start));
        } else if (match.start != runEnd) {
            putRun(runStart, runEnd);
            runStart = match.start;
            parser.putPlain(text.mid(runEnd, match.start - runEnd));
        }
        searchFrom = runEnd = match.start + int(match.text.size());
    }
    if (runStart < 0) {
        parser.putPlain(text);
        return;
    }
    putRun(runStart, runEnd);
    parser.putPlain(text.mid(runEnd));
}

void TextFormat::wrapEmojis(RichTextParser &parser, const QString &text)
{
    TextFormatPrivate::wrapEmojis(parser, text, thisView());
}

namespace {

// The emoji sequences of the text, as (start, end) pairs.
QList<QPair<int, int>> emojiSequences(const QString &text)
{
    QList<QPair<int, int>> spans;
    for (int from = 0;;) {
        const EmojiTable::Match match = EmojiTable::findEmoji(text, from);
        if (match.text.isEmpty())
            return spans;
        from = match.start + int(match.text.size());
        spans.append({ match.start, from });
    }
}

// A picture for part of a sequence would drop the rest of it: a thumb with a skin tone
// would show as the thumb and a lone colour swatch.
bool cutsASequence(const QList<QPair<int, int>> &sequences, int start, int length)
{
    // With a sequence at (2, 6), a match of length 2 at 2 ends at 4 and leaves part of it over, so
    // it is refused; one of length 4 covers it and passes.
    const int end = start + length;
    for (const auto &[first, last] : sequences) {
        if (first < end && last > start && (first < start || last > end))
            return true;
    }
    return false;
}

} // namespace

QString TextFormatPrivate::emoticonsToIcons(const QString &rich, View view)
{
    const QList<Iconset> &iconsets = KivIconset::instance()->emoticons;
    RichTextParser parser(rich);
    while (!parser.atEnd()) {
        const QString run = parser.next();
        const QList<QPair<int, int>> sequences = emojiSequences(run);
        int pos = 0;
        while (true) {
            // Each turn finds one icon in the run from pos on, comparing the matches of all icons,
            // and writes the text before it and then the icon.
            int bestStart = -1;
            int bestLength = 0;
            const KivIcon *bestIcon = nullptr;
            for (const Iconset &iconset : iconsets) {
                for (const KivIcon *icon : iconset) {
                    const QRegularExpression &expression = icon->regExp();
                    if (expression.pattern().isEmpty())
                        continue;
                    int from = pos;
                    while (from <= run.length()) {
                        const QRegularExpressionMatch match = expression.match(run, from);
                        if (!match.hasMatch())
                            break;
                        const int s = match.capturedStart();
                        const int l = match.capturedLength();
                        if (l == 0)
                            break; // an empty match would never advance
                        // An earlier match wins; a longer one also wins if it starts within the
                        // best so far, so ":))" beats ":)" at the same place. On equal terms the
                        // icon met first stays.
                        if (bestIcon && !(s < bestStart || (l > bestLength && s < bestStart + bestLength)))
                            break;
                        // A blank or the run's edge on one side is enough: ":)" counts in "ok:)"
                        // but not in "a:)b". Runs end at tags, so an emoticon next to a "<br>"
                        // qualifies.
                        const bool atBoundary
                            = s == 0 || run.at(s - 1).isSpace() || s + l == run.length() || run.at(s + l).isSpace();
                        if ((atBoundary || EmojiTable::isEmoji(match.captured())) && !cutsASequence(sequences, s, l)) {
                            bestStart = s;
                            bestLength = l;
                            bestIcon = icon;
                            break;
                        }
                        // A refused match does not rule the icon out; the same expression may fit
                        // further on.
                        from = s + l;
                    }
                }
            }
            // A length of -1 takes the rest of the run, so the text behind the last icon is put
            // back before the loop ends.
            wrapEmojis(parser, run.mid(pos, bestIcon ? bestStart - pos : -1), view);
            if (!bestIcon)
                break;
            // "%" is written percent-encoded, since the reader percent-decodes texts that hold one.
            QString text = TextFormat::escapeHtml(run.mid(bestStart, bestLength));
            text.replace(QLatin1Char('%'), QLatin1String("%25"));
            parser.putRich(QStringLiteral("<icon name=\"%1\" text=\"%2\" min-height=\"1.25em\" max-height=\"1.7em\" "
                                          "valign=\"bottom\" type=\"smiley\">")
                               .arg(TextFormat::escapeHtml(bestIcon->name()), text));
            pos = bestStart + bestLength;
        }
    }
    return parser.output();
}

QString TextFormat::emoticonsToIcons(const QString &rich)
{
    return TextFormatPrivate::emoticonsToIcons(rich, thisView());
}

QString TextFormat::applyLegacyMarkup(const QString &rich)
{
    // The closing condition only looks ahead and leaves the blank unconsumed, so in "_a_ _b_" that
    // blank can open the second match.
    static const QRegularExpression underline(QStringLiteral("(^|\\s|>)_(\\S+)_(?=<|\\s|$)"));
    static const QRegularExpression bold(QStringLiteral("(^|\\s|>)\\*(\\S+)\\*(?=<|\\s|$)"));
    static const QRegularExpression italic(QStringLiteral("(^|\\s|>)\\/(\\S+)\\/(?=<|\\s|$)"));
    QString out = rich;
    // The marks stay visible inside the tags: "*hi*" becomes "<b>*hi*</b>". The italic pass does
    // not start at the slash of a "</u>" or "</b>", because "<" stands before it.
    out.replace(underline, QStringLiteral("\\1<u>_\\2_</u>"));
    out.replace(bold, QStringLiteral("\\1<b>*\\2*</b>"));
    out.replace(italic, QStringLiteral("\\1<i>/\\2/</i>"));
    return out;
}

QString TextFormat::sizeUnit(qint64 bytes, qint64 *divisor)
{
    struct Unit {
        qint64 size;
        const char *name;
    };
    // Binary multiples carry the binary names, so a size reads as the file manager shows it.
    static const Unit units[] = { { 1073741824, "GiB" }, { 1048576, "MiB" }, { 1024, "KiB" }, { 1, "B" } };
    // Runs from the largest unit down, so the first fit is the right one. The last entry takes
    // whatever is left, zero and negative sizes included.
    for (const Unit &unit : units) {
        if (bytes >= unit.size || unit.size == 1) {
            if (divisor)
                *divisor = unit.size;
            return QString::fromLatin1(unit.name);
        }
    }
    return QString();
}

QString TextFormat::formatScaled(qint64 value, qint64 divisor)
{
    divisor = qMax<qint64>(1, divisor); // a zero divisor would end the program
    if (divisor < 1024)
        return QString::number(static_cast<int>(value / divisor));
    // Counts whole tenths, cutting off the rest: 1536 with divisor 1024 gives 1536 / 102 = 15,
    // shown as "1.5".
    const int tenths = static_cast<int>(value / (divisor / 10));
    return QString::number(tenths / 10.0, 'f', 1);
}
