#!/usr/bin/env bash
# Sets up the machine, builds everything and starts kivora.
# Extra arguments go to kivora (e.g. --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
build_dir=${KIVORA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir"
exec "$build_dir/bin/kivora" "$@"
