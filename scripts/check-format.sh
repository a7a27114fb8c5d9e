#!/usr/bin/env bash
# Fails when a C++ file of the tree (tracked, or new and not ignored) differs from what .clang-format makes of it.
# With --fix, reformats those files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

# Other clang-format versions lay some constructs out differently; the tree follows 14.
formatter=$(command -v clang-format-14 || true)
if [ -z "$formatter" ]; then
    echo "check-format: clang-format-14 is missing (scripts/setup-deps.sh installs it)" >&2
    exit 1
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # New files count too, so a file is checked before its first commit.
    mapfile -t listed < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
    files=()
    for f in "${listed[@]}"; do
        [ -f "$f" ] && files+=("$f")
    done
else
    mapfile -t files < <(find velk src tests fuzz bench plugins cmake -name '*.cpp' -o -name '*.h')
fi
if [ "${1:-}" = --fix ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 50 "$formatter" -i
    exit 0
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 50 "$formatter" --dry-run --Werror 2>"$report"; then
    grep -E '^[^ ].*: (error|warning):' "$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
    echo "check-format: these files are not formatted; run: bash scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
