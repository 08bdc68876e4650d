#!/bin/sh
# Builds the .deb with CPack, unpacks it into a scratch root and runs the installed
# program on a tiny picture.
#   deb_package.sh BUILD_DIR SOURCE_DIR CPACK
# Exit 77 (skipped) when cpack or dpkg-deb is missing.
set -u
build=$1
source=$2
cpack=$3

fail() { echo "FAIL: $*"; exit 1; }

command -v "$cpack" >/dev/null 2>&1 || { echo "SKIP: cpack not found"; exit 77; }
command -v dpkg-deb >/dev/null 2>&1 || { echo "SKIP: dpkg-deb not found"; exit 77; }

scratch=$build/packaging-test
rm -rf "$scratch"
mkdir -p "$scratch/pkg" "$scratch/root" "$scratch/run"

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
set -- "$scratch"/pkg/morvane_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    fail "expected one morvane_*.deb in $scratch/pkg, found: $*"
fi
deb=$1

# Control fields.
[ "$(dpkg-deb -f "$deb" Package)" = morvane ] || fail "Package is not morvane"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "Section is not graphics"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
for need in qt6-qpa-plugins libqt6widgets6 libqt6gui6 libqt6core6; do
    case $depends in *"$need"*) ;; *) fail "Depends lacks $need: $depends" ;; esac
done

# Files.
dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
bin=$scratch/root/usr/bin/morvane
[ -x "$bin" ] || fail "usr/bin/morvane missing or not executable"
cmp -s "$scratch/root/usr/share/man/man1/morvane.1" "$source/docs/morvane.1" ||
    fail "usr/share/man/man1/morvane.1 missing or differs from docs/morvane.1"
for f in terrain.pov heightmap.png render-terrain.sh; do
    [ -s "$scratch/root/usr/share/doc/morvane/examples/$f" ] || fail "examples/$f not installed"
done

# A 3 x 2 24-bit BMP, stored bottom row first. Red differs from green and blue, so a
# sample taken from the wrong channel shows. Top row red 10 20 30, bottom 40 50 60.
# shellcheck disable=SC2059
px() { printf "\\144\\310\\$(printf %03o "$1")"; }   # B=100 G=200 R=$1
{
    printf 'BM\116\0\0\0\0\0\0\0\066\0\0\0'                # file header, size 78
    printf '\050\0\0\0\003\0\0\0\002\0\0\0\001\0\030\0'    # 3 x 2, 1 plane, 24 bits
    printf '\0\0\0\0\020\0\0\0\023\013\0\0\023\013\0\0\0\0\0\0\0\0\0\0'
    px 40; px 50; px 60; printf '\0\0\0'                   # bottom row, padded
    px 10; px 20; px 30; printf '\0\0\0'                   # top row
} >"$scratch/run/tiny.bmp"

cd "$scratch/run" || fail "no run folder"
QT_QPA_PLATFORM=offscreen "$bin" tiny.bmp tiny.txt tiny.inc >out.log 2>&1
status=$?
[ "$status" -eq 0 ] || { cat out.log; fail "installed morvane exited with $status"; }

printf '#declare dimx=3;\r\n#declare dimy=2;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n  {40,50,60},\r\n  {10,20,30}\r\n }\r\n' >expected.inc
printf '3,2\r\n 40 \r\n 50 \r\n 60 \r\n 10 \r\n 20 \r\n 30 \r\n' >expected.txt
cmp -s tiny.inc expected.inc || { od -c tiny.inc | head -20; fail "include file differs from expected"; }
cmp -s tiny.txt expected.txt || { od -c tiny.txt | head -20; fail "value list differs from expected"; }
echo "ok: $(basename "$deb") installs and converts"
