#!/usr/bin/env bash
# Builds, with clang, ASan and UBSan, the unit tests of what reads outside input — the
# XMPP library with its parsers, network and crypto layers, and the local web server with
# its HTTP kit — and runs them; the fuzz targets of the same build cover the option files
# and the other parsers. Tests against
# a live server and the application are left to the gcc run, to keep the whole test
# command within CI's time on two cores. KIVORA_SANITIZED_TESTS (a ctest -R pattern)
# widens or narrows the set, e.g. '.*' for every test. Extra arguments go to ctest.
# Build dir: $KIVORA_SANITIZED_BUILD_DIR (build-sanitize).
# KIVORA_SANITIZER_STEP=build only builds them, and the fuzz targets with them.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KIVORA_SANITIZED_BUILD_DIR:-build-sanitize}
source scripts/sanitized-tests.sh
tests=$sanitized_tests
status=0
bash scripts/configure-sanitized.sh "$build_dir" || status=$?
if [ "$status" = 3 ]; then
    echo "sanitizer-tests: skipped"
    exit 0
elif [ "$status" != 0 ]; then
    exit "$status"
fi

# The chosen tests' executables and their helper programs (tst_<name>_<helper>), but not
# the other tests whose names start the same (tst_velk_stream_server).
list_tests() {
    ctest --test-dir "$build_dir" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p'
}
mapfile -t names < <(list_tests -R "$tests")
if [ ${#names[@]} -eq 0 ]; then
    echo "sanitizer-tests: no test matches $tests" >&2
    exit 1
fi
declare -A registered
while IFS= read -r name; do
    registered[$name]=1
done < <(list_tests)
targets=()
while IFS= read -r target; do
    for name in "${names[@]}"; do
        if [ "$target" = "$name" ] || [[ "$target" == "${name}"_* && "$target" != *_autogen* &&
            "$target" != *_other_files && -z "${registered[$target]:-}" ]]; then
            targets+=("$target")
        fi
    done
done < <(cmake --build "$build_dir" --target help | sed -n 's/^\(tst_[A-Za-z0-9_]*\): .*/\1/p')
if [ "${KIVORA_SANITIZER_STEP:-}" = build ]; then
    cmake --build "$build_dir" --target "${targets[@]}" kivora_fuzzers
    exit 0
fi
cmake --build "$build_dir" --target "${targets[@]}"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -R "$tests" "$@"
