#!/usr/bin/env bash
# Draws the project's libraries by their level in cmake/layers.txt from the build's own
# graph: one row per level, lowest at the bottom, with the links that are not implied by
# others (tred). Test and benchmark support and the shared precompiled header are left out.
# Usage: scripts/draw-layers.sh <configured build folder> [output, default docs/layers.svg]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:?usage: scripts/draw-layers.sh <build folder> [output.svg|output.png]}
output=${2:-docs/layers.svg}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    echo "draw-layers: $build_dir is not a configured build folder" >&2
    exit 1
fi
for tool in dot tred; do
    command -v "$tool" >/dev/null || { echo "draw-layers: $tool (Graphviz) is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake "$build_dir" --graphviz="$work/deps.dot" >/dev/null
sed -n 's#^ *"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$#\1 \2#p' "$work/deps.dot" \
    | grep -v '::' | sort -u >"$work/edges"

# Each target's folder in the tree: where the build keeps its files, less the build folder.
build_abs=$(cd "$build_dir" && pwd -P)
sed -n "s#^$build_abs/\(.*\)/CMakeFiles/\([^/]*\)\.dir\$#\2 \1#p" \
    "$build_dir/CMakeFiles/TargetDirectories.txt" | sort -u >"$work/folders"

# The table: each library with a numeric level, and the title of its group (the comment
# line right above the group). A folder's row stands for the library made in that folder.
awk -v folders="$work/folders" '
    BEGIN {
        while ((getline line < folders) > 0) {
            split(line, field, " ")
            if (field[1] ~ /^kivora_/ && field[1] !~ /_autogen|_resources_|_other_files/)
                made[field[2]] = made[field[2]] " " field[1]
        }
    }
    /^#/ { title = $0; sub(/^#[[:space:]]*/, "", title); sub(/\.$/, "", title); next }
    /^[[:space:]]*$/ { title = ""; next }
    $2 ~ /^[0-9]+$/ && $1 !~ /^kivora_pch_/ {
        if ($1 ~ /^src\//) {
            n = split(made[$1], names, " ")
            for (i = 1; i <= n; ++i)
                print names[i], $2, title
        } else {
            print $1, $2, title
        }
    }' cmake/layers.txt >"$work/levels"

awk -v edges="$work/edges" '
    BEGIN {
        print "digraph layers {"
        print "  rankdir=TB; newrank=true; ranksep=0.45; nodesep=0.18;"
        print "  node [shape=box, style=\"rounded,filled\", fontname=\"Helvetica\", fontsize=11, height=0.3];"
        print "  edge [color=\"#8a8a8a\", arrowsize=0.5];"
    }
    {
        name = $1; level = $2; title = $0
        sub(/^[^ ]+ [^ ]+ ?/, "", title)
        levelOf[name] = level
        members[level] = members[level] " \"" name "\";"
        if (!(level in levelTitle) || levelTitle[level] == "")
            levelTitle[level] = title
        if (!(level in seen)) { seen[level] = 1; order[++levels] = level }
    }
    END {
        # Lowest level first; a group title goes on its first level only.
        for (i = 1; i <= levels; ++i)
            for (j = i + 1; j <= levels; ++j)
                if (order[j] + 0 < order[i] + 0) { t = order[i]; order[i] = order[j]; order[j] = t }
        split("#e8eef7 #e3f1e6 #fbf1d9 #f3e4f2 #e6f3f3 #f6e6e1 #ecebf8 #eef5dd #f7ecd9 #e9eef0 #f4e3e3 #e2ecf6", palette, " ")
        last = ""
        for (i = 1; i <= levels; ++i) {
            level = order[i]
            group = int(level / 10)
            text = level
            if (levelTitle[level] != "" && levelTitle[level] != last)
                text = level "  " levelTitle[level]
            last = levelTitle[level]
            fill = palette[(group % 12) + 1]
            print "  \"L" level "\" [shape=plaintext, style=\"\", fontsize=10, fontcolor=\"#555555\", label=\"" text "\"];"
            print "  { rank=same; \"L" level "\";" members[level] " }"
            n = split(members[level], names, ";")
            for (k = 1; k < n; ++k) {
                nm = names[k]; gsub(/[ "]/, "", nm)
                print "  \"" nm "\" [fillcolor=\"" fill "\"];"
            }
        }
        # An invisible column of level labels keeps the rows in order, highest on top.
        for (i = levels; i > 1; --i)
            print "  \"L" order[i] "\" -> \"L" order[i - 1] "\" [style=invis];"
        while ((getline line < edges) > 0) {
            split(line, e, " ")
            if ((e[1] in levelOf) && (e[2] in levelOf) && e[1] != e[2])
                print "  \"" e[1] "\" -> \"" e[2] "\";"
        }
        print "}"
    }' "$work/levels" >"$work/layers.dot"

format=${output##*.}
tred "$work/layers.dot" | dot -T"$format" -o "$output"
echo "draw-layers: wrote $output"
