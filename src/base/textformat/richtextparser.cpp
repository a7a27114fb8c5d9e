/*
 * Cuts rich text at its tags: next() copies a leading tag to the output and returns the text
 * behind it, which the caller must put back before the next call to keep the order.
 */
#include "richtextparser.h"

#include "textformat.h"
#include "textutil.h"

RichTextParser::RichTextParser(const QString &richText)
    : input(richText)
    , finished(richText.isEmpty())
{
}

QString RichTextParser::next()
{
    if (finished)
        return QString();
    if (input.at(position) == QLatin1Char('<')) {
        const int close = input.indexOf(QLatin1Char('>'), position);
        // An unclosed "<" counts as a tag reaching to the end of the input.
        const int tagEnd = close < 0 ? input.length() : close + 1;
        out += QStringView(input).mid(position, tagEnd - position);
        position = tagEnd;
    }
    int runEnd = input.indexOf(QLatin1Char('<'), position);
    if (runEnd < 0) {
        runEnd = input.length();
        finished = true;
    }
    const QStringView run = QStringView(input).mid(position, runEnd - position);
    position = runEnd;
    return TextUtil::resolveEntities(run);
}

void RichTextParser::putPlain(const QString &text)
{
    out += TextFormat::escapeHtml(text);
}

void RichTextParser::putRich(const QString &markup)
{
    out += markup;
}
