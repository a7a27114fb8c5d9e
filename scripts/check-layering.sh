#!/usr/bin/env bash
# Fails when the project's own targets depend on each other in a cycle, when a library
# links one of the same or a higher level than cmake/layers.txt declares for it (a library
# takes the level of its name's row, or else of the nearest folder with a row at or above the
# folder that makes it), when a library of the project has no level, when a file of src/
# includes a header of a higher level's folder or of another folder of the same level, when a
# library that cmake/widget-free.txt lists links Qt Widgets, or when a file of the XMPP
# library (velk/) includes a header of the application (src/), or when a header of a library
# that cmake/widget-free.txt lists names QWidget (outside the handles cmake/widget-handles.txt
# lists) or includes a Qt Widgets header.
# Usage: scripts/check-layering.sh <configured build folder>
# KIVORA_CHECKED_TREE names another copy of the tree to check against the same build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?usage: scripts/check-layering.sh <build folder>}
build_dir=$(cd "$build_dir" 2>/dev/null && pwd -P || echo "$build_dir")
cd "${KIVORA_CHECKED_TREE:-.}"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    echo "check-layering: $build_dir is not a configured build folder" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Prints the heading and the file's lines, when it has any, and marks the check failed.
complain() {
    if [ -s "$1" ]; then
        echo "check-layering: $2" >&2
        cat "$1" >&2
        failed=1
    fi
}

# CMake writes one edge per line, "a" -> "b" with the target names in a trailing comment.
# Imported targets (Qt6::Core, OpenSSL::SSL, ...) carry "::" and are not ours.
cmake "$build_dir" --graphviz="$work/deps.dot" >/dev/null
sed -n 's#^ *"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$#\1 \2#p' "$work/deps.dot" \
    | grep -v '::' | sort -u >"$work/edges"
if [ ! -s "$work/edges" ]; then
    echo "check-layering: no dependencies found in the graph of $build_dir" >&2
    exit 1
fi
if ! tsort "$work/edges" >/dev/null 2>"$work/loops"; then
    echo "check-layering: the targets depend on each other in a cycle:" >&2
    awk '/input contains a loop/ { if (loop != "") print "  through " loop; loop = ""; next }
         { sub(/^tsort: /, ""); loop = loop == "" ? $0 : loop ", " $0 }
         END { if (loop != "") print "  through " loop }' "$work/loops" >&2
    failed=1
fi

# The declared levels. The project's libraries are the graph's nodes that are neither
# programs nor imported: the targets the build folder has a folder for, and the interface
# libraries (which have none) without "::" in their names.
sed -n 's#^ *"node[0-9]*" \[ label = "\([^"\\]*\)[^"]*", shape = \([a-z]*\) \];$#\1 \2#p' "$work/deps.dot" \
    | sort -u >"$work/nodes"
sed 's#.*/\([^/]*\)\.dir$#\1#' "$build_dir/CMakeFiles/TargetDirectories.txt" | sort -u >"$work/built"
# Each target's folder in the tree: where the build keeps its files, less the build folder.
build_abs=$(cd "$build_dir" && pwd -P)
sed -n "s#^$build_abs/\(.*\)/CMakeFiles/\([^/]*\)\.dir\$#\2 \1#p" \
    "$build_dir/CMakeFiles/TargetDirectories.txt" | sort -u >"$work/folders"
awk -v built="$work/built" '
    BEGIN { while ((getline n < built) > 0) own[n] = 1 }
    $2 != "egg" && $1 !~ /::/ && ($1 in own || $2 == "pentagon") { print $1 }' "$work/nodes" >"$work/libraries"
