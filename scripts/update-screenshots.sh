#!/usr/bin/env bash
# Copies the pictures the end-to-end test takes of the running program into
# docs/screenshots/, where the README shows them. Run the test first:
#   ctest --test-dir build -R tst_e2e
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KIVORA_BUILD_DIR:-build}
mkdir -p docs/screenshots
missing=0
for name in e2e-mainwin e2e-chat e2e-account-settings; do
    if [ -f "$build_dir/$name.png" ]; then
        cp "$build_dir/$name.png" "docs/screenshots/${name#e2e-}.png"
    else
        echo "missing: $build_dir/$name.png (run the e2e test first)" >&2
        missing=1
    fi
done
exit "$missing"
