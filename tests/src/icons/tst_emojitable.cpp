/*
 * Checks the emoji catalogue, the walk over it, the classification of a text's first character and
 * the search for emoji sequences. Expected values are written out here, so a change of the
 * catalogue data has to change the counts, names and ranges below as well. Tests with a _data()
 * partner run once for each row it defines. Texts are mostly built by codePoints(), and positions
 * and lengths are in UTF-16 units, so a character above U+FFFF counts as two. The last test ties
 * the parts together by searching for each catalogue entry.
 */
#include "testregistry.h"

#include "emojitable.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtTest/QTest>

#include <initializer_list>

using Position = EmojiTable::Position;

// Needed so that values of these types can go through the QVariant columns of the data tests.
Q_DECLARE_METATYPE(EmojiTable::Category)
Q_DECLARE_METATYPE(EmojiTable::Position)

namespace {

// Texts are written as code points; values above U+FFFF become surrogate pairs.
QString codePoints(std::initializer_list<char32_t> points)
{
    QString text;
    for (char32_t point : points) {
        // 0x1F600 becomes 0xD83D 0xDE00, two units of the string, which is why a single face has
        // length 2 in the expected matches.
        if (point > 0xFFFF) {
            text.append(QChar::highSurrogate(point));
            text.append(QChar::lowSurrogate(point));
        } else {
            text.append(QChar(char16_t(point)));
        }
    }
    return text;
}

// Every match the way the text utilities ask: from 0, then after each match.
QList<int> allMatches(const QString &text)
{
    // Starts and lengths alternate: two faces in a row give 0, 2, 2, 2. The negative markers added
    // below cannot be part of a right answer, so a broken rule shows up as a failed comparison.
    QList<int> found;
    int from = 0;
    for (;;) {
        const EmojiTable::Match match = EmojiTable::findEmoji(text, from);
        if (match.text.isEmpty()) {
            if (match.start != -1)
                found << -2; // an empty view must come with start -1
            return found;
        }
        found << match.start << int(match.text.size());
        // Compares addresses, because a copy with the same characters would pass an ordinary
        // comparison.
        if (match.text.data() != text.constData() + match.start)
            found << -3; // not a view into the searched text
        // The match is not empty here, so the next search starts past it and the loop cannot stay
        // on one place.
        from = match.start + int(match.text.size());
    }
}

} // namespace

