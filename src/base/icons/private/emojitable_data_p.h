#pragma once

// The compiled-in emoji catalogue, written by scripts/gen-emoji-table.py.
namespace EmojiTableData {

struct EntryData {
    const char *code; // UTF-8
    const char *name;
};

struct SubGroupData {
    const char *name;
    int entryCount;
};

struct GroupData {
    const char *name;
    int subGroupCount;
};

struct RangeData {
    char32_t first;
    char32_t last;
};

// In catalogue order: the subgroups follow one another group by group, and the entries
// subgroup by subgroup.
extern const EntryData entries[];
extern const SubGroupData subGroups[];
extern const GroupData groups[];
extern const RangeData ranges[];
extern const int entryCount;
extern const int subGroupCount;
extern const int groupCount;
extern const int rangeCount;

} // namespace EmojiTableData
