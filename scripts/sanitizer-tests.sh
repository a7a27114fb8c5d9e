#!/usr/bin/env bash
# Builds, with clang, ASan and UBSan, the tests of what reads outside input — the XMPP
# library, its network and crypto layers, the option files, the test support — and runs
# them. The widgets and the rest of the application are left to the gcc run, to keep the
# whole test command within CI's time. KIVORA_SANITIZED_TESTS (a ctest -R pattern)
# widens or narrows the set, e.g. '.*' for every test. Extra arguments go to ctest.
# Build dir: $KIVORA_SANITIZED_BUILD_DIR (build-sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KIVORA_SANITIZED_BUILD_DIR:-build-sanitize}
tests=${KIVORA_SANITIZED_TESTS:-^(tst_support|tst_runner|tst_velk_.*|tst_src_options)$}
status=0
bash scripts/configure-sanitized.sh "$build_dir" || status=$?
if [ "$status" = 3 ]; then
    echo "sanitizer-tests: skipped"
    exit 0
elif [ "$status" != 0 ]; then
    exit "$status"
fi

# The chosen tests' executables and their helper programs (tst_<name>_<helper>).
mapfile -t names < <(ctest --test-dir "$build_dir" -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: //p')
if [ ${#names[@]} -eq 0 ]; then
    echo "sanitizer-tests: no test matches $tests" >&2
    exit 1
fi
targets=()
while IFS= read -r target; do
    for name in "${names[@]}"; do
        if [ "$target" = "$name" ] || [[ "$target" == "${name}"_* && "$target" != *_autogen* && "$target" != *_other_files ]]; then
            targets+=("$target")
        fi
    done
done < <(cmake --build "$build_dir" --target help | sed -n 's/^\(tst_[A-Za-z0-9_]*\): .*/\1/p')
cmake --build "$build_dir" --target "${targets[@]}"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -R "$tests" "$@"
