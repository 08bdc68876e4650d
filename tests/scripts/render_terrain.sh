#!/bin/sh
# Renders a tiny version of the example scene from the sample height map and checks
# that POV-Ray parses it and draws a lit picture.
#   render_terrain.sh BUILD_DIR SOURCE_DIR MORVANE
# Exit 77 (skipped) when povray is not installed.
set -u
build=$1
source=$2
morvane=$3

fail() { echo "FAIL: $*"; exit 1; }

command -v povray >/dev/null 2>&1 || { echo "SKIP: povray not installed"; exit 77; }

out=$build/render-test
rm -rf "$out"
MORVANE=$morvane sh "$source/examples/render-terrain.sh" "$out" 40 30 ||
    fail "render-terrain.sh failed"
if grep -E 'Parse Error:|Fatal error' "$out/povray.log"; then
    fail "povray reported an error"
fi
png=$out/terrain.png
[ -s "$png" ] || fail "terrain.png missing or empty"
# PNG signature, then the IHDR width and height (40 x 30).
head=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
[ "$head" = "89504e470d0a1a0a0000000d49484452000000280000001e" ] ||
    fail "terrain.png is not a 40 x 30 PNG: $head"

# Read the render back through morvane: a lit terrain gives a spread of red levels,
# a black frame or one without sunlight does not.
cd "$out" || fail "no render folder"
QT_QPA_PLATFORM=offscreen "$morvane" terrain.png render.txt render.inc ||
    fail "morvane could not read the render"
stats=$(tail -n +2 render.txt | tr -d '\r ' | sort -n | uniq | awk 'NR == 1 { lo = $1 } { hi = $1; n++ } END { print n, lo, hi }')
# shellcheck disable=SC2086
set -- $stats
if [ "$1" -lt 16 ] || [ "$3" -lt 170 ]; then
    fail "render looks dark or unlit: $1 distinct red levels, from $2 to $3"
fi
echo "ok: 40 x 30 render with $1 red levels from $2 to $3"
