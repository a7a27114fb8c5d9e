#!/usr/bin/env bash
# Builds the fuzz targets in the clang sanitizer build and runs each of them.
#   scripts/run-fuzzers.sh [seconds-per-target] [target ...]
# Defaults: 20 seconds, all targets. Runs up to $KIVORA_FUZZ_JOBS targets at once
# (default: the number of cores). Findings land in <build>/fuzz/findings/<target>/;
# the script fails if any target found a crash, leak or timeout.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
build_dir=${KIVORA_SANITIZED_BUILD_DIR:-build-sanitize}
jobs=${KIVORA_FUZZ_JOBS:-$(nproc)}

status=0
bash scripts/configure-sanitized.sh "$build_dir" || status=$?
if [ "$status" = 3 ]; then
    echo "run-fuzzers: skipped"
    exit 0
elif [ "$status" != 0 ]; then
    exit "$status"
fi
cmake --build "$build_dir" --target kivora_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for exe in "$build_dir"/fuzz/fuzz_*; do
        [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$(basename "$exe")")
    done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets that draw widgets load fontconfig, whose one-time allocations live until exit.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen

run_one() {
    local target=$1
    local work="$build_dir/fuzz/work/$target"
    local findings="$build_dir/fuzz/findings/$target"
    local seeds="fuzz/corpus/${target#fuzz_}"
    local dict="fuzz/dict/${target#fuzz_}.dict"
    mkdir -p "$work" "$findings"
    local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
                -print_final_stats=1 -artifact_prefix="$findings/")
    [ -f "$dict" ] && args+=(-dict="$dict")
    # The work corpus grows across runs; the seeds stay as committed.
    if "$build_dir/fuzz/$target" "${args[@]}" "$work" "$seeds" \
            >"$build_dir/fuzz/$target.log" 2>&1; then
        echo "run-fuzzers: $target ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build_dir/fuzz/$target.log" | grep -o '[0-9]*$') runs)"
    else
        echo "run-fuzzers: $target FAILED, see $build_dir/fuzz/$target.log"
        tail -n 40 "$build_dir/fuzz/$target.log"
        return 1
    fi
}

failed=0
pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || failed=1
    done
    run_one "$target" &
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do
    wait -n || failed=1
done
exit $failed
