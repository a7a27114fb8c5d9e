#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds everything and runs every test.
# Extra arguments go to ctest (e.g. -L unit, -R tst_velk_core).
# Then, when clang is there, the unit tests of what reads outside input run in the
# sanitizer build (and only there) and every fuzz target runs briefly
# (KIVORA_FUZZ_SECONDS each, default 5: a smoke run; longer runs are for
# scripts/run-fuzzers.sh by hand).
# KIVORA_SANITIZER_CHECKS=0 skips both.
# Every stage runs even when an earlier one failed (a stage that needs a failed one is
# skipped and counted as failed); the failures are listed at the end and the exit code is
# non-zero when there was any.
set -uo pipefail
cd "$(dirname "$0")/.."

failures=()
# run_stage <name> <command...>: runs the command, remembers the name when it fails.
run_stage() {
    local name=$1
    shift
    if ! "$@"; then
        failures+=("$name")
        return 1
    fi
}
skip_stage() {
    echo "build-and-test: $1 skipped: $2" >&2
    failures+=("$1 (skipped: $2)")
}

run_stage "set-up" bash scripts/setup-deps.sh
run_stage "format check" bash scripts/check-format.sh
build_dir=${KIVORA_BUILD_DIR:-build}
# The sanitizer stage's tests run there only, when that stage runs: under the sanitizers
# they check more than here, and building and running them twice costs two-core CI time.
run_elsewhere=""
if [ "${KIVORA_SANITIZER_CHECKS:-1}" != 0 ] && command -v clang++-14 >/dev/null 2>&1; then
    source scripts/sanitized-tests.sh
    run_elsewhere=$sanitized_tests
fi
sanitizer_build=""
if [ "${KIVORA_SANITIZER_CHECKS:-1}" != 0 ]; then
    export KIVORA_SANITIZED_CMAKE_ARGS="-DKIVORA_WARNINGS_AS_ERRORS=ON ${KIVORA_SANITIZED_CMAKE_ARGS:-}"
fi
# A warning fails the build: the tree is kept free of them.
# The tests are on here even where the run command made the folder without them.
if run_stage "configure" cmake -S . -B "$build_dir" -G Ninja -DKIVORA_WARNINGS_AS_ERRORS=ON -DKIVORA_BUILD_TESTS=ON \
        "-DKIVORA_TESTS_RUN_ELSEWHERE=$run_elsewhere"; then
    run_stage "layering check" bash scripts/check-layering.sh "$build_dir"
    if run_stage "build" cmake --build "$build_dir"; then
        if [ "${KIVORA_SANITIZER_CHECKS:-1}" != 0 ]; then
            # The tests leave the cores idle a quarter of the time: the sanitizer build runs
            # meanwhile at the lowest priority, so it takes only what they leave, two jobs at
            # most. It stays in this session: the kernel weighs sessions against each other
            # before it looks at priorities, so in a session of its own it would take half
            # the machine. Job control gives it a process group of its own, to be ended as a
            # whole.
            sanitizer_log="$build_dir/sanitizer-build.log"
            set -m
            CMAKE_BUILD_PARALLEL_LEVEL=2 KIVORA_SANITIZER_STEP=build \
                nice -n 19 bash scripts/sanitizer-tests.sh >"$sanitizer_log" 2>&1 &
            sanitizer_build=$!
            set +m
            trap 'kill -- -"$sanitizer_build" 2>/dev/null || true' EXIT
        fi
        # A third of the tests' time is waiting on servers and peers: two more tests than
        # cores keep the cores busy (on two cores 212 s instead of 257 s).
        run_stage "tests" ctest --test-dir "$build_dir" --output-on-failure -j "$(($(nproc) + 2))" "$@"
    else
        skip_stage "tests" "the build failed"
    fi
else
    skip_stage "build and tests" "the configuration failed"
fi

if [ "${KIVORA_SANITIZER_CHECKS:-1}" != 0 ]; then
    sanitizer_built=1
    if [ -n "$sanitizer_build" ]; then
        if ! wait "$sanitizer_build"; then
            cat "$sanitizer_log"
            echo "build-and-test: the sanitizer build failed" >&2
            failures+=("sanitizer build")
            sanitizer_built=0
        else
            tail -n 3 "$sanitizer_log"
        fi
        trap - EXIT
    fi
    # Without the main build's head start the sanitizer scripts build what they need.
    if [ "$sanitizer_built" = 1 ]; then
        run_stage "sanitizer tests" bash scripts/sanitizer-tests.sh "$@"
        run_stage "fuzz targets" bash scripts/run-fuzzers.sh "${KIVORA_FUZZ_SECONDS:-5}"
    else
        skip_stage "sanitizer tests and fuzz targets" "the sanitizer build failed"
    fi
fi

if [ ${#failures[@]} -gt 0 ]; then
    echo "build-and-test: FAILED: $(printf '%s; ' "${failures[@]}" | sed 's/; $//')" >&2
    exit 1
fi
echo "build-and-test: every stage passed"
