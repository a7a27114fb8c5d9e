#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds everything and runs every test.
# Extra arguments go to ctest (e.g. -L unit, -R tst_velk_core).
# Then, when clang is there, the same tests run again in the sanitizer build and every
# fuzz target runs briefly (KIVORA_FUZZ_SECONDS each, default 5: a smoke run; longer
# runs are for scripts/run-fuzzers.sh by hand).
# KIVORA_SANITIZER_CHECKS=0 skips both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
bash scripts/check-format.sh
build_dir=${KIVORA_BUILD_DIR:-build}
# A warning fails the build: the tree is kept free of them.
cmake -S . -B "$build_dir" -G Ninja -DKIVORA_WARNINGS_AS_ERRORS=ON
bash scripts/check-layering.sh "$build_dir"
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"

if [ "${KIVORA_SANITIZER_CHECKS:-1}" != 0 ]; then
    export KIVORA_SANITIZED_CMAKE_ARGS="-DKIVORA_WARNINGS_AS_ERRORS=ON ${KIVORA_SANITIZED_CMAKE_ARGS:-}"
    bash scripts/sanitizer-tests.sh "$@"
    bash scripts/run-fuzzers.sh "${KIVORA_FUZZ_SECONDS:-5}"
fi
