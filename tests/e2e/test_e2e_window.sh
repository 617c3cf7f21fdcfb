#!/usr/bin/env bash
# The built program, seen from outside: it opens its window titled "Talmira" at 900x500, reports
# its failed update check once, and a window manager's close request ends it with status 0.
#   test_e2e_window.sh PROGRAM X11_WINDOW_TOOL
set -uo pipefail
. "$(dirname "$0")/../support/close_talmira.sh"
program=$1
window_tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

"$program" >"$work/stdout" 2>"$work/stderr" &
pid=$!

fail() {
  echo "FAIL: $*" >&2
  echo "--- standard output:" >&2
  cat "$work/stdout" >&2
  echo "--- standard error:" >&2
  cat "$work/stderr" >&2
  kill "$pid" 2>/dev/null
  exit 1
}

size=$("$window_tool" geometry Talmira) || fail "no window titled \"Talmira\" appeared"
[ "$size" = 900x500 ] || fail "the window is $size, not 900x500"
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"

close_talmira "$pid" "$window_tool" || fail "$closing_error"

updates=$(grep -c '^Error checking for updates: ' "$work/stdout")
[ "$updates" -eq 1 ] || fail "$updates \"Error checking for updates: \" lines, not one"
echo "PASS"
