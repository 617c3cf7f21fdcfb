#!/usr/bin/env bash
# Configures (once) and builds Talmira in build/; extra arguments name targets to build.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ $# -gt 0 ]; then
  for target in "$@"; do cmake --build build --target "$target"; done
else
  cmake --build build
fi