// The private slots are the tests. QCOMPARE and QVERIFY leave the function on failure, so the size
// checks placed before the loops guard the indexing that follows them.
class EmojiTableTest : public QObject {
    Q_OBJECT

private slots:
    // Pins the order, names and sizes of the whole catalogue. The order of groups and subgroups
    // matters, since a Position addresses entries by index and other tests here use fixed
    // positions.
    void catalogueHasTheStandardGroupsAndSubgroups()
    {
        // Subgroup names and entry counts, group by group.
        const QList<QPair<QString, QList<QPair<QString, int>>>> expected = {
            { "Smileys & Emotion",
                { { "face-smiling", 14 }, { "face-affection", 9 }, { "face-tongue", 6 }, { "face-hand", 7 },
                    { "face-neutral-skeptical", 16 }, { "face-sleepy", 5 }, { "face-unwell", 12 }, { "face-hat", 3 },
                    { "face-glasses", 3 }, { "face-concerned", 26 }, { "face-negative", 8 }, { "face-costume", 8 },
                    { "cat-face", 9 }, { "monkey-face", 3 }, { "heart", 25 }, { "emotion", 14 } } },
            { "People & Body",
                { { "hand-fingers-open", 11 }, { "hand-fingers-partial", 9 }, { "hand-single-finger", 7 },
                    { "hand-fingers-closed", 6 }, { "hands", 7 }, { "hand-prop", 3 }, { "body-parts", 18 },
                    { "person", 28 }, { "person-gesture", 30 }, { "person-role", 82 }, { "person-fantasy", 32 },
                    { "person-activity", 57 }, { "person-sport", 43 }, { "person-resting", 5 }, { "family", 37 },
                    { "person-symbol", 10 } } },
            { "Animals & Nature",
                { { "animal-mammal", 66 }, { "animal-bird", 22 }, { "animal-amphibian", 1 }, { "animal-reptile", 8 },
                    { "animal-marine", 12 }, { "animal-bug", 16 }, { "plant-flower", 12 }, { "plant-other", 16 } } },
            { "Food & Drink",
                { { "food-fruit", 20 }, { "food-vegetable", 18 }, { "food-prepared", 34 }, { "food-asian", 17 },
                    { "food-marine", 5 }, { "food-sweet", 14 }, { "drink", 20 }, { "dishware", 7 } } },
            { "Travel & Places",
                { { "place-map", 7 }, { "place-geographic", 9 }, { "place-building", 27 }, { "place-religious", 6 },
                    { "place-other", 17 }, { "transport-ground", 50 }, { "transport-water", 9 },
                    { "transport-air", 13 }, { "hotel", 2 }, { "time", 31 }, { "sky & weather", 47 } } },
            { "Activities",
                { { "event", 21 }, { "award-medal", 6 }, { "sport", 27 }, { "game", 24 }, { "arts & crafts", 7 } } },
            { "Objects",
                { { "clothing", 47 }, { "sound", 9 }, { "music", 9 }, { "musical-instrument", 11 }, { "phone", 6 },
                    { "computer", 14 }, { "light & video", 16 }, { "book-paper", 17 }, { "money", 10 }, { "mail", 13 },
                    { "writing", 7 }, { "office", 23 }, { "lock", 6 }, { "tool", 26 }, { "science", 7 },
                    { "medical", 7 }, { "household", 25 }, { "other-object", 9 } } },
            { "Symbols",
                { { "transport-sign", 13 }, { "warning", 13 }, { "arrow", 21 }, { "religion", 13 }, { "zodiac", 13 },
                    { "av-symbol", 25 }, { "gender", 3 }, { "math", 6 }, { "punctuation", 7 }, { "currency", 2 },
                    { "other-symbol", 21 }, { "keycap", 13 }, { "alphanum", 39 }, { "geometric", 34 } } },
            { "Flags", { { "flag", 8 }, { "country-flag", 258 }, { "subdivision-flag", 3 } } },
        };
        const EmojiTable &table = EmojiTable::instance();
        QCOMPARE(int(table.groups.size()), expected.size());
        for (int g = 0; g < expected.size(); ++g) {
            const EmojiTable::Group &group = table.groups[g];
            QCOMPARE(group.name, expected[g].first);
            QCOMPARE(group.subGroups.size(), expected[g].second.size());
            for (int s = 0; s < group.subGroups.size(); ++s) {
                QCOMPARE(group.subGroups[s].name, expected[g].second[s].first);
                QCOMPARE(group.subGroups[s].entries.size(), expected[g].second[s].second);
            }
        }
    }

    // Collects the entries by stepping a Position, then goes through the arrays with plain loops
    // and compares the two orders. The sets count the distinct subgroups and groups met on the
    // way.
    void walkVisitsEveryEntryOnceInCatalogueOrder()
    {
        const EmojiTable &table = EmojiTable::instance();
        // The end is one group past the last: the nine groups have indexes 0 to 8.
        const Position end { 9, 0, 0 };
        QList<const EmojiTable::Entry *> walked;
        QSet<QPair<int, int>> subGroups;
        QSet<int> groups;
        // A default Position has to name the very first entry, because the comparison below begins
        // with it.
        for (Position p; p != end; EmojiTable::nextEmoji(p)) {
            // The counts expected above add up to 1898 entries, so 5000 is reached only if the
            // walk goes wrong, and the test then fails instead of hanging.
            QVERIFY2(walked.size() < 5000, "the walk does not end");
            walked << &table.groups[p.group].subGroups[p.subGroup].entries[p.entry];
            subGroups.insert({ p.group, p.subGroup });
            groups.insert(p.group);
        }
        QCOMPARE(groups.size(), 9);

        // The walk and the arrays agree, and every sequence occurs once.
        int index = 0;
        int subGroupCount = 0;
        QSet<QString> codes;
        QHash<QString, int> names;
        for (const EmojiTable::Group &group : table.groups) {
            for (const EmojiTable::SubGroup &subGroup : group.subGroups) {
                ++subGroupCount;
                for (const EmojiTable::Entry &entry : subGroup.entries) {
                    // at() must not be called past the end, which would happen if the walk had
                    // stopped early.
                    QVERIFY(index < walked.size());
                    // The pointers must be equal: the walk has to reach this very entry, not one
                    // that looks the same.
                    QCOMPARE(walked.at(index++), &entry);
                    codes.insert(entry.code);
                    ++names[entry.name];
                }
            }
        }
        QCOMPARE(index, int(walked.size()));
        QCOMPARE(int(subGroups.size()), subGroupCount);
        // The set drops duplicates, so equal sizes mean that no code occurs twice.
        QCOMPARE(codes.size(), walked.size());
        // Names do repeat: 261 matches the 258 country and 3 subdivision flags counted above, and
        // 13 the keycap subgroup.
        QCOMPARE(names.value("flag"), 261);
        QCOMPARE(names.value("family"), 30);
        QCOMPARE(names.value("keycap"), 13);
    }

