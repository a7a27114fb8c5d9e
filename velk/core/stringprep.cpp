/*
 * Prepares Unicode text for comparison by running it through a profile, which is an array of steps
 * ending in StringprepEnd. The text is unpacked from UTF-16 into code points, and each step then
 * maps, normalises or checks that working copy in the order listed. The first failed check ends
 * the run with its code, and the caller's string is replaced only after the last step succeeds.
 * The second half holds the profiles themselves, built from the RFC 3454 tables and a few small
 * ones, and a list that finds them by name. Every table must be sorted, because lookups use binary
 * search.
 */
#include "stringprep.h"
#include "stringprep_tables.h"

#include <QtCore/QString>

#include <vector>

namespace XMPP {

namespace {

using CodePoints = std::vector<char32_t>;

// Flags words of steps that only some callers want: every bit set except one.
constexpr quint32 allButBit2 = ~quint32(2);
// With this word a step runs for caller flags 0 or 4, and is left out for 1 or 5, which share bit
// 1 with it.
constexpr quint32 allButBit4 = ~quint32(4);

// A step whose word has any of the low 31 bits set is left out when the caller shares
// one of them; a word of only the top bit applies when the caller shares it; 0 always applies.
bool stepApplies(quint32 stepFlags, quint32 callerFlags)
{
    // The top bit is masked off for this test only; the comparison below it uses the whole word,
    // so a caller's top bit can also leave a step out.
    if (stepFlags & 0x7fffffffu)
        return (stepFlags & callerFlags) == 0;
    // For a word of 0x80000000 the caller must have the top bit set too; with caller flags 0 the
    // step is left out.
    return stepFlags == 0 || (stepFlags & callerFlags) != 0;
}

// Finds the row whose inclusive range holds the code point, or returns null. The rows must be in
// ascending order without overlap, and step.count must not include the all-zero closing row, which
// would break that order.
const Stringprep_table_element *findRow(const Stringprep_table &step, char32_t cp)
{
    // The candidates are the rows from low up to, but not including, high. Looking up U+2003 in
    // the six rows of the SASLprep space map tries row 3 (202F), then row 1 (1680), then row 2
    // (2000 to 200B), which matches.
    quint64 low = 0;
    quint64 high = step.count;
    while (low < high) {
        // Written this way so that the sum of two large indexes cannot overflow.
        const quint64 mid = low + (high - low) / 2;
        const Stringprep_table_element &row = step.table[mid];
        if (cp < row.first)
            high = mid;
        else if (cp > row.last)
            low = mid + 1;
        else
            return &row;
    }
    return nullptr;
}

// Stops at the first hit. Empty text gives false, so it passes every prohibition table.
bool anyInTable(const CodePoints &text, const Stringprep_table &step)
{
    for (char32_t cp : text) {
        if (findRow(step, cp))
            return true;
    }
    return false;
}

// Unpaired surrogates are kept as code points of their own, so that the
// surrogate table can reject them.
CodePoints toCodePoints(const QString &s)
{
    CodePoints out;
    out.reserve(std::size_t(s.size()) * 2);
    const QChar *p = s.constData();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        // A pair is joined only when both halves are present: D83D DE00 becomes the one code point
        // 1F600. The bound on i + 1 keeps a high half at the very end from reading past the
        // string.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, p[i + 1].unicode()));
            // Steps over the low half, which has already been used.
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

// Goes back to UTF-16, splitting code points above U+FFFF into two units. A lone surrogate is
// below that limit and is written as the single unit it was.
QString fromCodePoints(const CodePoints &text)
{
    QString out;
    out.reserve(qsizetype(text.size()));
    for (char32_t cp : text) {
        if (QChar::requiresSurrogates(cp)) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
    }
    return out;
}

// Builds the result in a new buffer: erasing and inserting in place would cost time
// quadratic in the length, and addresses come from the network.
void mapText(CodePoints &text, const Stringprep_table &step)
{
    CodePoints out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // A row gives every code point in its range the same replacement, of up to four code
        // points ended by the first zero. A row whose map starts with zero therefore deletes the
        // code point, which is how tables of characters "mapped to nothing" work.
        const Stringprep_table_element *row = findRow(step, cp);
        if (!row) {
            out.push_back(cp);
            continue;
        }
        // The replacement is never mapped again by the same step.
        for (std::size_t k = 0; k < 4 && row->map[k] != 0; ++k)
            out.push_back(row->map[k]);
    }
    text.swap(out);
}

// Applies the RFC 3454 rules for right-to-left text. One pass over the profile collects what the
// text contains, and the verdict comes afterwards, since the rules compare the results of several
// tables.
qint32 checkBidi(const CodePoints &text, const Stringprep_table *profile)
{
    bool haveForbidden = false;
    const Stringprep_table *randAL = nullptr;
    bool haveLCat = false;
    bool containsRandAL = false;
    bool containsL = false;

    // Starts at the beginning of the profile and picks tables by kind, because the bidi tables are
    // listed after the step that calls this function.
    for (const Stringprep_table *step = profile; step->kind != StringprepEnd; ++step) {
        switch (step->kind) {
        case StringprepBidiProhibit:
            haveForbidden = true;
            if (anyInTable(text, *step))
                return StringprepBidiProhibitedCodePoint;
            break;
        case StringprepBidiRandALCat:
            randAL = step;
            if (anyInTable(text, *step))
                containsRandAL = true;
            break;
        case StringprepBidiLCat:
            haveLCat = true;
            if (anyInTable(text, *step))
                containsL = true;
            break;
        default:
            break;
        }
    }

    // A profile that asks for the bidi check must supply all three tables; otherwise this error is
    // returned even for plain ASCII text.
    if (!haveForbidden || !randAL || !haveLCat)
        return StringprepProfileError;
    // Hebrew U+05D0 together with a Latin "a" is refused here.
    if (containsRandAL && containsL)
        return StringprepBidiMixedDirections;
    // U+05D0 followed by "1" fails because the text ends in a digit, while U+05D0, "1", U+05D0
    // passes. front() and back() need a non-empty text, which containsRandAL guarantees.
    if (containsRandAL && (!findRow(*randAL, text.front()) || !findRow(*randAL, text.back())))
        return StringprepBidiRandALCatNotAtEnds;
    return StringprepOk;
}

} // namespace

// Gives the same result codes as stringprep_4i(), to which it hands all the work.
qint32 stringprep(QString &text, Stringprep_profile_flags flags, const Stringprep_table *profile)
{
    return stringprep_4i(text, flags, profile);
}

// The profile must not be null and must end in StringprepEnd, as nothing else stops the loop. On
// any error the caller's text keeps its old value, since the steps work on a copy.
qint32 stringprep_4i(QString &text, Stringprep_profile_flags flags, const Stringprep_table *profile)
{
    CodePoints work = toCodePoints(text);

    for (const Stringprep_table *step = profile; step->kind != StringprepEnd; ++step) {
        switch (step->kind) {
        case StringprepNormalizeKC:
            // This leaves the switch, not the loop: the text stays as it is and the next step
            // follows.
            if (!stepApplies(step->flags, flags))
                break;
            // A normalisation step with word 0 is mandatory, so a request to skip it is an error
            // and is not silently ignored. The profiles below that normalise all use such a step;
            // "plain" and "trace" have none, so the request does not fail there.
            if ((flags & StringprepSkipNormalization) && step->flags == 0)
                return StringprepFlagError;
            // Unicode 3.2, as RFC 3454 requires: later versions would normalise code
            // points that the tables treat as unassigned, and preparing the result
            // again would then change it (U+213B becomes "FAX", then "fax").
            work = toCodePoints(fromCodePoints(work).normalized(QString::NormalizationForm_KC, QChar::Unicode_3_2));
            break;
        case StringprepBidi:
            // Judges the text as the earlier steps left it, so a profile must list its mappings
            // and normalisation first. A non-zero code ends the run.
            if (const qint32 rc = checkBidi(work, profile))
                return rc;
            break;
        case StringprepMap:
            if (stepApplies(step->flags, flags))
                mapText(work, *step);
            break;
        case StringprepUnassigned:
            // Needs the caller's explicit request as well as a matching flags word. Without the
            // request, code points unknown to Unicode 3.2 pass.
            if (stepApplies(step->flags, flags) && (flags & StringprepCheckUnassigned) && anyInTable(work, *step))
                return StringprepUnassignedCodePoint;
            break;
        // The flags word is not consulted: a prohibition holds for every caller.
        case StringprepProhibit:
            if (anyInTable(work, *step))
                return StringprepProhibitedCodePoint;
            break;
        // These must be accepted here although they do nothing, or the default branch would reject
        // each profile that has a bidi check.
        case StringprepBidiProhibit:
        case StringprepBidiRandALCat:
        case StringprepBidiLCat:
            break; // read by the bidi step
        default:
            return StringprepProfileError;
        }
    }

    text = fromCodePoints(work);
    return StringprepOk;
}

// Characters that Nodeprep forbids beyond the shared tables, among them '/' and '@', which
// separate the parts of a JID. Keep new rows in ascending order and the zero row last.
const Stringprep_table_element stringprep_xmpp_nodeprep_prohibit[] = {
    { 0x0022, 0x0022, {} },
    { 0x0026, 0x0026, {} },
    { 0x0027, 0x0027, {} },
    { 0x002F, 0x002F, {} },
    { 0x003A, 0x003A, {} },
    { 0x003C, 0x003C, {} },
    { 0x003E, 0x003E, {} },
    { 0x0040, 0x0040, {} },
    { 0, 0, {} },
};

// RFC 4013: non-ASCII spaces become the ASCII space.
const Stringprep_table_element stringprep_saslprep_space_map[] = {
    { 0x00A0, 0x00A0, { 0x0020 } },
    { 0x1680, 0x1680, { 0x0020 } },
    { 0x2000, 0x200B, { 0x0020 } },
    { 0x202F, 0x202F, { 0x0020 } },
    { 0x205F, 0x205F, { 0x0020 } },
    { 0x3000, 0x3000, { 0x0020 } },
    { 0, 0, {} },
};

// RFC 3722: ASCII punctuation other than '-', '.' and ':', and the ideographic full stop.
const Stringprep_table_element stringprep_iscsi_prohibit[] = {
    { 0x0000, 0x002C, {} },
    { 0x002F, 0x002F, {} },
    { 0x003B, 0x0040, {} },
    { 0x005B, 0x0060, {} },
    { 0x007B, 0x007F, {} },
    { 0x3002, 0x3002, {} },
    { 0, 0, {} },
};

namespace {

// Taking the array by reference lets the compiler supply N: the Nodeprep table above has nine rows
// with its closing one, so this gives 8. A bare pointer would not compile.
template<std::size_t N> constexpr quint64 rowsOf(const Stringprep_table_element (&)[N])
{
    return N - 1; // the trailing all-zero row is not counted
}

// Takes the flags last so that they can be left out, then puts the values into the order of the
// struct.
constexpr Stringprep_table step(
    Stringprep_step_kind kind, const Stringprep_table_element *table, quint64 count, quint32 flags = 0)
{
    return Stringprep_table { kind, flags, table, count };
}

// Expands to two arguments, the table and its row count, so the two cannot come from different
// tables. B_1 gives stringprep_rfc3454_B_1 and stringprep_rfc3454_B_1_rows.
#define STRINGPREP_RFC_TABLE(name) stringprep_rfc3454_##name, stringprep_rfc3454_##name##_rows

constexpr Stringprep_table normalizeStep { StringprepNormalizeKC, 0, nullptr, 0 };
// Carries no table of its own; checkBidi() finds the tables in the rest of the profile.
constexpr Stringprep_table bidiStep { StringprepBidi, 0, nullptr, 0 };
// Must close every profile.
constexpr Stringprep_table endStep { StringprepEnd, 0, nullptr, 0 };

} // namespace

// Order matters: U+00A0 is normalised to an ASCII space before C_1_2, the table of non-ASCII
// spaces, is read, so it passes. C_8 appears twice on purpose, once as a plain prohibition and
// once because checkBidi() requires a table of that kind.
const Stringprep_table stringprep_nameprep[] = {
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_1)),
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_2)),
    normalizeStep,
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_1_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_3)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_4)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_5)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_6)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_7)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_9)),
    bidiStep,
    step(StringprepBidiProhibit, STRINGPREP_RFC_TABLE(C_8), allButBit2),
    step(StringprepBidiRandALCat, STRINGPREP_RFC_TABLE(D_1)),
    step(StringprepBidiLCat, STRINGPREP_RFC_TABLE(D_2)),
    step(StringprepUnassigned, STRINGPREP_RFC_TABLE(A_1), allButBit4),
    endStep,
};

