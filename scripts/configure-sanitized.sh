#!/usr/bin/env bash
# Configures the clang build with AddressSanitizer, UndefinedBehaviorSanitizer and the
# libFuzzer targets: the build the sanitizer tests and the fuzzers share.
#   scripts/configure-sanitized.sh <build-dir>
# Exits with 3 when clang-14 is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++-14 >/dev/null 2>&1; then
    echo "configure-sanitized: clang++-14 not found (Debian: clang-14 libclang-rt-14-dev)"
    exit 3
fi
# Line tables are all a sanitizer report needs and -O1 is the usual level under ASan; both
# build much faster than -O2 with full debug information.
cmake -S . -B "$1" -G Ninja \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DKIVORA_SANITIZE=ON -DKIVORA_FUZZ=ON \
    -DKIVORA_BUILD_WEB=OFF -DKIVORA_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    ${KIVORA_SANITIZED_CMAKE_ARGS:-}
