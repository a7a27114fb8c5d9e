#!/usr/bin/env python3
"""Writes the character tables of RFC 3454 (string preparation) as C++ source.

Output: velk/core/private/stringprep_tables.h and velk/core/stringprep_tables.cpp. Both are
committed; run this again only to change how the tables are written:

    python3 scripts/gen-stringprep-tables.py [OUTPUT_DIR]

OUTPUT_DIR defaults to velk/core of this checkout; the header goes to its private/
folder, as only the library reads it. The result depends only on the
Unicode 3.2 data that Python's standard library carries (unicodedata.ucd_3_2_0,
used by the stringprep module), so any Python 3 gives the same files.

Where the tables come from:
- A.1, C.1.1 to C.9, D.1, D.2: the stringprep module's in_table_* predicates, walked
  over every code point and written as maximal ranges.
- B.1: in_table_b1, one row per code point, each mapped to nothing.
- B.2: map_table_b2, one row per mapped code point. The module derives it from the
  running interpreter's case mappings too, so rows whose source or result is not
  assigned in Unicode 3.2 are left out (they come from later Unicode versions).
- B.3: the module's map_table_b3 also carries the normalisation-derived mappings
  of B.2, so it cannot be used. B.3 is Unicode 3.2 full case folding; it is taken
  from str.casefold() with the same Unicode 3.2 restriction, plus the rows whose
  folding later Unicode versions dropped (FOLDINGS_DROPPED_AFTER_32).
"""
import os
import stringprep
import sys
import unicodedata

UCD32 = unicodedata.ucd_3_2_0
MAX_CODE_POINT = 0x10FFFF


def assigned_in_32(ch):
    return UCD32.category(ch) != 'Cn'


def ranges(predicate):
    rows = []
    start = None
    for cp in range(MAX_CODE_POINT + 1):
        if predicate(chr(cp)):
            if start is None:
                start = cp
            end = cp
        elif start is not None:
            rows.append((start, end, ''))
            start = None
    if start is not None:
        rows.append((start, end, ''))
    return rows


def mappings(mapper):
    rows = []
    for cp in range(MAX_CODE_POINT + 1):
        ch = chr(cp)
        mapped = mapper(ch)
        if mapped == ch:
            continue
        if not assigned_in_32(ch) or not all(assigned_in_32(c) for c in mapped):
            continue
        rows.append((cp, cp, mapped))
    return rows


# Unicode 4.0 gave U+03F2 GREEK LUNATE SIGMA SYMBOL a capital (U+03F9) and made it a
# plain small letter, so today's case folding leaves it alone; Unicode 3.2, and so
# B.3, still folds it to small sigma. Case folding is stable from Unicode 5.0 on, so
# this is the only row str.casefold() cannot give.
FOLDINGS_DROPPED_AFTER_32 = {0x03F2: '\u03C3'}


def case_folding_32(ch):
    dropped = FOLDINGS_DROPPED_AFTER_32.get(ord(ch))
    if dropped is not None:
        # The stringprep module carries the Unicode 3.2 row: keep the two in step.
        if stringprep.map_table_b3(ch) != dropped:
            sys.exit(f'U+{ord(ch):04X}: stringprep folds it differently')
        return dropped
    return ch.casefold()


def single_points(predicate, replacement=''):
    return [(cp, cp, replacement) for cp in range(MAX_CODE_POINT + 1) if predicate(chr(cp))]


