/*
 * Scans text for emoji by code point ranges. findEmoji() tries sequenceLength() at successive
 * indexes; that function decodes surrogate pairs through codePointAt() and extends a match as far
 * as it can. Positions and lengths count UTF-16 units, not visible characters.
 */
#include "emojiscan.h"

namespace {

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

bool isPictograph(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF && !isRegionalIndicator(c) && !isSkinTone(c)) || (c >= 0x2600 && c <= 0x27BF)
        || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2B00 && c <= 0x2BFF) || c == 0x3030 || c == 0x303D || c == 0x3297
        || c == 0x3299;
}

bool isKeycapBase(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}

// An unpaired surrogate comes back as its own value with one unit, and it lies outside all the
// emoji ranges.
char32_t codePointAt(const QString &text, int i, int *units)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.length() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *units = 1;
    return c.unicode();
}

// Length of the emoji sequence starting at i, 0 when none starts there.
int sequenceLength(const QString &text, int i)
{
    int units = 0;
    const char32_t first = codePointAt(text, i, &units);
    int end = i + units;
    if (isKeycapBase(first)) {
        int next = end;
        // The variation selector is optional. "1" with U+FE0F and U+20E3 has length 3, while a
        // bare "1" gives 0 and stays plain text.
        if (next < text.length() && text.at(next).unicode() == 0xFE0F)
            ++next;
        if (next < text.length() && text.at(next).unicode() == 0x20E3)
            return next + 1 - i;
        return 0;
    }
    if (isRegionalIndicator(first)) {
        // A flag takes exactly two indicators of two units each, so its length is 4, and four in a
        // row make two matches.
        if (end < text.length() && isRegionalIndicator(codePointAt(text, end, &units)))
            return end + units - i;
        return 0;
    }
    if (!isPictograph(first) && !isSkinTone(first))
        return 0;
    while (end < text.length()) {
        const char32_t c = codePointAt(text, end, &units);
        if (c == 0xFE0F || c == 0xFE0E || c == 0x20E3 || isSkinTone(c) || (c >= 0xE0020 && c <= 0xE007F)) {
            end += units;
        } else if (c == 0x200D && end + 1 < text.length()) {
            int joinedUnits = 0;
            const char32_t joined = codePointAt(text, end + 1, &joinedUnits);
            // A joiner counts only with a pictograph after it; otherwise the match ends before the
            // joiner. Two pictographs of two units each, joined, give 2 + 1 + 2 = 5.
            if (!isPictograph(joined))
                break;
            end += 1 + joinedUnits;
        } else {
            break;
        }
    }
    return end - i;
}

} // namespace

EmojiScan::Match EmojiScan::findEmoji(const QString &text, int position)
{
    for (int i = qMax(0, position); i < text.length(); ++i) {
        if (const int length = sequenceLength(text, i))
            return { i, length };
    }
    return {};
}

bool EmojiScan::isEmoji(const QString &text)
{
    if (text.isEmpty())
        return false;
    int units = 0;
    const char32_t c = codePointAt(text, 0, &units);
    // Only the first code point is tested, so a keycap sequence such as "1" with its marks gives
    // false here although findEmoji() matches it, and a lone regional indicator gives true.
    return isPictograph(c) || isSkinTone(c) || isRegionalIndicator(c);
}
