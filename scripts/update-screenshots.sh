#!/usr/bin/env bash
# Copies the pictures the end-to-end test takes of the running program into
# docs/screenshots/, where the README shows them. Run the tests first:
#   ctest --test-dir build -L e2e
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${KIVORA_BUILD_DIR:-build}
mkdir -p docs/screenshots
missing=0
# Taken picture, then its name here.
pictures=(
    e2e-mainwin mainwin
    e2e-chat chat
    e2e-account-settings account-settings
    e2e2-room room
    e2e2-transfer transfer
    e2e2-options options
    e2e2-echo-call call
    e2e2-echo-omemo omemo-chat
    e2e2-game game
    e2e2-battleship battleship
    e2e2-whiteboard whiteboard
    e2e-web-chat web-chat
)
for ((i = 0; i < ${#pictures[@]}; i += 2)); do
    taken=${pictures[i]}
    if [ -f "$build_dir/$taken.png" ]; then
        cp "$build_dir/$taken.png" "docs/screenshots/${pictures[i + 1]}.png"
    else
        echo "missing: $build_dir/$taken.png (run the e2e tests first)" >&2
        missing=1
    fi
done
exit "$missing"
