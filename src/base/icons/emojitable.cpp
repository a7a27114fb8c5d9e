/*
 * Builds the emoji catalogue once from flat data tables and finds emoji sequences in UTF-16 text.
 * instance() hands out the single table, nextEmoji() walks its groups, and category() classifies
 * the character at the front of a view, trying fixed code points first and the sorted ranges last.
 * findEmoji() gives category() the rest of the text at each step and uses the answer to begin,
 * extend or end a match.
 */
#include "emojitable.h"

#include "emojitable_data_p.h"

#include <algorithm>

namespace {

constexpr char16_t zeroWidthJoiner = 0x200D;
constexpr char16_t presentationSelector = 0xFE0F;
constexpr char16_t combiningKeycap = 0x20E3;

// The data tables are flat: a group stores just the number of its subgroups, and a subgroup the
// number of its entries. The two running indexes therefore go on across groups and are not reset;
// if the first group has 3 subgroups, the second starts at index 3. The assertions at the end
// check that the counts use up both tables exactly.
std::array<EmojiTable::Group, EmojiTable::groupCount> buildGroups()
{
    std::array<EmojiTable::Group, EmojiTable::groupCount> groups;
    Q_ASSERT(EmojiTableData::groupCount == EmojiTable::groupCount);
    int subGroupIndex = 0;
    int entryIndex = 0;
    for (int g = 0; g < EmojiTable::groupCount; ++g) {
        const EmojiTableData::GroupData &groupData = EmojiTableData::groups[g];
        EmojiTable::Group &group = groups[g];
        group.name = QString::fromUtf8(groupData.name);
        group.subGroups.reserve(groupData.subGroupCount);
        for (int s = 0; s < groupData.subGroupCount; ++s, ++subGroupIndex) {
            const EmojiTableData::SubGroupData &subGroupData = EmojiTableData::subGroups[subGroupIndex];
            EmojiTable::SubGroup subGroup;
            subGroup.name = QString::fromUtf8(subGroupData.name);
            subGroup.entries.reserve(subGroupData.entryCount);
            for (int e = 0; e < subGroupData.entryCount; ++e, ++entryIndex) {
                const EmojiTableData::EntryData &entryData = EmojiTableData::entries[entryIndex];
                subGroup.entries.append({ QString::fromUtf8(entryData.code), QString::fromUtf8(entryData.name) });
            }
            group.subGroups.append(std::move(subGroup));
        }
    }
    Q_ASSERT(subGroupIndex == EmojiTableData::subGroupCount);
    Q_ASSERT(entryIndex == EmojiTableData::entryCount);
    return groups;
}

bool isKeycapBase(char32_t codePoint)
{
    return codePoint == U'#' || codePoint == U'*' || (codePoint >= U'0' && codePoint <= U'9');
}

// Units taken by the character at the front: a surrogate pair only when it is whole.
int characterLength(QStringView text)
{
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return 2;
    return 1;
}

// An unpaired surrogate comes back as its own unit value, and an empty view as 0, which none of
// the range tests here accept.
char32_t codePointAt(QStringView text)
{
    if (text.isEmpty())
        return 0;
    if (characterLength(text) == 2)
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

bool isRegionalIndicator(char32_t codePoint)
{
    return codePoint >= 0x1F1E6 && codePoint <= 0x1F1FF;
}

// The tag characters that follow the black flag in a subdivision flag, the cancel tag last.
bool isTag(char32_t codePoint)
{
    return codePoint >= 0xE0020 && codePoint <= 0xE007F;
}

constexpr char32_t blackFlag = 0x1F3F4;
constexpr char32_t cancelTag = 0xE007F;

} // namespace

EmojiTable::EmojiTable()
    : groups(buildGroups())
{
    ranges.reserve(EmojiTableData::rangeCount);
    for (int i = 0; i < EmojiTableData::rangeCount; ++i)
        ranges.emplace_back(EmojiTableData::ranges[i].first, EmojiTableData::ranges[i].last);
}

const EmojiTable &EmojiTable::instance()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const EmojiTable table;
    return table;
}

bool EmojiTable::inRanges(char32_t codePoint) const
{
    // The range with the greatest first code point not above this one.
    auto after = std::upper_bound(ranges.cbegin(), ranges.cend(), codePoint,
        [](char32_t value, const std::pair<char32_t, char32_t> &range) { return value < range.first; });
    // With ranges 10-20 and 30-40, the value 25 finds 30-40 as the first range starting above it,
    // steps back to 10-20 and fails because 25 > 20. This works only while the ranges are sorted
    // and disjoint. A value below the first range has nothing to step back to.
    if (after == ranges.cbegin())
        return false;
    return codePoint <= std::prev(after)->second;
}

// Changes the caller's position in place and returns the same object. After the last entry of a
// subgroup it goes to entry 0 of the next one, and after the last subgroup to the next group; from
// the last group that gives (9, 0, 0), which equals the end. The walk relies on each subgroup
// having an entry, as a position in an empty one counts as outside.
EmojiTable::Position &EmojiTable::nextEmoji(Position &position)
{
    const EmojiTable &table = instance();
    const Position end { groupCount, 0, 0 };
    // The end, and anything else outside the catalogue, leads to the end instead of
    // reading past an array.
    if (position.group < 0 || position.group >= groupCount) {
        position = end;
        return position;
    }
    const QList<SubGroup> &subGroups = table.groups[position.group].subGroups;
    if (position.subGroup < 0 || position.subGroup >= subGroups.size() || position.entry < 0
        || position.entry >= subGroups[position.subGroup].entries.size()) {
        position = end;
        return position;
    }
    if (position.entry < subGroups[position.subGroup].entries.size() - 1) {
        ++position.entry;
    } else {
        position.entry = 0;
        if (position.subGroup < subGroups.size() - 1) {
            ++position.subGroup;
        } else {
            position.subGroup = 0;
            ++position.group;
        }
    }
    return position;
}

