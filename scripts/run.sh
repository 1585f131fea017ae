#!/usr/bin/env bash
# Sets up, builds the release build and runs the suite's main job on its built-in default: qvxhost,
# one simulated PC with a simulated controller on COM1 playing the demo touch script, until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/host/qvxhost "$@"
