#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds everything and runs every test.
# Extra arguments go to ctest (e.g. -L unit, -R tst_velk_core).
# Then, when clang is there, the unit tests of what reads outside input run in the
# sanitizer build (and only there) and every fuzz target runs briefly
# (KIVORA_FUZZ_SECONDS each, default 5: a smoke run; longer runs are for
# scripts/run-fuzzers.sh by hand).
# KIVORA_SANITIZER_CHECKS=0 skips both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
bash scripts/check-format.sh
build_dir=${KIVORA_BUILD_DIR:-build}
# The sanitizer stage's tests run there only, when that stage runs: under the sanitizers
# they check more than here, and building and running them twice costs two-core CI time.
run_elsewhere=""
if [ "${KIVORA_SANITIZER_CHECKS:-1}" != 0 ] && command -v clang++-14 >/dev/null 2>&1; then
    source scripts/sanitized-tests.sh
    run_elsewhere=$sanitized_tests
fi
# A warning fails the build: the tree is kept free of them.
cmake -S . -B "$build_dir" -G Ninja -DKIVORA_WARNINGS_AS_ERRORS=ON "-DKIVORA_TESTS_RUN_ELSEWHERE=$run_elsewhere"
bash scripts/check-layering.sh "$build_dir"
cmake --build "$build_dir"
if [ "${KIVORA_SANITIZER_CHECKS:-1}" != 0 ]; then
    export KIVORA_SANITIZED_CMAKE_ARGS="-DKIVORA_WARNINGS_AS_ERRORS=ON ${KIVORA_SANITIZED_CMAKE_ARGS:-}"
    # The tests leave the cores idle a quarter of the time: the sanitizer build runs
    # meanwhile at the lowest priority, so it takes only what they leave, two jobs at most.
    # It stays in this session: the kernel weighs sessions against each other before it
    # looks at priorities, so in a session of its own it would take half the machine.
    # Job control gives it a process group of its own, to be ended as a whole.
    sanitizer_log="$build_dir/sanitizer-build.log"
    set -m
    CMAKE_BUILD_PARALLEL_LEVEL=2 KIVORA_SANITIZER_STEP=build \
        nice -n 19 bash scripts/sanitizer-tests.sh >"$sanitizer_log" 2>&1 &
    sanitizer_build=$!
    set +m
    trap 'kill -- -"$sanitizer_build" 2>/dev/null || true' EXIT
fi
# A third of the tests' time is waiting on servers and peers: two more tests than cores
# keep the cores busy (on two cores 212 s instead of 257 s).
ctest --test-dir "$build_dir" --output-on-failure -j "$(($(nproc) + 2))" "$@"

if [ "${KIVORA_SANITIZER_CHECKS:-1}" != 0 ]; then
    if ! wait "$sanitizer_build"; then
        cat "$sanitizer_log"
        echo "build-and-test: the sanitizer build failed" >&2
        exit 1
    fi
    trap - EXIT
    tail -n 3 "$sanitizer_log"
    bash scripts/sanitizer-tests.sh "$@"
    bash scripts/run-fuzzers.sh "${KIVORA_FUZZ_SECONDS:-5}"
fi