// B_2 folds case, so "Juliet" and "juliet" become the same name. Unlike Nameprep this also forbids
// the ASCII space through C_1_1, so a U+00A0 that normalisation turned into a space is refused.
const Stringprep_table stringprep_xmpp_nodeprep[] = {
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_1)),
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_2)),
    normalizeStep,
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_1_1)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_1_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_1)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_3)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_4)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_5)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_6)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_7)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_9)),
    step(StringprepProhibit, stringprep_xmpp_nodeprep_prohibit, rowsOf(stringprep_xmpp_nodeprep_prohibit)),
    bidiStep,
    step(StringprepBidiProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepBidiRandALCat, STRINGPREP_RFC_TABLE(D_1)),
    step(StringprepBidiLCat, STRINGPREP_RFC_TABLE(D_2)),
    step(StringprepUnassigned, STRINGPREP_RFC_TABLE(A_1), allButBit4),
    endStep,
};

// There is no B_2 step, so case is kept and "Home" and "home" stay different. C_1_1 is absent too,
// which allows ASCII spaces.
const Stringprep_table stringprep_xmpp_resourceprep[] = {
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_1)),
    normalizeStep,
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_1_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_1)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_3)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_4)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_5)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_6)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_7)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_9)),
    bidiStep,
    step(StringprepBidiProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepBidiRandALCat, STRINGPREP_RFC_TABLE(D_1), allButBit2),
    step(StringprepBidiLCat, STRINGPREP_RFC_TABLE(D_2), allButBit2),
    step(StringprepUnassigned, STRINGPREP_RFC_TABLE(A_1), allButBit4),
    endStep,
};

