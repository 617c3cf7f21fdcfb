#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Talmira needs, only those that are missing.
#   scripts/install-deps.sh run    to build and run it
#   scripts/install-deps.sh test   to build it and run every test
set -euo pipefail

run_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libxcb1-dev libxcb-xfixes0-dev
              libx11-dev libwayland-dev libwayland-bin espeak-ng)
test_packages=(xvfb xclip sox openssl clang libclang-rt-14-dev libxcb-xtest0-dev
               desktop-file-utils appstream dpkg-dev file
               sway weston xwayland wl-clipboard foot qt6-wayland
               parcellite clipit time)

packages=("${run_packages[@]}")
[ "${1:-run}" = test ] && packages+=("${test_packages[@]}")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
