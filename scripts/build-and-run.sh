#!/usr/bin/env bash
# Sets up the machine, builds kivora, kivora-web and the plug-ins (no tests: the test
# command builds those) and starts kivora.
# Extra arguments go to kivora (e.g. --help).
#
# With --demo first: builds only what the demo needs (kivora, its plug-ins and
# kivora-demo) and starts kivora-demo, which runs a throw-away local prosody with an
# account and a contact that answers, and kivora logged in to it with the plug-ins on.
# Ctrl+C, or closing kivora, stops and removes all of it.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
if [ "${1:-}" = "--demo" ]; then
    demo=1
    shift
fi

bash scripts/setup-deps.sh
build_dir=${KIVORA_BUILD_DIR:-build}
# The test command shares the folder: a folder it configured keeps its settings, and a new
# one gets the compiler settings it uses, so that going from one command to the other
# rebuilds nothing.
settings=()
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    settings=(-DKIVORA_WARNINGS_AS_ERRORS=ON -DKIVORA_BUILD_TESTS=OFF)
fi
if [ "$demo" = 1 ]; then
    # The demo stands on the test support's private prosody, which comes with the tests;
    # only the tests' support library is built, not the tests.
    cmake -S . -B "$build_dir" -G Ninja "${settings[@]}" -DKIVORA_BUILD_TESTS=ON
    # kivora-demo brings kivora and the delivered plug-ins with it.
    cmake --build "$build_dir" --target kivora-demo
    exec "$build_dir/bin/kivora-demo" "$@"
fi
cmake -S . -B "$build_dir" -G Ninja "${settings[@]}"
cmake --build "$build_dir" --target programs
exec "$build_dir/bin/kivora" "$@"