// The space map must come before B_1. U+200B is in both tables: in this order it becomes a space,
// while the other order would delete it and give a different password. Case is kept.
const Stringprep_table stringprep_saslprep[] = {
    step(StringprepMap, stringprep_saslprep_space_map, rowsOf(stringprep_saslprep_space_map)),
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_1)),
    normalizeStep,
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_1_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_1)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_3)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_4)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_5)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_6)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_7)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_9)),
    bidiStep,
    step(StringprepBidiProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepBidiRandALCat, STRINGPREP_RFC_TABLE(D_1), allButBit2),
    step(StringprepBidiLCat, STRINGPREP_RFC_TABLE(D_2), allButBit2),
    step(StringprepUnassigned, STRINGPREP_RFC_TABLE(A_1), allButBit4),
    endStep,
};

// Matches Nameprep step for step except that B_3 stands in place of B_2.
const Stringprep_table stringprep_kerberos5[] = {
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_1)),
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_3)),
    normalizeStep,
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_1_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_3)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_4)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_5)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_6)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_7)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_9)),
    bidiStep,
    step(StringprepBidiProhibit, STRINGPREP_RFC_TABLE(C_8), allButBit2),
    step(StringprepBidiRandALCat, STRINGPREP_RFC_TABLE(D_1)),
    step(StringprepBidiLCat, STRINGPREP_RFC_TABLE(D_2)),
    step(StringprepUnassigned, STRINGPREP_RFC_TABLE(A_1), allButBit4),
    endStep,
};

