#!/usr/bin/env bash
# Builds the program's own tests — accounts, controller, windows and dialogs, driven
# offscreen against the private prosody — with clang, ASan and UBSan, and runs them.
# The CI command leaves them out (under the sanitizers they take far longer than its time
# on two cores allows); run this by hand before changing what frees or owns program
# objects. It shares build-sanitize/ with scripts/sanitizer-tests.sh.
#   scripts/sanitized-gui-tests.sh [ctest arguments]
# KIVORA_SANITIZED_GUI_TESTS (a ctest -R pattern) narrows the set, e.g. '^tst_src_chat'.
set -euo pipefail
cd "$(dirname "$0")/.."

export KIVORA_SANITIZED_TESTS=${KIVORA_SANITIZED_GUI_TESTS:-^tst_src_}
# The sanitized build already gives each test three times its usual time limit.
exec bash scripts/sanitizer-tests.sh "$@"
