#!/bin/sh
# Makes the PNG sizes and the macOS .icns from talmira.svg; run it after changing the SVG and
# commit what it writes. Needs rsvg-convert (librsvg2-bin) and png2icns (icnsutils).
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" talmira.svg -o "talmira-$size.png"
done
png2icns talmira.icns talmira-16.png talmira-32.png talmira-48.png talmira-128.png \
  talmira-256.png talmira-512.png >/dev/null
