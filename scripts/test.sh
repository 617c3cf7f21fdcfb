#!/usr/bin/env bash
# Installs what is missing, builds Talmira with its tests and runs every test. Each test that
# needs a display starts an X server of its own; nothing else needs to be running.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
