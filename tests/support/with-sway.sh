#!/usr/bin/env bash
# Runs one command beside a headless sway of its own (a wlroots compositor that offers
# data-control), so that tests never share a clipboard and may run side by side.
#   with-sway.sh [--qt-on-xcb] COMMAND...
# The command finds sway through WAYLAND_DISPLAY (the socket's full path) and SWAYSOCK, with Qt
# on wayland and no X display; with --qt-on-xcb, Qt runs on the X server named by DISPLAY
# instead (inside with-xvfb.sh), as it may on a desktop that has both.
# sway refuses to run as root: as root it runs as nobody, in a runtime directory of its own.
# Ends with status 77 (a skipped test) when sway cannot start here at all.
set -uo pipefail
qt_on_xcb=
if [ "${1:-}" = --qt-on-xcb ]; then
  qt_on_xcb=1
  shift
fi
skip() {
  echo "SKIP: sway cannot start here: $*" >&2
  [ -s "$tmp/sway.log" ] && tail -n 20 "$tmp/sway.log" >&2
  exit 77
}
command -v sway >/dev/null || { echo "SKIP: sway is not installed" >&2; exit 77; }
tmp=$(mktemp -d)
chmod 755 "$tmp"
runtime=$tmp/sway-runtime
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  install -d -m 700 -o nobody -g nogroup "$runtime" "$tmp/sway-home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  install -d -m 700 "$runtime" "$tmp/sway-home"
fi
printf 'output HEADLESS-1 resolution 1280x800\nxwayland disable\n' >"$tmp/config"

env -i PATH="$PATH" HOME="$tmp/sway-home" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_user[@]}" sway -c "$tmp/config" >"$tmp/sway.log" 2>&1 &
sway=$!
trap 'kill $sway 2>/dev/null; wait $sway 2>/dev/null; rm -rf "$tmp"' EXIT

ready() {
  [ -S "$runtime/wayland-1" ] || return 1
  compgen -G "$runtime/sway-ipc.*.sock" >/dev/null
}
for _ in $(seq 400); do
  ready && break
  kill -0 $sway 2>/dev/null || skip "it ended at once"
  sleep 0.025
done
ready || skip "no socket after 10 s"

export WAYLAND_DISPLAY=$runtime/wayland-1
SWAYSOCK=$(compgen -G "$runtime/sway-ipc.*.sock" | head -n 1)
export SWAYSOCK
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
if [ -n "$qt_on_xcb" ]; then
  export QT_QPA_PLATFORM=xcb
else
  unset DISPLAY
  export QT_QPA_PLATFORM=wayland
fi
"$@"
