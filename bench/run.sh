#!/usr/bin/env bash
# Measures Talmira against what a Linux user would use instead (a shell loop over xclip, a bare
# Qt window, and a window with Talmira's widgets and no behaviour) and prints one table of
# figures. Needs what `scripts/install-deps.sh test` installs; starts an X server of its own, and
# a sway for the figures on Wayland.
#   bench/run.sh                  builds what it needs in build/, measures in full (5 to 15
#                                 minutes) and writes the table to bench/RESULTS.md
#   bench/run.sh --quick          a few copies and short idle windows: shows that every
#                                 measurement runs, in well under a minute; writes no file
#   bench/run.sh --build-dir DIR  uses the programs already built in DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

mode=full
build_dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) mode=quick ;;
    --build-dir) build_dir=$(cd "${2:?--build-dir needs a directory}" && pwd); shift ;;
    *) echo "usage: bench/run.sh [--quick] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$build_dir" ]; then
  "$root/scripts/build.sh" talmira talmira_offline bench_say bench_x11 bare_window widgets_window \
    bench_filter bench_wayland
  build_dir=$root/build
fi

results=()
[ "$mode" = full ] && results=("$here/RESULTS.md")
exec "$root/tests/support/with-xvfb.sh" bash "$here/measure.sh" "$build_dir" "$mode" "${results[@]}"
