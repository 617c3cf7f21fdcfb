#!/usr/bin/env bash
# The built program, seen from outside: it opens its window titled "Talmira" at 900x500, reports
# its failed update check once, and a window manager's close request ends it with status 0. The
# check is made by the fetcher beside the program; without one, the program starts all the same
# and says so in that line.
#   test_e2e_window.sh PROGRAM X11_WINDOW_TOOL
set -uo pipefail
. "$(dirname "$0")/../support/close_talmira.sh"
program=$1
window_tool=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() {
  echo "FAIL: $*" >&2
  echo "--- standard output:" >&2
  cat "$work/stdout" >&2
  echo "--- standard error:" >&2
  cat "$work/stderr" >&2
  exit 1
}

# Runs program $1, which is to log the failed update check once, saying $2.
run_once() {
  "$1" >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  size=$("$window_tool" geometry Talmira) || fail "no window titled \"Talmira\" appeared"
  [ "$size" = 900x500 ] || fail "the window is $size, not 900x500"
  kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"

  close_talmira "$pid" "$window_tool" || fail "$closing_error"
  pid=
  updates=$(grep -c '^Error checking for updates: ' "$work/stdout")
  [ "$updates" -eq 1 ] || fail "$updates \"Error checking for updates: \" lines, not one"
  grep -q "^Error checking for updates: .*$2" "$work/stdout" ||
    fail "the update check's line does not say \"$2\""
}

# The test programs check for updates at a closed local port.
run_once "$program" "Connection refused"
mkdir "$work/alone"
cp "$program" "$work/alone/talmira"
run_once "$work/alone/talmira" "talmira-update-fetch was not found beside the program"
echo "PASS"
