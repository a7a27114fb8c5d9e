#!/usr/bin/env bash
# Fails when the project's own targets depend on each other in a cycle, or when a file
# of the XMPP library (velk/) includes a header of the application (src/).
# Usage: scripts/check-layering.sh <configured build folder>
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:?usage: scripts/check-layering.sh <build folder>}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    echo "check-layering: $build_dir is not a configured build folder" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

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
echo "check-layering: $(wc -l <"$work/edges") dependencies among the project's targets, no cycle; velk includes nothing from src/"