EmojiTable::Category EmojiTable::category(QStringView text)
{
    if (text.isEmpty())
        return NotEmoji;
    char32_t codePoint;
    if (text[0].isHighSurrogate()) {
        // A high surrogate without its low half is no character at all.
        if (text.size() < 2 || !text[1].isLowSurrogate())
            return NotEmoji;
        codePoint = QChar::surrogateToUcs4(text[0], text[1]);
    } else {
        codePoint = text[0].unicode();
        // Below U+0100 (digits, '#', '*', the copyright and registered signs) only the
        // emoji presentation makes an emoji.
        if (codePoint < 0x100 && (text.size() < 2 || text[1].unicode() != presentationSelector))
            return NotEmoji;
    }
    if (codePoint == zeroWidthJoiner)
        return Joiner;
    if (codePoint == presentationSelector)
        return VariationSelector;
    // Needs all three units in view: the digit 1 with both marks is a Keycap, while 1 with just
    // the selector goes on to the range lookup.
    if (isKeycapBase(codePoint) && text.size() > 2 && text[1].unicode() == presentationSelector
        && text[2].unicode() == combiningKeycap)
        return Keycap;
    // Tones and hair styles are tested before the ranges, so they aren't reported as plain Emoji
    // even if a range covers them.
    if (codePoint >= 0x1F3FB && codePoint <= 0x1F3FF)
        return SkinTone;
    if (codePoint >= 0x1F9B0 && codePoint <= 0x1F9B3)
        return HairStyle;
    return instance().inRanges(codePoint) ? Emoji : NotEmoji;
}

// Judges the first character alone, whatever follows it. A keycap sequence gives false here
// although findEmoji() matches it.
bool EmojiTable::isEmoji(const QString &text)
{
    const Category found = category(text);
    return found == Emoji || found == SkinTone || found == HairStyle;
}

// Scans from the given unit and returns the first match. In "a", a two-unit emoji, "b", the letter
// at 0 is skipped, the emoji sets start to 1, and "b" at 3 ends the match, giving start 1 and
// length 2. start stays put once set, while inSequence tells whether the next character may modify
// the current emoji or has to supply a new one after a joiner.
EmojiTable::Match EmojiTable::findEmoji(const QString &text, int from)
{
    const int size = int(text.size());
    if (from < 0 || from >= size)
        return {};
    const QStringView all(text);
    int position = from;
    int start = -1;
    bool inSequence = false;
    bool modifierSeen = false;
    bool hairSeen = false;
    bool selectorSeen = false;
    // A flag is two regional indicators, or the black flag with tags up to the cancel tag.
    bool halfAFlag = false;
    bool inTags = false;
    for (;;) {
        const Category found = category(all.mid(position));
        const char32_t codePoint = codePointAt(all.mid(position));
        bool ends = false;
        // Tags count only right behind a black flag that opens the match, which takes two units,
        // hence start + 2. This comes before the general switch, which would judge a tag by its
        // category. A flag with five letter tags and the cancel tag spans 2 + 10 + 2 = 14 units.
        if (inSequence && (inTags || (codePointAt(all.mid(start)) == blackFlag && position == start + 2))
            && isTag(codePoint)) {
            inTags = true;
            if (codePoint == cancelTag) {
                position += 2;
                break;
            }
        } else if (inSequence && halfAFlag && isRegionalIndicator(codePoint)) {
            halfAFlag = false;
            // Nothing follows a flag in the same sequence.
            position += 2;
            break;
        } else if (inSequence) {
            halfAFlag = false;
            inTags = false;
            switch (found) {
            case NotEmoji:
            case Emoji:
            case Keycap:
                ends = true;
                break;
            case Joiner:
                // A joiner keeps start but closes the current emoji, so the next emoji continues
                // the same match with its own tone and selector.
                inSequence = modifierSeen = selectorSeen = false;
                break;
            case VariationSelector:
                if (selectorSeen)
                    ends = true;
                else
                    selectorSeen = modifierSeen = hairSeen = true;
                break;
            case SkinTone:
                if (modifierSeen)
                    ends = true;
                else
                    modifierSeen = true;
                break;
            case HairStyle:
                if (hairSeen)
                    ends = true;
                else
                    hairSeen = true;
                break;
            }
        } else {
            switch (found) {
            case Emoji:
            case SkinTone:
            case HairStyle:
            case Keycap:
                if (start == -1)
                    start = position;
                // Set only for the first character of a match, so four indicators in a row give
                // two flags in two calls, not one long match.
                halfAFlag = position == start && isRegionalIndicator(codePoint);
                if (found == Keycap) {
                    // A keycap opens no sequence; the step below passes its third unit.
                    position += 2;
                } else {
                    inSequence = true;
                    // A tone with no emoji before it in the sequence is complete at once; the 2 is
                    // its surrogate pair.
                    if (found == SkinTone) {
                        position += 2;
                        ends = true;
                    }
                }
                break;
            case NotEmoji:
            case Joiner:
            case VariationSelector:
                // Before a match begins these characters are skipped; afterwards they end it.
                ends = start != -1;
                break;
            }
        }
        if (ends)
            break;
        position += characterLength(all.mid(position));
        if (position >= size) {
            if (start == -1)
                return {};
            break;
        }
    }
    // The loop is left by a break only after a match has begun, so start is a valid index here.
    position = std::min(position, size);
    return { all.mid(start, position - start), start };
}
