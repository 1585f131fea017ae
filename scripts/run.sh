#!/usr/bin/env bash
# Sets up, builds the release build and runs the suite's main job on its built-in default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/tools/qvx-replay/qvx-replay < sim/scripts/demo.trace "$@"
