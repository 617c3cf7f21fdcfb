#!/usr/bin/env bash
# Installs what is missing, builds Talmira and starts it, with our own `say` first on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh talmira
PATH="$PWD/build/say:$PATH" exec build/talmira
