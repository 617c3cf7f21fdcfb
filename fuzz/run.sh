#!/usr/bin/env bash
# Builds the history decoder's fuzz target with clang (libFuzzer and AddressSanitizer) and runs
# it for about 30 seconds from the seed corpus in fuzz/corpus. Fails on a crash, a sanitizer
# report, a broken property (abort) or an input that takes more than 5 seconds.
#   fuzz/run.sh [build-directory]     (default: build/fuzz in the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/fuzz}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

# New inputs the run finds go to a scratch corpus, so the committed seeds stay as they are;
# an input that fails is kept in the build directory as crash-*, leak-* or timeout-*.
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
"$build/fuzz_history_decoder" -max_total_time=30 -timeout=5 -print_final_stats=1 \
  -dict="$here/json.dict" -artifact_prefix="$build/" "$found" "$here/corpus"
