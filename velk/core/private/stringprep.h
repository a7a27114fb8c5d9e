#pragma once

#include <QtCore/QtGlobal>

class QString;

namespace XMPP {

// String preparation (RFC 3454) over UTF-16 strings. A profile is an array of
// table-driven steps ending with a step of kind StringprepEnd; one engine runs any profile.

// One row of a character table: the range first..last, and for mapping tables the
// replacement (up to four code points, then zeros; all zeros maps to nothing).
struct Stringprep_table_element {
    quint32 first;
    quint32 last;
    quint32 map[4];
};

// One step of a profile.
struct Stringprep_table {
    qint32 kind; // a Stringprep_step_kind
    quint32 flags; // decides together with the caller's flags whether the step applies
    const Stringprep_table_element *table;
    quint64 count; // rows in table, without its trailing all-zero row
};

enum Stringprep_step_kind : qint32 {
    StringprepEnd = 0,
    StringprepNormalizeKC = 1,
    StringprepBidi = 2,
    StringprepMap = 3,
    StringprepUnassigned = 4,
    StringprepProhibit = 5,
    StringprepBidiProhibit = 6,
    StringprepBidiRandALCat = 7,
    StringprepBidiLCat = 8,
};

// The caller's flags, a bit set. Any bit other than the two named ones switches
// the unassigned check off.
enum Stringprep_profile_flags : quint32 {
    StringprepNoFlags = 0,
    StringprepSkipNormalization = 1,
    StringprepCheckUnassigned = 4,
};

enum Stringprep_result : qint32 {
    StringprepOk = 0,
    StringprepUnassignedCodePoint = 1,
    StringprepProhibitedCodePoint = 2,
    StringprepBidiMixedDirections = 3,
    StringprepBidiRandALCatNotAtEnds = 4,
    StringprepBidiProhibitedCodePoint = 5,
    StringprepProfileError = 101,
    StringprepFlagError = 102,
};

struct Stringprep_profiles {
    const char *name;
    const Stringprep_table *profile;
};

// Runs the profile on text. On StringprepOk the text holds the prepared string;
// on any other result it is left untouched.
qint32 stringprep(QString &text, Stringprep_profile_flags flags, const Stringprep_table *profile);
qint32 stringprep_4i(QString &text, Stringprep_profile_flags flags, const Stringprep_table *profile);

extern const Stringprep_table stringprep_nameprep[];
extern const Stringprep_table stringprep_xmpp_nodeprep[];
extern const Stringprep_table stringprep_xmpp_resourceprep[];
extern const Stringprep_table stringprep_saslprep[];
extern const Stringprep_table stringprep_kerberos5[];
extern const Stringprep_table stringprep_plain[];
extern const Stringprep_table stringprep_trace[];
extern const Stringprep_table stringprep_iscsi[];

// Every profile by name, ending with an entry whose name is null.
extern const Stringprep_profiles stringprep_profiles[];

// Tables that belong to one profile each; the tables of RFC 3454 itself are in
// stringprep_tables.h.
extern const Stringprep_table_element stringprep_xmpp_nodeprep_prohibit[];
extern const Stringprep_table_element stringprep_saslprep_space_map[];
extern const Stringprep_table_element stringprep_iscsi_prohibit[];

} // namespace XMPP
