#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# Extra arguments go to ctest (e.g. -L unit, -R tst_velk_core).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
build_dir=${KIVORA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
