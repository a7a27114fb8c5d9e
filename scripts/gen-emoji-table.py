#!/usr/bin/env python3
"""Writes the compiled-in emoji catalogue and emoji ranges as C++ source.

Source package: emoji.json 15.1.0 from the npm registry (MIT licence), a JSON form of
the Unicode Emoji 15.1 test data (emoji-test.txt) with each line's code points,
name, group and subgroup, in the file's order.

Output: src/base/icons/emojitable_data.cpp, committed; the build never runs this script.
Run it again only to change the data or how it is written:

    python3 scripts/gen-emoji-table.py PACKAGE_DIR [OUTPUT_FILE]
    python3 scripts/gen-emoji-table.py --fetch [OUTPUT_FILE]

PACKAGE_DIR is the unpacked package (the folder holding emoji.json). --fetch runs
`npm pack emoji.json@15.1.0` in a temporary folder and reads that. OUTPUT_FILE
defaults to src/base/icons/emojitable_data.cpp of this checkout; the result is laid out
with clang-format-14 when it is installed.

Which lines become entries: the package carries every line of the test data but not
its status, so the fully-qualified form of a sequence is found as the one with the
most U+FE0F among the lines that are equal once U+FE0F is removed (the standard
lists it first). Of those, lines of the group Component and lines holding a
skin-tone modifier (U+1F3FB..U+1F3FF) are left out. Names are cut before their first
colon. That gives 1898 entries in 99 subgroups of 9 groups; the script stops when
the counts differ.

The ranges are every code point that occurs in a sequence of the package, less the
joiner, U+FE0F, the combining keycap U+20E3, the tag characters, the skin-tone
modifiers and the hair components, merged into maximal runs: 153 ranges, the same
as the Emoji property of emoji-data.txt less those modifiers and components (Emoji
15.1 added sequences only, no code points).
"""
import collections
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

PACKAGE = 'emoji.json'
VERSION = '15.1.0'
EXPECTED = (1898, 99, 9, 153)

JOINER = 0x200D
PRESENTATION_SELECTOR = 0xFE0F
COMBINING_KEYCAP = 0x20E3
SKIN_TONES = range(0x1F3FB, 0x1F400)
HAIR_STYLES = range(0x1F9B0, 0x1F9B4)
TAGS = range(0xE0020, 0xE0080)


def fetch_package(workdir):
    subprocess.run(['npm', 'pack', '%s@%s' % (PACKAGE, VERSION)], cwd=workdir, check=True,
                   stdout=subprocess.DEVNULL)
    tarball = [name for name in os.listdir(workdir) if name.endswith('.tgz')][0]
    with tarfile.open(os.path.join(workdir, tarball)) as archive:
        # Only plain files under package/: a tarball must not write outside the folder.
        members = [m for m in archive.getmembers()
                   if m.isfile() and m.name.startswith('package/') and '..' not in m.name.split('/')]
        archive.extractall(workdir, members=members)
    return os.path.join(workdir, 'package')


def load_lines(package_dir):
    with open(os.path.join(package_dir, 'package.json'), encoding='utf-8') as f:
        meta = json.load(f)
    if meta.get('name') != PACKAGE or meta.get('version') != VERSION:
        sys.exit('expected %s %s, found %s %s' % (PACKAGE, VERSION, meta.get('name'), meta.get('version')))
    with open(os.path.join(package_dir, 'emoji.json'), encoding='utf-8') as f:
        return json.load(f)


def code_points(line):
    return [int(part, 16) for part in line['codes'].split()]


def select_entries(lines):
    def without_selector(points):
        return tuple(p for p in points if p != PRESENTATION_SELECTOR)

    fully_qualified = {}
    for index, line in enumerate(lines):
        points = code_points(line)
        key = without_selector(points)
        best = fully_qualified.get(key)
        if best is None or points.count(PRESENTATION_SELECTOR) > code_points(lines[best]).count(PRESENTATION_SELECTOR):
            fully_qualified[key] = index

    groups = collections.OrderedDict()
    for index, line in enumerate(lines):
        points = code_points(line)
        if fully_qualified[without_selector(points)] != index or line['group'] == 'Component':
            continue
        if any(p in SKIN_TONES for p in points):
            continue
        name = line['name'].split(':')[0]
        groups.setdefault(line['group'], collections.OrderedDict()).setdefault(line['subgroup'], []).append(
            (points, name))
    return groups