    // Samples single entries: the code has to hold its variation selectors, and the name is short,
    // without the details that tell variants apart.
    void entriesAreFullyQualifiedWithPlainNames()
    {
        const EmojiTable &table = EmojiTable::instance();
        const EmojiTable::Entry &first = table.groups[0].subGroups[0].entries[0];
        QCOMPARE(first.code, codePoints({ 0x1F600 }));
        QCOMPARE(first.name, QStringLiteral("grinning face"));

        QHash<QString, QString> byCode;
        for (const EmojiTable::Group &group : table.groups)
            for (const EmojiTable::SubGroup &subGroup : group.subGroups)
                for (const EmojiTable::Entry &entry : subGroup.entries)
                    byCode.insert(entry.code, entry.name);
        QCOMPARE(byCode.value(codePoints({ 0x1F441, 0xFE0F, 0x200D, 0x1F5E8, 0xFE0F })),
            QStringLiteral("eye in speech bubble"));
        QVERIFY(!byCode.contains(codePoints({ 0x1F441, 0x200D, 0x1F5E8 }))); // not fully qualified
        // Both the three-unit sequence for # and the single character 0x1F51F carry the same bare
        // name.
        QCOMPARE(byCode.value(codePoints({ 0x0023, 0xFE0F, 0x20E3 })), QStringLiteral("keycap"));
        QCOMPARE(byCode.value(codePoints({ 0x1F51F })), QStringLiteral("keycap"));
        QCOMPARE(byCode.value(codePoints({ 0x1F468, 0x200D, 0x1F9B0 })), QStringLiteral("man"));
        // The catalogue spells these names with typographic quotes, so a straight apostrophe would
        // not compare equal.
        QCOMPARE(byCode.value(codePoints({ 0x1F45E })), QString::fromUtf8("man\u2019s shoe"));
        QCOMPARE(byCode.value(codePoints({ 0x1F201 })), QString::fromUtf8("Japanese \u201chere\u201d button"));
        QCOMPARE(byCode.value(codePoints({ 0x1F426, 0x200D, 0x1F525 })), QStringLiteral("phoenix")); // new in 15.1
        QVERIFY(!byCode.contains(codePoints({ 0x1F44D, 0x1F3FD }))); // skin-tone variants are left out
        QVERIFY(!byCode.contains(codePoints({ 0x1F3FB }))); // and so are the components
    }

    // Each row is one step from a position to the next. Positions that name no entry, on whichever
    // index, go to the end, so a loop that waits for the end still stops.
    void nextEmojiCrossesSubgroupsAndGroups_data()
    {
        QTest::addColumn<Position>("from");
        QTest::addColumn<Position>("to");
        QTest::newRow("within a subgroup") << Position { 0, 0, 0 } << Position { 0, 0, 1 };
        // Index 13 is the last of the 14 entries of face-smiling.
        QTest::newRow("next subgroup") << Position { 0, 0, 13 } << Position { 0, 1, 0 };
        // The 16th subgroup, emotion, also has 14 entries, so this is the last entry of group 0.
        QTest::newRow("next group") << Position { 0, 15, 13 } << Position { 1, 0, 0 };
        QTest::newRow("to the end") << Position { 8, 2, 2 } << Position { 9, 0, 0 };
        QTest::newRow("the end stays") << Position { 9, 0, 0 } << Position { 9, 0, 0 };
        QTest::newRow("past the end") << Position { 12, 0, 0 } << Position { 9, 0, 0 };
        QTest::newRow("negative group") << Position { -1, 0, 0 } << Position { 9, 0, 0 };
        // 14 is one past the last entry of face-smiling; it counts as invalid and does not roll
        // over to the next subgroup.
        QTest::newRow("entry out of its subgroup") << Position { 0, 0, 14 } << Position { 9, 0, 0 };
        QTest::newRow("subgroup out of its group") << Position { 8, 3, 0 } << Position { 9, 0, 0 };
    }

