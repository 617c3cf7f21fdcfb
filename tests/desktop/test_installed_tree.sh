#!/usr/bin/env bash
# An installed Talmira: the tree holds the program, our say and the update fetcher in its private
# directory, the menu entry, the icons and the metainfo; and the installed program, started from
# that tree, runs that fetcher and speaks a copy through the say in its private directory, not
# through the say first on the PATH.
#   test_installed_tree.sh install BUILD_DIR SAY_STANDIN X11_WINDOW_TOOL   (cmake --install)
#   test_installed_tree.sh deb BUILD_DIR SAY_STANDIN X11_WINDOW_TOOL       (cpack -G DEB)
# Needs an X server (run it through with-xvfb.sh) and xclip.
set -uo pipefail
. "$(dirname "$0")/../support/close_talmira.sh"
mode=$1
build=$2
standin=$3
window_tool=$4
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.out "$work"/*.err; do
    [ -s "$log" ] && { echo "--- $(basename "$log"):" >&2; cat "$log" >&2; }
  done
  exit 1
}

id=org.talmira.Talmira
case $mode in
  install)
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1 ||
      fail "cmake --install failed"
    ;;
  deb)
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package") \
      >"$work/cpack.out" 2>&1 || fail "cpack -G DEB failed"
    debs=("$work"/package/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
    deb=${debs[0]}
    version=$(sed -n 's/^TALMIRA_APP_VERSION:STRING=//p' "$build/CMakeCache.txt")
    [ "$(dpkg-deb -f "$deb" Package)" = talmira ] || fail "the package is not named talmira"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
      fail "version $(dpkg-deb -f "$deb" Version), not $version"
    depends=$(dpkg-deb -f "$deb" Depends)
    for needed in libqt6widgets6 libqt6network6 espeak-ng libxcb1; do
      grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
    done
    dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb -I cannot read the package"
    dpkg -x "$deb" "$work/root" || fail "dpkg -x failed"
    prefix=$work/root/usr
    ;;
  *) fail "unknown mode $mode" ;;
esac

for file in bin/talmira libexec/talmira/{say,talmira-update-fetch} share/applications/$id.desktop \
            share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg \
            share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256,512x512}/apps/$id.png; do
  [ -f "$prefix/$file" ] || fail "the installed tree lacks $file"
done
[ -x "$prefix/bin/talmira" ] && [ -x "$prefix/libexec/talmira/say" ] &&
  [ -x "$prefix/libexec/talmira/talmira-update-fetch" ] ||
  fail "talmira, its say or its update fetcher is not executable"
[ -e "$prefix/bin/say" ] && fail "say is installed in bin, where it shadows other say commands"

# Two stand-ins, each logging apart: ours in the private directory, another first on the PATH.
cp "$standin" "$work/standin.sh"
private_say=$prefix/libexec/talmira/say
printf '#!/bin/sh\nTALMIRA_TEST_SAY_LOG=%s exec %s "$@"\n' "$work/private.log" "$work/standin.sh" \
  >"$private_say"
mkdir "$work/path"
printf '#!/bin/sh\nTALMIRA_TEST_SAY_LOG=%s exec %s "$@"\n' "$work/path.log" "$work/standin.sh" \
  >"$work/path/say"
chmod +x "$private_say" "$work/path/say" "$work/standin.sh"

mkdir "$work/run"
(cd "$work/run" && PATH="$work/path:$PATH" exec "$prefix/bin/talmira") \
  >"$work/talmira.out" 2>"$work/talmira.err" &
pid=$!
"$window_tool" geometry Talmira >/dev/null || fail "no window titled \"Talmira\" appeared"

text="read through the private say"
printf '%s' "$text" | xclip -selection clipboard -i || fail "xclip could not copy"
for _ in $(seq 400); do
  [ -s "$work/private.log" ] && break
  [ -e "$work/path.log" ] && fail "the say on the PATH was called, not the private one"
  kill -0 "$pid" 2>/dev/null || fail "talmira ended by itself"
  sleep 0.05
done
[ -s "$work/private.log" ] || fail "the private say was not called within 20 s"
tr '\037\036' '\n\n' <"$work/private.log" | grep -qx "$text" ||
  fail "the private say did not get the copied text"
[ -e "$work/path.log" ] && fail "the say on the PATH was called"

close_talmira "$pid" "$window_tool" || fail "$closing_error"
pid=
# The shipped address is not reached from here, but the fetcher ran and said so.
grep -q '^Error checking for updates: ' "$work/talmira.out" ||
  fail "the installed program logged no failed update check"
grep -q 'talmira-update-fetch' "$work/talmira.out" &&
  fail "the installed program did not run its update fetcher"
echo PASS
