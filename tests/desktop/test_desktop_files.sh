#!/usr/bin/env bash
# The menu entry and the AppStream metainfo pass the freedesktop.org validators, name the icon
# and the program that are installed, and each PNG size is drawn at the size it is filed under.
#   test_desktop_files.sh DESKTOP_FILE METAINFO_FILE ICON_DIR
set -uo pipefail
desktop=$1
metainfo=$2
icons=$3
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli rejects $metainfo"

id=$(basename "$desktop" .desktop)
grep -qx "Icon=$id" "$desktop" || fail "the desktop file does not name the icon $id"
grep -qx "Exec=talmira" "$desktop" || fail "the desktop file does not start talmira"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not name $id.desktop"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo has no screenshot"
grep -q '@[A-Z_]*@' "$metainfo" && fail "the metainfo holds an unconfigured @VARIABLE@"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for png in "$icons"/talmira-*.png; do
  size=${png##*-}
  size=${size%.png}
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
  height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
    fail "$(basename "$png") is ${width}x$height"
done

[ "$failed" -eq 0 ] && echo PASS
exit "$failed"