    void nextEmojiCrossesSubgroupsAndGroups()
    {
        QFETCH(Position, from);
        QFETCH(Position, to);
        Position p = from;
        // nextEmoji() changes its argument and returns a reference to it, not a copy, so the
        // addresses are compared.
        QCOMPARE(&EmojiTable::nextEmoji(p), &p);
        QCOMPARE(p.group, to.group);
        QCOMPARE(p.subGroup, to.subGroup);
        QCOMPARE(p.entry, to.entry);
    }

    // The category is told from the start of the text only, with a selector or keycap mark right
    // after it taken into account. Rows give the text, its category and what isEmoji() says.
    void classifiesTheFirstCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<EmojiTable::Category>("category");
        QTest::addColumn<bool>("emoji");
        const QString lowHalf(QChar(0xDE00));
        const QString highHalf(QChar(0xD83D));
        QTest::newRow("empty") << QString() << EmojiTable::NotEmoji << false;
        QTest::newRow("letters") << QStringLiteral("abc") << EmojiTable::NotEmoji << false;
        QTest::newRow("face then letters") << codePoints({ 0x1F600, 'a', 'b', 'c' }) << EmojiTable::Emoji << true;
        QTest::newRow("joiner") << codePoints({ 0x200D }) << EmojiTable::Joiner << false;
        QTest::newRow("selector") << codePoints({ 0xFE0F }) << EmojiTable::VariationSelector << false;
        // Skin tones and hair have categories of their own but still count as emoji, unlike the
        // joiner and the selector.
        QTest::newRow("skin tone") << codePoints({ 0x1F3FD }) << EmojiTable::SkinTone << true;
        QTest::newRow("hair") << codePoints({ 0x1F9B3 }) << EmojiTable::HairStyle << true;
        // A keycap needs all three units. It has its own category, and isEmoji() is false for it,
        // although a digit with just the selector is an emoji.
        QTest::newRow("keycap") << codePoints({ '#', 0xFE0F, 0x20E3 }) << EmojiTable::Keycap << false;
        QTest::newRow("keycap without selector") << codePoints({ '#', 0x20E3 }) << EmojiTable::NotEmoji << false;
        QTest::newRow("digit with selector") << codePoints({ '5', 0xFE0F }) << EmojiTable::Emoji << true;
        QTest::newRow("digit alone") << codePoints({ '5' }) << EmojiTable::NotEmoji << false;
        // Below U+0100 a character is an emoji only with the selector after it, while 0x2122 and
        // 0x2764 further down count on their own.
        QTest::newRow("copyright alone") << codePoints({ 0xA9 }) << EmojiTable::NotEmoji << false;
        QTest::newRow("copyright with selector") << codePoints({ 0xA9, 0xFE0F }) << EmojiTable::Emoji << true;
        // The selector alone does not make an emoji: the exclamation mark is in none of the
        // ranges.
        QTest::newRow("exclamation with selector") << codePoints({ '!', 0xFE0F }) << EmojiTable::NotEmoji << false;
        QTest::newRow("trade mark, text style") << codePoints({ 0x2122 }) << EmojiTable::Emoji << true;
        QTest::newRow("heart, text style") << codePoints({ 0x2764 }) << EmojiTable::Emoji << true;
        QTest::newRow("regional indicator") << codePoints({ 0x1F1E9 }) << EmojiTable::Emoji << true;
        QTest::newRow("tag") << codePoints({ 0xE0067 }) << EmojiTable::NotEmoji << false;
        QTest::newRow("below every range") << codePoints({ 0x2000 }) << EmojiTable::NotEmoji << false;
        QTest::newRow("between ranges") << codePoints({ 0x1F6C6 }) << EmojiTable::NotEmoji << false;
        QTest::newRow("last of a range") << codePoints({ 0x1FAF8 }) << EmojiTable::Emoji << true;
        QTest::newRow("after the last range") << codePoints({ 0x1FAF9 }) << EmojiTable::NotEmoji << false;
        QTest::newRow("lone high surrogate") << highHalf << EmojiTable::NotEmoji << false;
        QTest::newRow("lone low surrogate") << lowHalf << EmojiTable::NotEmoji << false;
        QTest::newRow("high surrogate then a letter")
            << highHalf + QStringLiteral("a") << EmojiTable::NotEmoji << false;
        // The second and third units form a valid pair, but the first character is the lone half
        // before them.
        QTest::newRow("high surrogate then a high surrogate")
            << highHalf + highHalf + lowHalf << EmojiTable::NotEmoji << false;
    }

    void classifiesTheFirstCharacter()
    {
        QFETCH(QString, text);
        QFETCH(EmojiTable::Category, category);
        QFETCH(bool, emoji);
        QCOMPARE(EmojiTable::category(text), category);
        QCOMPARE(EmojiTable::isEmoji(text), emoji);
    }

    // Tries both ends of every range and the code points just outside them, but not the inside. A
    // range that is one too long or too short in the table fails here.
    void rangesHoldTheEmojiCodePoints()
    {
        // The code points with the Emoji property, less skin tones and hair components.
        const QList<QPair<char32_t, char32_t>> ranges = { { 0x23, 0x23 }, { 0x2A, 0x2A }, { 0x30, 0x39 },
            { 0xA9, 0xA9 }, { 0xAE, 0xAE }, { 0x203C, 0x203C }, { 0x2049, 0x2049 }, { 0x2122, 0x2122 },
            { 0x2139, 0x2139 }, { 0x2194, 0x2199 }, { 0x21A9, 0x21AA }, { 0x231A, 0x231B }, { 0x2328, 0x2328 },
            { 0x23CF, 0x23CF }, { 0x23E9, 0x23F3 }, { 0x23F8, 0x23FA }, { 0x24C2, 0x24C2 }, { 0x25AA, 0x25AB },
            { 0x25B6, 0x25B6 }, { 0x25C0, 0x25C0 }, { 0x25FB, 0x25FE }, { 0x2600, 0x2604 }, { 0x260E, 0x260E },
            { 0x2611, 0x2611 }, { 0x2614, 0x2615 }, { 0x2618, 0x2618 }, { 0x261D, 0x261D }, { 0x2620, 0x2620 },
            { 0x2622, 0x2623 }, { 0x2626, 0x2626 }, { 0x262A, 0x262A }, { 0x262E, 0x262F }, { 0x2638, 0x263A },
            { 0x2640, 0x2640 }, { 0x2642, 0x2642 }, { 0x2648, 0x2653 }, { 0x265F, 0x2660 }, { 0x2663, 0x2663 },
            { 0x2665, 0x2666 }, { 0x2668, 0x2668 }, { 0x267B, 0x267B }, { 0x267E, 0x267F }, { 0x2692, 0x2697 },
            { 0x2699, 0x2699 }, { 0x269B, 0x269C }, { 0x26A0, 0x26A1 }, { 0x26A7, 0x26A7 }, { 0x26AA, 0x26AB },
            { 0x26B0, 0x26B1 }, { 0x26BD, 0x26BE }, { 0x26C4, 0x26C5 }, { 0x26C8, 0x26C8 }, { 0x26CE, 0x26CF },
            { 0x26D1, 0x26D1 }, { 0x26D3, 0x26D4 }, { 0x26E9, 0x26EA }, { 0x26F0, 0x26F5 }, { 0x26F7, 0x26FA },
            { 0x26FD, 0x26FD }, { 0x2702, 0x2702 }, { 0x2705, 0x2705 }, { 0x2708, 0x270D }, { 0x270F, 0x270F },
            { 0x2712, 0x2712 }, { 0x2714, 0x2714 }, { 0x2716, 0x2716 }, { 0x271D, 0x271D }, { 0x2721, 0x2721 },
            { 0x2728, 0x2728 }, { 0x2733, 0x2734 }, { 0x2744, 0x2744 }, { 0x2747, 0x2747 }, { 0x274C, 0x274C },
            { 0x274E, 0x274E }, { 0x2753, 0x2755 }, { 0x2757, 0x2757 }, { 0x2763, 0x2764 }, { 0x2795, 0x2797 },
            { 0x27A1, 0x27A1 }, { 0x27B0, 0x27B0 }, { 0x27BF, 0x27BF }, { 0x2934, 0x2935 }, { 0x2B05, 0x2B07 },
            { 0x2B1B, 0x2B1C }, { 0x2B50, 0x2B50 }, { 0x2B55, 0x2B55 }, { 0x3030, 0x3030 }, { 0x303D, 0x303D },
            { 0x3297, 0x3297 }, { 0x3299, 0x3299 }, { 0x1F004, 0x1F004 }, { 0x1F0CF, 0x1F0CF }, { 0x1F170, 0x1F171 },
            { 0x1F17E, 0x1F17F }, { 0x1F18E, 0x1F18E }, { 0x1F191, 0x1F19A }, { 0x1F1E6, 0x1F1FF },
            { 0x1F201, 0x1F202 }, { 0x1F21A, 0x1F21A }, { 0x1F22F, 0x1F22F }, { 0x1F232, 0x1F23A },
            { 0x1F250, 0x1F251 }, { 0x1F300, 0x1F321 }, { 0x1F324, 0x1F393 }, { 0x1F396, 0x1F397 },
            { 0x1F399, 0x1F39B }, { 0x1F39E, 0x1F3F0 }, { 0x1F3F3, 0x1F3F5 }, { 0x1F3F7, 0x1F3FA },
            { 0x1F400, 0x1F4FD }, { 0x1F4FF, 0x1F53D }, { 0x1F549, 0x1F54E }, { 0x1F550, 0x1F567 },
            { 0x1F56F, 0x1F570 }, { 0x1F573, 0x1F57A }, { 0x1F587, 0x1F587 }, { 0x1F58A, 0x1F58D },
            { 0x1F590, 0x1F590 }, { 0x1F595, 0x1F596 }, { 0x1F5A4, 0x1F5A5 }, { 0x1F5A8, 0x1F5A8 },
            { 0x1F5B1, 0x1F5B2 }, { 0x1F5BC, 0x1F5BC }, { 0x1F5C2, 0x1F5C4 }, { 0x1F5D1, 0x1F5D3 },
            { 0x1F5DC, 0x1F5DE }, { 0x1F5E1, 0x1F5E1 }, { 0x1F5E3, 0x1F5E3 }, { 0x1F5E8, 0x1F5E8 },
            { 0x1F5EF, 0x1F5EF }, { 0x1F5F3, 0x1F5F3 }, { 0x1F5FA, 0x1F64F }, { 0x1F680, 0x1F6C5 },
            { 0x1F6CB, 0x1F6D2 }, { 0x1F6D5, 0x1F6D7 }, { 0x1F6DC, 0x1F6E5 }, { 0x1F6E9, 0x1F6E9 },
            { 0x1F6EB, 0x1F6EC }, { 0x1F6F0, 0x1F6F0 }, { 0x1F6F3, 0x1F6FC }, { 0x1F7E0, 0x1F7EB },
            { 0x1F7F0, 0x1F7F0 }, { 0x1F90C, 0x1F93A }, { 0x1F93C, 0x1F945 }, { 0x1F947, 0x1F9AF },
            { 0x1F9B4, 0x1F9FF }, { 0x1FA70, 0x1FA7C }, { 0x1FA80, 0x1FA88 }, { 0x1FA90, 0x1FABD },
            { 0x1FABF, 0x1FAC5 }, { 0x1FACE, 0x1FADB }, { 0x1FAE0, 0x1FAE8 }, { 0x1FAF0, 0x1FAF8 } };
        QCOMPARE(ranges.size(), 153);
        // Below U+0100 only the emoji presentation counts, so a selector follows there.
        const auto at = [](char32_t point) -> QString {
            // So 0xA9 is tried as 0xA9 0xFE0F, and 0x2122 as it stands.
            return codePoints({ point }) + (point < 0x100 ? QString(QChar(0xFE0F)) : QString());
        };
        for (const auto &range : ranges) {
            QCOMPARE(EmojiTable::category(at(range.first)), EmojiTable::Emoji);
            QCOMPARE(EmojiTable::category(at(range.second)), EmojiTable::Emoji);
            // Only Emoji is ruled out, because a neighbour may have another category: 0x1F3FA is
            // followed by the skin tone 0x1F3FB, and 0x1F9AF by the hair component 0x1F9B0. Two
            // ranges that touch would fail, so they must be written as one.
            QVERIFY(EmojiTable::category(at(range.first - 1)) != EmojiTable::Emoji);
            QVERIFY(EmojiTable::category(at(range.second + 1)) != EmojiTable::Emoji);
        }
    }

    // Each row gives a text and the flat list that allMatches() has to return for it, so what is
    // left over after a match is checked along with the match.
    void findsEmojiSequences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("matches"); // start, length, start, length ...
        const QChar high(0xD83D);
        QTest::newRow("empty") << QString() << QList<int> {};
        QTest::newRow("no emoji") << QStringLiteral("abc") << QList<int> {};
        QTest::newRow("between letters") << codePoints({ 'a', 0x1F600, 'b' }) << QList<int> { 1, 2 };
        QTest::newRow("two faces") << codePoints({ 0x1F600, 0x1F600 }) << QList<int> { 0, 2, 2, 2 };
        QTest::newRow("skin tone") << codePoints({ 0x1F44B, 0x1F3FD }) << QList<int> { 0, 4 };
        // One skin tone is taken; the next one starts a match of its own at 4.
        QTest::newRow("second skin tone") << codePoints({ 0x1F44D, 0x1F3FD, 0x1F3FD }) << QList<int> { 0, 4, 4, 2 };
        QTest::newRow("skin tone alone") << codePoints({ 0x1F3FD }) << QList<int> { 0, 2 };
        QTest::newRow("red hair") << codePoints({ 0x1F468, 0x200D, 0x1F9B0 }) << QList<int> { 0, 5 };
        QTest::newRow("bald") << codePoints({ 0x1F468, 0x200D, 0x1F9B3 }) << QList<int> { 0, 5 };
        QTest::newRow("astronaut with skin tone")
            << codePoints({ 0x1F9D1, 0x1F3FD, 0x200D, 0x1F680 }) << QList<int> { 0, 7 };
        // 2 + 1 + 1 + 2 + 1 = 7: a selector is taken on both sides of the joiner.
        QTest::newRow("eye in speech bubble")
            << codePoints({ 0x1F441, 0xFE0F, 0x200D, 0x1F5E8, 0xFE0F }) << QList<int> { 0, 7 };
        // Four people of 2 units and three joiners: 4 * 2 + 3 = 11.
        QTest::newRow("family of four") << codePoints({ 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466 })
                                        << QList<int> { 0, 11 };
        // A joiner belongs to the match even when nothing joinable follows, so the length is 3 and
        // the letter stays outside.
        QTest::newRow("joiner then a letter") << codePoints({ 0x1F600, 0x200D, 'a' }) << QList<int> { 0, 3 };
        QTest::newRow("joiner at the end") << codePoints({ 0x1F600, 0x200D }) << QList<int> { 0, 3 };
        QTest::newRow("second selector") << codePoints({ 0x2764, 0xFE0F, 0xFE0F }) << QList<int> { 0, 2 };
        QTest::newRow("text presentation heart") << codePoints({ 0x2764 }) << QList<int> { 0, 1 };
        QTest::newRow("trade mark") << codePoints({ 0x2122 }) << QList<int> { 0, 1 };
        QTest::newRow("country flag") << codePoints({ 0x1F1E9, 0x1F1EA }) << QList<int> { 0, 4 };
        QTest::newRow("two country flags")
            << codePoints({ 0x1F1E9, 0x1F1EA, 0x1F1EB, 0x1F1F7 }) << QList<int> { 0, 4, 4, 4 };
        // Regional indicators go in pairs from the left, so the third is left as a match of its
        // own.
        QTest::newRow("three regional indicators")
            << codePoints({ 0x1F1E9, 0x1F1EA, 0x1F1EB }) << QList<int> { 0, 4, 4, 2 };
        // The flag and six tags, the last being the cancel tag, take 2 units each: 7 * 2 = 14.
        QTest::newRow("subdivision flag")
            << codePoints({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F }) << QList<int> { 0, 14 };
        QTest::newRow("subdivision flag then face")
            << codePoints({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F, 0x1F600 })
            << QList<int> { 0, 14, 14, 2 };
        // Tags are taken as far as they go, 2 + 2 * 2 = 6, even if the cancel tag does not come.
        QTest::newRow("tags without the cancel tag")
            << codePoints({ 0x1F3F4, 0xE0067, 0xE0062, 'a' }) << QList<int> { 0, 6 };
        // After a face the tags are not taken, and on their own they give no match.
        QTest::newRow("tags after a face") << codePoints({ 0x1F600, 0xE0067, 0xE007F }) << QList<int> { 0, 2 };
        QTest::newRow("pirate flag") << codePoints({ 0x1F3F4, 0x200D, 0x2620, 0xFE0F }) << QList<int> { 0, 5 };
        QTest::newRow("keycap") << codePoints({ '#', 0xFE0F, 0x20E3 }) << QList<int> { 0, 3 };
        // A keycap is carried on by a keycap or a face that follows directly, giving one match of
        // 3 + 3 or 3 + 2. The other way round, a face does not take in a keycap.
        QTest::newRow("two keycaps") << codePoints({ '1', 0xFE0F, 0x20E3, '2', 0xFE0F, 0x20E3 }) << QList<int> { 0, 6 };
        QTest::newRow("keycap then face") << codePoints({ '#', 0xFE0F, 0x20E3, 0x1F600 }) << QList<int> { 0, 5 };
        QTest::newRow("face then keycap") << codePoints({ 0x1F600, '#', 0xFE0F, 0x20E3 }) << QList<int> { 0, 2, 2, 3 };
        // Unlike after a face, a joiner after a keycap stays outside the match.
        QTest::newRow("keycap then joiner") << codePoints({ '#', 0xFE0F, 0x20E3, 0x200D }) << QList<int> { 0, 3 };
        QTest::newRow("digit with selector") << codePoints({ '5', 0xFE0F }) << QList<int> { 0, 2 };
        QTest::newRow("digit alone") << codePoints({ '5' }) << QList<int> {};
        QTest::newRow("copyright alone") << codePoints({ 0xA9 }) << QList<int> {};
        QTest::newRow("copyright with selector") << codePoints({ 0xA9, 0xFE0F }) << QList<int> { 0, 2 };
        QTest::newRow("exclamation with selector") << codePoints({ '!', 0xFE0F }) << QList<int> {};
        QTest::newRow("lone high surrogate at the end") << QStringLiteral("ab") + high << QList<int> {};
        // The high half must not swallow the letter, nor the face after it.
        QTest::newRow("high surrogate before a face") << QString(high) + codePoints({ 0x1F600 }) << QList<int> { 1, 2 };
        // Units 0 and 1 are the first face, 2 is the lone half that is skipped, and the second
        // face starts at 3.
        QTest::newRow("high surrogate inside a sequence")
            << codePoints({ 0x1F600 }) + high + codePoints({ 0x1F601 }) << QList<int> { 0, 2, 3, 2 };
    }

    void findsEmojiSequences()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, matches);
        QCOMPARE(allMatches(text), matches);
    }

    // Varies the start of the search; no match is reported as start -1 with length 0.
    void searchStartsWhereAsked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        const QString faces = codePoints({ 0x1F600, 'a', 0x1F601 });
        // The first face is units 0 and 1, the letter 2, the second face 3 and 4. Starting at 1
        // hits a low half, which matches nothing, so the face at 3 is found.
        QTest::newRow("inside a surrogate pair") << faces << 1 << 3 << 2;
        QTest::newRow("at the end") << faces << 5 << -1 << 0;
        QTest::newRow("past the end") << faces << 50 << -1 << 0;
        // A negative start finds nothing; it is not taken as 0 or counted from the end.
        QTest::newRow("negative") << faces << -1 << -1 << 0;
        QTest::newRow("far negative") << faces << -100000 << -1 << 0;
    }

    void searchStartsWhereAsked()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, start);
        QFETCH(int, length);
        const EmojiTable::Match match = EmojiTable::findEmoji(text, from);
        QCOMPARE(match.start, start);
        QCOMPARE(int(match.text.size()), length);
    }

    // The search has to agree with the catalogue: a sequence that it splits or cuts short would
    // give a shorter text than the entry's code.
    void everyEntryIsFoundWhole()
    {
        // Flags too: a pair of regional indicators, the black flag with its tags.
        for (const EmojiTable::Group &group : EmojiTable::instance().groups) {
            for (const EmojiTable::SubGroup &subGroup : group.subGroups) {
                for (const EmojiTable::Entry &entry : subGroup.entries) {
                    const EmojiTable::Match match = EmojiTable::findEmoji(entry.code, 0);
                    QCOMPARE(match.start, 0);
                    QCOMPARE(match.text, QStringView(entry.code));
                }
            }
        }
    }
};

KIVORA_TEST(EmojiTableTest)
#include "tst_emojitable.moc"