TABLES = [
    ('A_1', 'Unassigned code points in Unicode 3.2', lambda: ranges(stringprep.in_table_a1)),
    ('B_1', 'Commonly mapped to nothing', lambda: single_points(stringprep.in_table_b1)),
    ('B_2', 'Case folding used with NFKC', lambda: mappings(stringprep.map_table_b2)),
    ('B_3', 'Case folding used with no normalisation', lambda: mappings(case_folding_32)),
    ('C_1_1', 'ASCII space characters', lambda: ranges(stringprep.in_table_c11)),
    ('C_1_2', 'Non-ASCII space characters', lambda: ranges(stringprep.in_table_c12)),
    ('C_2_1', 'ASCII control characters', lambda: ranges(stringprep.in_table_c21)),
    ('C_2_2', 'Non-ASCII control characters', lambda: ranges(stringprep.in_table_c22)),
    ('C_3', 'Private use', lambda: ranges(stringprep.in_table_c3)),
    ('C_4', 'Non-character code points', lambda: ranges(stringprep.in_table_c4)),
    ('C_5', 'Surrogate codes', lambda: ranges(stringprep.in_table_c5)),
    ('C_6', 'Inappropriate for plain text', lambda: ranges(stringprep.in_table_c6)),
    ('C_7', 'Inappropriate for canonical representation', lambda: ranges(stringprep.in_table_c7)),
    ('C_8', 'Change display properties or deprecated', lambda: ranges(stringprep.in_table_c8)),
    ('C_9', 'Tagging characters', lambda: ranges(stringprep.in_table_c9)),
    ('D_1', 'Characters with bidirectional property R or AL', lambda: ranges(stringprep.in_table_d1)),
    ('D_2', 'Characters with bidirectional property L', lambda: ranges(stringprep.in_table_d2)),
]


def check(name, rows):
    previous_last = -1
    for first, last, mapped in rows:
        if first <= previous_last or last < first:
            sys.exit(f'table {name}: rows out of order at U+{first:04X}')
        if len(mapped) > 4:
            sys.exit(f'table {name}: U+{first:04X} maps to more than four code points')
        previous_last = last


def format_row(first, last, mapped):
    if mapped:
        replacement = ', '.join(f'0x{ord(c):04X}' for c in mapped)
        return f'    {{ 0x{first:04X}, 0x{last:04X}, {{ {replacement} }} }},'
    return f'    {{ 0x{first:04X}, 0x{last:04X}, {{}} }},'


HEADER_PREAMBLE = """\
// Generated by scripts/gen-stringprep-tables.py; do not edit, regenerate with
//   python3 scripts/gen-stringprep-tables.py
#pragma once

#include "stringprep.h"

namespace XMPP {

"""

SOURCE_PREAMBLE = """\
// Generated by scripts/gen-stringprep-tables.py from the Unicode 3.2 data of
// Python's standard library; do not edit, regenerate with
//   python3 scripts/gen-stringprep-tables.py
// Each table ends with an all-zero row that its row count leaves out.
#include "stringprep_tables.h"

#include <iterator>

namespace XMPP {
"""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'velk', 'core')

    header = [HEADER_PREAMBLE]
    source = [SOURCE_PREAMBLE]
    for name, title, build in TABLES:
        rows = build()
        check(name, rows)
        symbol = f'stringprep_rfc3454_{name}'
        header.append(f'// RFC 3454 table {name.replace("_", ".")}: {title}.\n')
        header.append(f'constexpr quint64 {symbol}_rows = {len(rows)};\n')
        header.append(f'extern const Stringprep_table_element {symbol}[];\n\n')
        source.append(f'\nconst Stringprep_table_element {symbol}[] = {{\n')
        source.extend(format_row(*row) + '\n' for row in rows)
        source.append('    { 0, 0, {} },\n};\n')
        source.append(f'static_assert(std::size({symbol}) == {symbol}_rows + 1);\n')
    header.append('} // namespace XMPP\n')
    source.append('\n} // namespace XMPP\n')

    os.makedirs(os.path.join(out_dir, 'private'), exist_ok=True)
    with open(os.path.join(out_dir, 'private', 'stringprep_tables.h'), 'w', encoding='ascii') as f:
        f.write(''.join(header))
    with open(os.path.join(out_dir, 'stringprep_tables.cpp'), 'w', encoding='ascii') as f:
        f.write(''.join(source))


if __name__ == '__main__':
    main()
