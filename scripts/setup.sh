#!/usr/bin/env bash
# Installs what the suite needs from Debian's packages; quiet when all is present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    clang clang-format libclang-rt-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libsqlite3-dev sqlite3
    qt6-base-dev fonts-dejavu-core
    libevdev-dev libxtst-dev libx11-dev libxrandr-dev xvfb x11-utils
    libusb-1.0-0-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
