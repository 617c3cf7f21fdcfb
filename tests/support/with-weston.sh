#!/usr/bin/env bash
# Runs one command beside a weston of its own, with Xwayland: a compositor that offers no
# data-control, as GNOME's does not. weston runs in an X server of its own (with-xvfb.sh), since
# its headless backend has no seat. The command finds weston through WAYLAND_DISPLAY and its
# Xwayland through DISPLAY; QT_QPA_PLATFORM is left unset, as on a desktop.
# Ends with status 77 (a skipped test) when weston cannot start here at all.
#   with-weston.sh COMMAND...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside-xvfb ]; then
  command -v weston >/dev/null || { echo "SKIP: weston is not installed" >&2; exit 77; }
  exec "$here/with-xvfb.sh" "$here/with-weston.sh" --inside-xvfb "$@"
fi
shift
tmp=$(mktemp -d)
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Without --idle-time=0 its shell locks the screen after 300 s, and copying stops.
weston --backend=x11-backend.so --socket=talmira-weston --use-pixman --xwayland --idle-time=0 \
  >"$tmp/weston.log" 2>&1 &
weston=$!
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$tmp"' EXIT
skip() {
  echo "SKIP: weston cannot start here: $*" >&2
  tail -n 20 "$tmp/weston.log" >&2
  exit 77
}
display=
for _ in $(seq 400); do
  display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$tmp/weston.log")
  [ -S "$XDG_RUNTIME_DIR/talmira-weston" ] && [ -n "$display" ] && break
  kill -0 $weston 2>/dev/null || skip "it ended at once"
  sleep 0.025
done
[ -n "$display" ] || skip "no Xwayland display after 10 s"
export WAYLAND_DISPLAY=talmira-weston DISPLAY=$display
unset QT_QPA_PLATFORM
"$@"