// Has no mapping and no normalisation, so text is either accepted unchanged or refused. Without an
// A_1 table it never reports unassigned code points.
const Stringprep_table stringprep_plain[] = {
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_1)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_3)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_4)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_5)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_6)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_9)),
    bidiStep,
    step(StringprepBidiProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepBidiRandALCat, STRINGPREP_RFC_TABLE(D_1), allButBit2),
    step(StringprepBidiLCat, STRINGPREP_RFC_TABLE(D_2), allButBit2),
    endStep,
};

// Holds the same steps as stringprep_plain but as a separate array, so a change to one does not
// reach the other.
const Stringprep_table stringprep_trace[] = {
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_1)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_3)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_4)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_5)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_6)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_9)),
    bidiStep,
    step(StringprepBidiProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepBidiRandALCat, STRINGPREP_RFC_TABLE(D_1), allButBit2),
    step(StringprepBidiLCat, STRINGPREP_RFC_TABLE(D_2), allButBit2),
    endStep,
};

// B_2 has already turned capitals into small letters when the last prohibition table is read,
// which is why that table can leave out the range 0041 to 005A.
const Stringprep_table stringprep_iscsi[] = {
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_1)),
    step(StringprepMap, STRINGPREP_RFC_TABLE(B_2)),
    normalizeStep,
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_1_1)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_1_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_1)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_2_2)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_3)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_4)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_5)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_6)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_7)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepProhibit, STRINGPREP_RFC_TABLE(C_9)),
    step(StringprepProhibit, stringprep_iscsi_prohibit, rowsOf(stringprep_iscsi_prohibit)),
    bidiStep,
    step(StringprepBidiProhibit, STRINGPREP_RFC_TABLE(C_8)),
    step(StringprepBidiRandALCat, STRINGPREP_RFC_TABLE(D_1), allButBit2),
    step(StringprepBidiLCat, STRINGPREP_RFC_TABLE(D_2), allButBit2),
    step(StringprepUnassigned, STRINGPREP_RFC_TABLE(A_1), allButBit4),
    endStep,
};

#undef STRINGPREP_RFC_TABLE

// Pairs each name with its profile; the null row marks the end. Two of the names lead to the same
// iSCSI array.
const Stringprep_profiles stringprep_profiles[] = {
    { "Nameprep", stringprep_nameprep },
    { "KRBprep", stringprep_kerberos5 },
    { "Nodeprep", stringprep_xmpp_nodeprep },
    { "Resourceprep", stringprep_xmpp_resourceprep },
    { "plain", stringprep_plain },
    { "trace", stringprep_trace },
    { "SASLprep", stringprep_saslprep },
    { "ISCSIprep", stringprep_iscsi },
    { "iSCSI", stringprep_iscsi },
    { nullptr, nullptr },
};

} // namespace XMPP
