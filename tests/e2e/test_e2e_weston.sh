#!/usr/bin/env bash
# On a compositor without data-control but with Xwayland (weston here, GNOME's mutter on a
# desktop), the built program puts Qt on xcb by itself, and hears a copy made with wl-copy while
# a terminal holds the focus. Without an X display it says once that copies will be missed.
# Runs inside with-weston.sh.
#   test_e2e_weston.sh PROGRAM X11_WINDOW_TOOL SAY_STANDIN
set -uo pipefail
program=$1
window_tool=$2
work=$(mktemp -d)
terminal=
trap 'kill $pid $terminal 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir bin
ln -s "$3" bin/say
export PATH=$work/bin:$PATH TALMIRA_TEST_SAY_LOG=$work/say.log
: >"$TALMIRA_TEST_SAY_LOG"

"$program" >"$work/stdout" 2>"$work/stderr" &
pid=$!

fail() {
  echo "FAIL: $*" >&2
  echo "--- standard output:" >&2
  cat "$work/stdout" >&2
  echo "--- standard error:" >&2
  cat "$work/stderr" >&2
  exit 1
}
# Waits up to 10 s for the command to succeed.
wait_for() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
focused() { [ "$("$window_tool" focused Talmira)" = "$1" ]; }

# Qt on xcb: the window is an X window of Xwayland, which first has the focus.
"$window_tool" geometry Talmira >/dev/null || fail "no X window titled \"Talmira\" appeared"
wait_for focused yes || fail "Talmira's window never had the focus"
weston-terminal >/dev/null 2>&1 &
terminal=$!
wait_for focused no || fail "the terminal did not take the focus"

# Calls of the stand-in `say`, each ended by \036.
spoken() { tr -cd '\036' <"$TALMIRA_TEST_SAY_LOG" | wc -c; }
spoken_at_least() { [ "$(spoken)" -ge "$1" ]; }
printf 'copied in the background' | wl-copy || fail "wl-copy failed"
wait_for spoken_at_least 1 || fail "the copy was not spoken"
grep -q "copied in the background" "$TALMIRA_TEST_SAY_LOG" || fail "say was called for something else"
focused no || fail "Talmira's window took the focus"
# Spoken once: a second call would follow within the poller's period.
sleep 0.5
[ "$(spoken)" -eq 1 ] || fail "the copy was spoken $(spoken) times"
grep -q "^Clipboard" "$work/stdout" && fail "a clipboard line was logged"
kill $pid
wait $pid 2>/dev/null

# No Xwayland to fall back on: Qt stays on wayland, and one line tells what is missed and why.
env -u DISPLAY "$program" >"$work/stdout" 2>"$work/stderr" &
pid=$!
limited() { grep -c "^Clipboard watching limited: " "$work/stdout"; }
limited_logged() { [ "$(limited)" -ge 1 ]; }
wait_for limited_logged || fail "no \"Clipboard watching limited: \" line"
wait_for grep -q "^Error checking for updates: " "$work/stdout" || fail "the program did not start"
[ "$(limited)" -eq 1 ] || fail "$(limited) \"Clipboard watching limited: \" lines, not one"
grep "^Clipboard watching limited: " "$work/stdout" | grep -q "data-control" ||
  fail "the line does not say why"
echo "PASS"
