#!/usr/bin/env bash
# Builds everything but kivora-web with clang, ASan and UBSan, and runs every test there.
# Extra arguments go to ctest. Build dir: $KIVORA_SANITIZED_BUILD_DIR (build-sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KIVORA_SANITIZED_BUILD_DIR:-build-sanitize}
status=0
bash scripts/configure-sanitized.sh "$build_dir" || status=$?
if [ "$status" = 3 ]; then
    echo "sanitizer-tests: skipped"
    exit 0
elif [ "$status" != 0 ]; then
    exit "$status"
fi
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
