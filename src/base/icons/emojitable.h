#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <utility>
#include <vector>

// The built-in emoji catalogue (Unicode Emoji 15.1) and the emoji finder over text.
// Positions and lengths count UTF-16 code units. Built once on first use, read-only after.
class EmojiTable {
public:
    struct Entry {
        QString code; // the fully-qualified sequence
        QString name;
    };

    struct SubGroup {
        QString name;
        QList<Entry> entries;
    };

    struct Group {
        QString name;
        QList<SubGroup> subGroups;
    };

    struct Position {
        int group = 0;
        int subGroup = 0;
        int entry = 0;

        bool operator==(const Position &other) const
        {
            return group == other.group && subGroup == other.subGroup && entry == other.entry;
        }
        bool operator!=(const Position &other) const { return !(*this == other); }
    };

    // A view into the searched string, which must outlive it; nothing found is an empty
    // text with start -1.
    struct Match {
        QStringView text;
        int start = -1;
    };

    enum Category { NotEmoji, Emoji, SkinTone, HairStyle, Joiner, VariationSelector, Keycap };

    static constexpr int groupCount = 9;

    static const EmojiTable &instance();

    // Advances to the next entry in catalogue order; the end is (9, 0, 0), where it stays.
    static Position &nextEmoji(Position &position);
    static Match findEmoji(const QString &text, int from);
    static bool isEmoji(const QString &text);
    // Looks past the first character (selectors, keycaps), so the view runs to the end of
    // the searched text.
    static Category category(QStringView text);

    const std::array<Group, groupCount> groups;

    EmojiTable(const EmojiTable &) = delete;
    EmojiTable &operator=(const EmojiTable &) = delete;

private:
    EmojiTable();
    bool inRanges(char32_t codePoint) const;

    // Sorted by first code point; disjoint.
    std::vector<std::pair<char32_t, char32_t>> ranges;
};