def emoji_ranges(lines):
    left_out = {JOINER, PRESENTATION_SELECTOR, COMBINING_KEYCAP}
    points = set()
    for line in lines:
        points.update(code_points(line))
    points = sorted(p for p in points if p not in left_out and p not in TAGS and p not in SKIN_TONES
                    and p not in HAIR_STYLES)
    ranges = []
    for p in points:
        if ranges and ranges[-1][1] + 1 == p:
            ranges[-1][1] = p
        else:
            ranges.append([p, p])
    return ranges


def c_string(text):
    # Octal escapes never swallow a following digit or letter, unlike \x.
    out = []
    for byte in text.encode('utf-8'):
        char = chr(byte)
        if byte < 0x80 and char not in '"\\' and char.isprintable():
            out.append(char)
        else:
            out.append('\\%03o' % byte)
    return '"' + ''.join(out) + '"'


def write_source(path, groups, ranges):
    entry_count = sum(len(entries) for subgroups in groups.values() for entries in subgroups.values())
    subgroup_count = sum(len(subgroups) for subgroups in groups.values())
    found = (entry_count, subgroup_count, len(groups), len(ranges))
    if found != EXPECTED:
        sys.exit('expected %d entries, %d subgroups, %d groups and %d ranges, found %s' % (EXPECTED + (found, )))

    out = []
    out.append('// Generated by scripts/gen-emoji-table.py from %s %s (Unicode Emoji 15.1); do not edit.' %
               (PACKAGE, VERSION))
    out.append('#include "emojitable_data_p.h"')
    out.append('')
    out.append('namespace EmojiTableData {')
    out.append('')
    out.append('const EntryData entries[] = {')
    for subgroups in groups.values():
        for entries in subgroups.values():
            for points, name in entries:
                code = ''.join(chr(p) for p in points)
                out.append('    { %s, %s },' % (c_string(code), c_string(name)))
    out.append('};')
    out.append('')
    out.append('const SubGroupData subGroups[] = {')
    for subgroups in groups.values():
        for name, entries in subgroups.items():
            out.append('    { %s, %d },' % (c_string(name), len(entries)))
    out.append('};')
    out.append('')
    out.append('const GroupData groups[] = {')
    for name, subgroups in groups.items():
        out.append('    { %s, %d },' % (c_string(name), len(subgroups)))
    out.append('};')
    out.append('')
    out.append('const RangeData ranges[] = {')
    for first, last in ranges:
        out.append('    { 0x%X, 0x%X },' % (first, last))
    out.append('};')
    out.append('')
    out.append('const int entryCount = %d;' % entry_count)
    out.append('const int subGroupCount = %d;' % subgroup_count)
    out.append('const int groupCount = %d;' % len(groups))
    out.append('const int rangeCount = %d;' % len(ranges))
    out.append('')
    out.append('} // namespace EmojiTableData')
    text = '\n'.join(out) + '\n'
    formatter = shutil.which('clang-format-14')
    if formatter:
        # Laid out by the tree's .clang-format wherever the output goes.
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        text = subprocess.run([formatter, '--style=file', '--assume-filename=' +
                               os.path.join(root, 'src', 'icons', 'emojitable_data.cpp')],
                              input=text, capture_output=True, text=True, check=True).stdout
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = argv[2] if len(argv) > 2 else os.path.join(root, 'src', 'icons', 'emojitable_data.cpp')
    with tempfile.TemporaryDirectory() as workdir:
        package_dir = fetch_package(workdir) if argv[1] == '--fetch' else argv[1]
        lines = load_lines(package_dir)
        write_source(output, select_entries(lines), emoji_ranges(lines))
    print('wrote %s' % output)


if __name__ == '__main__':
    main(sys.argv)
