#!/usr/bin/env bash
# Sets up, builds the release build and installs its programs (qvxhost, qvx-sim, qvx-reg, qvxctl,
# qvx-replay) into PREFIX/bin: the first argument, default ~/.local, whose bin folder is on most
# users' PATH already.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${1:-$HOME/.local}"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
cmake --install build/release --prefix "$prefix"
case ":$PATH:" in
    *":$prefix/bin:"*) ;;
    *) echo "install.sh: $prefix/bin is not on PATH; add it, e.g. export PATH=\"$prefix/bin:\$PATH\"" ;;
esac
