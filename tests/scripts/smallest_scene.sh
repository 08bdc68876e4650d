#!/bin/sh
# Renders examples/boxes.pov, the smallest scene, from a small picture converted by
# the built program, and checks that POV-Ray parses it cleanly, that the render is a
# lit picture and that it follows the samples (a flat picture renders differently).
#   smallest_scene.sh BUILD_DIR SOURCE_DIR MORVANE
# Exit 77 (skipped) when povray is not installed.
set -u
build=$1
source=$2
morvane=$3

fail() { echo "FAIL: $*"; exit 1; }

command -v povray >/dev/null 2>&1 || { echo "SKIP: povray not installed"; exit 77; }

out=$build/smallest-scene-test
rm -rf "$out"
mkdir -p "$out" || fail "cannot create $out"
cd "$out" || fail "no folder $out"
cp "$source/examples/boxes.pov" . || fail "examples/boxes.pov missing"

# byte N: one byte of value N; le32 N: N as four bytes, least significant first.
# shellcheck disable=SC2059
byte() { printf "\\$(printf %03o "$1")"; }
le32() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); byte $(($1 >> 16 & 255)); byte $(($1 >> 24 & 255)); }
# grey_bmp FILE EXPR: an 8 x 6 24-bit BMP whose grey level at column c, row r (0 at
# the bottom) is the shell arithmetic EXPR. Rows of 24 bytes need no padding.
grey_bmp() {
    {
        printf 'BM'; le32 198; le32 0; le32 54
        le32 40; le32 8; le32 6; byte 1; byte 0; byte 24; byte 0
        le32 0; le32 144; le32 2835; le32 2835; le32 0; le32 0
        r=0
        while [ $r -lt 6 ]; do
            c=0
            while [ $c -lt 8 ]; do
                v=$(($2))
                byte "$v"; byte "$v"; byte "$v"
                c=$((c + 1))
            done
            r=$((r + 1))
        done
    } >"$1"
}

# render NAME: converts NAME.bmp into heightmap.inc and renders NAME.png at 64 x 48.
render() {
    "$morvane" "$1.bmp" "$1.txt" heightmap.inc || fail "morvane could not convert $1.bmp"
    povray +Iboxes.pov +O"$1.png" +FN +W64 +H48 -D -A -GS -GR 2>"$1.log"
    status=$?
    if grep -E 'Parse Error|Parse Warning|Fatal error' "$1.log"; then
        fail "povray reported a problem with $1"
    fi
    [ "$status" -eq 0 ] || { tail -n 20 "$1.log"; fail "povray exited with $status on $1"; }
    [ -s "$1.png" ] || fail "$1.png missing or empty"
}

# A ramp rising to the back and to the right, with one tower at the front left.
grey_bmp ramp.bmp '(r == 0 && c == 0) ? 255 : 20 * c + 10 * r'
grey_bmp flat.bmp '0'
render ramp
render flat
cmp -s ramp.png flat.png && fail "the ramp renders like a flat picture: the scene ignores the samples"

# Read the render back through morvane: a lit scene gives a spread of red levels, a
# blank frame or unlit boxes do not.
"$morvane" ramp.png render.txt render.inc || fail "morvane could not read the render"
stats=$(tail -n +2 render.txt | tr -d '\r ' | sort -n | uniq | awk 'NR == 1 { lo = $1 } { hi = $1; n++ } END { print n, lo, hi }')
# shellcheck disable=SC2086
set -- $stats
if [ "$1" -lt 16 ] || [ "$3" -lt 170 ]; then
    fail "render looks blank or unlit: $1 distinct red levels, from $2 to $3"
fi
echo "ok: boxes.pov renders 64 x 48 with $1 red levels from $2 to $3"