awk -v table=cmake/layers.txt -v libraries="$work/libraries" -v edges="$work/edges" -v folders="$work/folders" '
    function levelOf(name,    i, f) {
        if (name in level)
            return level[name]
        for (i = 1; i <= patterns; ++i) {
            if (name ~ pattern[i])
                return patternLevel[i]
        }
        for (f = folder[name]; f != ""; sub(/\/?[^\/]*$/, "", f)) {
            if (f in level)
                return level[f]
        }
        return ""
    }
    BEGIN {
        while ((getline line < folders) > 0) {
            split(line, field, " ")
            folder[field[1]] = field[2]
        }
        while ((getline line < table) > 0) {
            if (line ~ /^[[:space:]]*(#|$)/)
                continue
            split(line, field, /[[:space:]]+/)
            if (field[1] ~ /\*/) {
                regex = field[1]
                gsub(/\*/, ".*", regex)
                pattern[++patterns] = "^" regex "$"
                patternLevel[patterns] = field[2]
            } else {
                level[field[1]] = field[2]
            }
        }
        bad = 0
        while ((getline name < libraries) > 0) {
            isLibrary[name] = 1
            if (levelOf(name) == "") {
                print "  " name " has no level in cmake/layers.txt"
                bad = 1
            }
        }
        while ((getline line < edges) > 0) {
            split(line, edge, " ")
            from = edge[1]
            to = edge[2]
            if (!(from in isLibrary) || !(to in isLibrary))
                continue
            a = levelOf(from)
            b = levelOf(to)
            if (a == "" || b == "" || a == "-" || a == "=" || b == "=")
                continue
            if (b == "-") {
                print "  " from " (" a ") links test support " to
                bad = 1
            } else if (b + 0 >= a + 0) {
                print "  " from " (" a ") links " to " (" b ")"
                bad = 1
            }
        }
        exit bad
    }' >"$work/levels" || true
complain "$work/levels" "libraries that break the levels of cmake/layers.txt:"

# A file of src/ includes headers of its own layer folder or of lower ones: a header is known
# by its name (names are unique in src/), a folder's level is that of the nearest folder row.
find src -type f \( -name '*.h' -o -name '*.h.in' \) -printf '%p\n' | sed 's/\.in$//' >"$work/src-header-paths"
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src --include='*.h' --include='*.cpp' \
    | awk -v table=cmake/layers.txt -v headers="$work/src-header-paths" '
        function rowOf(path,    f) {
            for (f = path; f != ""; sub(/\/?[^\/]*$/, "", f)) {
                if (f in level)
                    return f
            }
            return ""
        }
        BEGIN {
            while ((getline line < table) > 0) {
                if (line ~ /^[[:space:]]*(#|$)/)
                    continue
                split(line, field, /[[:space:]]+/)
                if (field[1] ~ /^src\//)
                    level[field[1]] = field[2]
            }
            while ((getline path < headers) > 0) {
                name = path
                sub(/^.*\//, "", name)
                at[name] = path
            }
        }
        {
            file = $0
            sub(/:.*$/, "", file)
            target = $0
            sub(/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"/, "", target)
            sub(/".*$/, "", target)
            sub(/^.*\//, "", target)
            if (!(target in at))
                next
            from = rowOf(file)
            to = rowOf(at[target])
            if (from == "") {
                print "  " file " is in no folder of cmake/layers.txt"
                next
            }
            if (to == "" || to == from)
                next
            if (level[to] + 0 > level[from] + 0)
                print "  " file " (" from ", " level[from] ") includes " at[target] " (" to ", " level[to] ")"
            else if (level[to] + 0 == level[from] + 0)
                print "  " file " (" from ") includes " at[target] " of the same level (" to ")"
        }' | sort -u >"$work/layer-includes" || true
complain "$work/layer-includes" "files of src/ that include upwards or sideways:"

# The libraries of cmake/widget-free.txt link Qt Widgets neither themselves nor through
# anything they link.
sed -n 's#^ *"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$#\1 \2#p' "$work/deps.dot" | sort -u >"$work/all-edges"
awk -v table=cmake/widget-free.txt -v edges="$work/all-edges" '
    function reaches(from, target,    i, n, next_) {
        if (from == target)
            return 1
        if (from in seen)
            return 0
        seen[from] = 1
        n = count[from]
        for (i = 1; i <= n; ++i) {
            next_ = link[from, i]
            if (reaches(next_, target)) {
                path[from] = next_
                return 1
            }
        }
        return 0
    }
    BEGIN {
        while ((getline line < edges) > 0) {
            split(line, edge, " ")
            link[edge[1], ++count[edge[1]]] = edge[2]
            known[edge[1]] = 1
        }
        bad = 0
        while ((getline line < table) > 0) {
            if (line ~ /^[[:space:]]*(#|$)/)
                continue
            split(line, field, /[[:space:]]+/)
            name = field[1]
            if (!(name in known)) {
                print "  " name " is listed but the build has no such library"
                bad = 1
                continue
            }
            delete seen
            delete path
            if (reaches(name, "Qt6::Widgets")) {
                chain = name
                for (step = name; step in path; step = path[step])
                    chain = chain " -> " path[step]
                print "  " chain
                bad = 1
            }
        }
        exit bad
    }' >"$work/widgets" || true
complain "$work/widgets" "libraries of cmake/widget-free.txt that link Qt Widgets:"

# The headers of the widget-free libraries name no widget: not QWidget (except the handles
# cmake/widget-handles.txt lists, which pass a window through unopened) and no Qt Widgets
# header, which would make every user of the library need Qt Widgets to compile. A library's
# headers are those of its folder, less nested folders of libraries that link Qt Widgets;
# interface libraries have no folder of their own and are checked by what they link.
grep -v '^[[:space:]]*\(#\|$\)' cmake/widget-free.txt | awk '{ print $1 }' | sort -u >"$work/widget-free"
awk -v free="$work/widget-free" -v edges="$work/all-edges" '
    BEGIN {
        while ((getline n < free) > 0) isFree[n] = 1
        while ((getline line < edges) > 0) {
            split(line, edge, " ")
            from[++count] = edge[1]
            to[count] = edge[2]
        }
        widgets["Qt6::Widgets"] = 1
        for (grew = 1; grew; ) {
            grew = 0
            for (i = 1; i <= count; ++i) {
                if ((to[i] in widgets) && !(from[i] in widgets)) {
                    widgets[from[i]] = 1
                    grew = 1
                }
            }
        }
    }
    $1 in isFree { print "free", $2; next }
    $1 in widgets { print "widgets", $2 }' "$work/folders" >"$work/library-folders"
: >"$work/free-headers"
while read -r kind dir; do
    [ "$kind" = free ] && [ -d "$dir" ] || continue
    prune=()
    while read -r otherKind otherDir; do
        if [ "$otherKind" = widgets ] && [ "${otherDir#"$dir"/}" != "$otherDir" ]; then
            prune+=(-path "$otherDir" -prune -o)
        fi
    done <"$work/library-folders"
    find "$dir" "${prune[@]}" -type f \( -name '*.h' -o -name '*.h.in' \) -print >>"$work/free-headers"
done <"$work/library-folders"
sort -u -o "$work/free-headers" "$work/free-headers"
grep -v '^[[:space:]]*\(#\|$\)' cmake/widget-handles.txt | awk '{ print $1 }' | sort -u >"$work/handles"
: >"$work/widget-headers"
while read -r header; do
    # Comments may speak of widgets; code may not.
    sed 's#//.*$##' "$header" | grep -nE '#[[:space:]]*include[[:space:]]*<(QtWidgets/|Q[A-Za-z]*(Widget|Dialog|Box|Edit|Button|Menu|View)>)' \
        | sed "s#^#  $header:#" >>"$work/widget-headers" || true
    if ! grep -qxF "$header" "$work/handles"; then
        sed 's#//.*$##' "$header" | grep -nw 'QWidget' | sed "s#^#  $header:#" >>"$work/widget-headers" || true
    fi
done <"$work/free-headers"
while read -r header; do
    if [ ! -f "$header" ] || ! sed 's#//.*$##' "$header" | grep -w 'QWidget' >/dev/null; then
        echo "  $header is listed in cmake/widget-handles.txt but names no QWidget" >>"$work/widget-headers"
    fi
done <"$work/handles"
complain "$work/widget-headers" "headers of libraries of cmake/widget-free.txt that name widgets:"

# An include that names a file of src/, by path or by a header name that only src/ has
# (generated headers count by the name of their template).
find velk -name '*.h' -printf '%f\n' | sort -u >"$work/velk-headers"
find src -type f \( -name '*.h' -o -name '*.h.in' \) -printf '%f\n' | sed 's/\.in$//' | sort -u >"$work/src-headers"
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' velk --include='*.h' --include='*.cpp' \
    | awk -v own="$work/velk-headers" -v app="$work/src-headers" '
        BEGIN {
            while ((getline n < own) > 0) velk[n] = 1
            while ((getline n < app) > 0) src[n] = 1
        }
        {
            target = $0
            sub(/^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]/, "", target)
            sub(/[>"].*$/, "", target)
            name = target
            sub(/^.*\//, "", name)
            if (target ~ /(^|\/)src\// || (!(name in velk) && (name in src))) print
        }' >"$work/includes"
if [ -s "$work/includes" ]; then
    echo "check-layering: velk/ includes files of src/:" >&2
    sed 's/^/  /' "$work/includes" >&2
    failed=1
fi

if [ "$failed" != 0 ]; then
    exit 1
fi
echo "check-layering: $(wc -l <"$work/edges") dependencies among the project's targets, no cycle;" \
    "$(wc -l <"$work/libraries") libraries each linking lower levels only; src/ includes no higher layer;" \
    "$(grep -cv '^[[:space:]]*\(#\|$\)' cmake/widget-free.txt) without Qt Widgets, whose $(wc -l <"$work/free-headers") headers name no widget" \
    "beyond $(wc -l <"$work/handles") listed handles; velk includes nothing from src/"
