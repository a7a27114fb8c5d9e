/*
 * Holds two independent helpers: one resolves entities in a single pass, the other marks a message
 * as quoted and then wraps it. The quoting works on the whole string with expressions first,
 * because the wrapping reads the finished marks to repeat them on the lines it adds.
 */
#include "textutil.h"

#include <QtCore/QRegularExpression>

namespace {

bool isEntityNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('#');
}

// The character of a numeric entity ("#39", "#x20AC"); empty when the name is not one.
QString numericEntity(QStringView name)
{
    if (name.length() < 2 || name.at(0) != QLatin1Char('#'))
        return QString();
    bool ok = false;
    uint code = 0;
    if (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'))
        code = name.mid(2).toUInt(&ok, 16);
    else
        code = name.mid(1).toUInt(&ok, 10);
    // Zero, surrogates, values past the Unicode range and numbers that do not parse give an empty
    // string, so such an entity vanishes from the text.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return QString();
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
}

} // namespace

QString TextUtil::resolveEntities(QStringView text)
{
    QString out;
    out.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        int end = i + 1;
        while (end < text.length() && isEntityNameChar(text.at(end)))
            ++end;
        // An "&" that starts no entity is text; it used to swallow the rest of the message.
        if (end >= text.length() || text.at(end) != QLatin1Char(';') || end == i + 1) {
            out += c;
            continue;
        }
        // Resolved characters are not read again: "&amp;lt;" gives "&lt;", not "<". A well-formed
        // but unknown name gives nothing.
        const QStringView name = text.mid(i + 1, end - i - 1);
        if (name == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (name == QLatin1String("lt"))
            out += QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            out += QLatin1Char('>');
        else if (name == QLatin1String("quot"))
            out += QLatin1Char('"');
        else if (name == QLatin1String("apos"))
            out += QLatin1Char('\'');
        else if (name == QLatin1String("nbsp"))
            out += QChar(0x00A0);
        else
            out += numericEntity(name);
        i = end;
    }
    return out;
}

QString TextUtil::quote(const QString &text, int width, bool quoteEmpty)
{
    QString q = QStringLiteral("> ") + text;
    static const QRegularExpression anyLineFeed(QStringLiteral("\n"));
    // Skips a line feed that only blanks separate from the next one, so the empty line between
    // gets no mark.
    static const QRegularExpression lineFeedBeforeText(QStringLiteral("\\n(?!\\s*\\n)"));
    q.replace(quoteEmpty ? anyLineFeed : lineFeedBeforeText, QStringLiteral("\n> "));
    static const QRegularExpression spacedMarks(QStringLiteral("> +>"));
    q.replace(spacedMarks, QStringLiteral(">>"));
    // Matches cannot overlap, so one pass turns "> > >" into ">> >"; the second makes it ">>>".
    q.replace(spacedMarks, QStringLiteral(">>"));
    static const QRegularExpression trailingBlanks(QStringLiteral(" +\\n"));
    q.replace(trailingBlanks, QStringLiteral("\n"));
    if (!quoteEmpty) {
        static const QRegularExpression firstMarksOnly(QStringLiteral("^>+\\n"));
        static const QRegularExpression marksOnly(QStringLiteral("\\n>+\\n"));
        q.replace(firstMarksOnly, QStringLiteral("\n\n"));
        q.replace(marksOnly, QStringLiteral("\n\n"));
    }

    int column = 0;
    int depth = 0;
    int last = 0;
    bool lineStart = true;
    for (int i = 0; i < q.length(); ++i) {
        const QChar c = q.at(i);
        if (lineStart) {
            // Only marks at the very start of a line count towards its depth.
            if (c == QLatin1Char('>'))
                ++depth;
            else
                lineStart = false;
        }
        ++column;
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            last = i;
        if (c == QLatin1Char('\n')) {
            depth = 0;
            column = 0;
            lineStart = true;
        }
        if (column > width) {
            // The last blank lies more than a width back, so a long word fills the line; it is
            // kept whole and the break moves to the next white space.
            if (last + width < i) {
                last = i;
                while (last < q.length() && !q.at(last).isSpace())
                    ++last;
                i = last;
            }
            if (i < q.length() && q.at(last) != QLatin1Char('\n')) {
                // The break goes in front of the blank, which then parts the marks from the text.
                // At depth 2 this inserts three characters, "\n>>", and i moves on by three to
                // stay on the same character.
                q.insert(last, QLatin1Char('\n') + QString(depth, QLatin1Char('>')));
                i += depth + 1;
                column = 0;
            }
        }
    }
    return q + QStringLiteral("\n\n");
}
