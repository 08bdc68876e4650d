#!/bin/sh
# Builds the .deb with CPack, checks it with lintian, unpacks it into a scratch root
# and runs the installed program there: without a display (the core alone, and a
# PNG picture), and with an unreachable display (through the window module, which
# falls back to the offscreen platform).
#   deb_package.sh BUILD_DIR SOURCE_DIR CPACK
# Exit 77 (skipped) when cpack or dpkg-deb is missing. Without lintian or readelf,
# the checks they make are skipped, saying so, and the rest still runs.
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

# Every tag, down to the pedantic and informational ones (overrides stay quiet).
if command -v lintian >/dev/null 2>&1; then
    tags=$(lintian --pedantic --display-info --display-experimental "$deb" 2>"$scratch/lintian.err")
    status=$?
    if [ -n "$tags" ] || [ "$status" -ne 0 ]; then
        cat "$scratch/lintian.err"
        echo "$tags"
        fail "lintian --pedantic reports (status $status)"
    fi
    echo "lintian --pedantic: no tags"
else
    echo "lintian not installed: lintian check skipped"
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = morvane ] || fail "Package is not morvane"
[ "$(field Section)" = graphics ] || fail "Section is not graphics"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Recommends)" = qt6-image-formats-plugins ] || fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = povray ] || fail "Suggests: $(field Suggests)"
depends=$(field Depends)
for need in qt6-qpa-plugins libqt6widgets6 libqt6gui6 libqt6core6 libtiff6 libpng16-16 libjpeg62-turbo libgif7 libwebp7 libwebpdemux2 libc6 libstdc++6; do
    case ", $depends," in *", $need"[\ ,]*) ;; *) fail "Depends lacks $need: $depends" ;; esac
done

# Files.
dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
root=$scratch/root
doc=$root/usr/share/doc/morvane
bin=$root/usr/bin/morvane
[ -x "$bin" ] || fail "usr/bin/morvane missing or not executable"
set -- "$root"/usr/lib/morvane/libmorvane_window.so "$root"/usr/lib/*/morvane/libmorvane_window.so
module=
for m in "$@"; do [ -f "$m" ] && module=$m; done
[ -n "$module" ] || fail "no usr/lib/[<multiarch>/]morvane/libmorvane_window.so"

# gzipped -9n: a gzip file with neither a name (flag 0x08) nor a time stamp.
gzipped_copy() {  # gzipped_copy INSTALLED SOURCE
    [ -f "$1" ] || fail "${1#"$root"/} not installed"
    gzip -t "$1" 2>/dev/null || fail "${1#"$root"/} is not a gzip file"
    head=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
    case $head in 1f8b080[0-7]00000000) ;; *) fail "${1#"$root"/} holds a name or a time stamp: $head" ;; esac
    gzip -dc "$1" | cmp -s - "$2" || fail "${1#"$root"/} differs from ${2#"$source"/}"
}
gzipped_copy "$root/usr/share/man/man1/morvane.1.gz" "$source/docs/morvane.1"
gzipped_copy "$doc/changelog.Debian.gz" "$source/packaging/debian/changelog"
cmp -s "$doc/copyright" "$source/packaging/debian/copyright" || fail "usr/share/doc/morvane/copyright missing or differs"
[ ! -e "$root/usr/share/man/man1/morvane.1" ] || fail "an uncompressed manual page is installed too"
# The changelog's version is the package's.
top=$(sed -n '1s/^morvane (\([^)]*\)).*/\1/p' "$source/packaging/debian/changelog")
[ "$top" = "$(field Version)" ] || fail "changelog version $top, package version $(field Version)"

for f in terrain.pov boxes.pov heightmap.png render-terrain.sh; do
    [ -s "$doc/examples/$f" ] || fail "examples/$f not installed"
done
[ -x "$doc/examples/render-terrain.sh" ] || fail "examples/render-terrain.sh is not executable"
# Every relative link of the installed README reaches an installed file.
[ -s "$doc/README.md" ] || fail "README.md not installed"
links=$(grep -o -e '](\([^)#]*\))' -e 'src="[^"]*"' "$doc/README.md" | sed -e 's/^](//' -e 's/)$//' -e 's/^src="//' -e 's/"$//' |
    grep -v -e '^[a-z]*:' -e '^/' | sort -u)
[ -n "$links" ] || fail "found no relative link in README.md"
for link in $links; do
    [ -f "$doc/$link" ] || fail "README.md links to $link, which is not installed"
done

# The ELF files: no .comment section, bound now, read-only relocations.
if command -v readelf >/dev/null 2>&1; then
    for f in "$bin" "$module"; do
        name=${f#"$root"/}
        readelf -SW "$f" | grep -q ' \.comment ' && fail "$name has a .comment section"
        readelf -dW "$f" | grep -Eq '\((FLAGS|FLAGS_1)\).*NOW' || fail "$name is not linked with -z now"
        readelf -lW "$f" | grep -q 'GNU_RELRO' || fail "$name has no RELRO segment"
    done
    # Depends names the package of every library the two files link.
    for f in "$bin" "$module"; do
        for soname in $(readelf -dW "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            path=$(ldd "$f" | awk -v so="$soname" '$1 == so && $2 == "=>" { print $3 }')
            case $soname in ld-linux*) path=$(ldd "$f" | awk -v so="$soname" 'index($1, so) { print $1 }') ;; esac
            [ -n "$path" ] || fail "${f#"$root"/}: $soname is not found on this system"
            owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null)
            package=${owner%%:*}
            [ -n "$package" ] || fail "no package holds $path"
            case ", $depends," in *", $package"[\ ,]*) ;; *) fail "Depends lacks $package (for $soname): $depends" ;; esac
        done
    done
else
    echo "readelf not installed: section, hardening and library checks skipped"
fi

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
printf '#declare dimx=3;\r\n#declare dimy=2;\r\n#declare hf_arr =\r\n array[dimy][dimx]\r\n {\r\n  {40,50,60},\r\n  {10,20,30}\r\n }\r\n' >"$scratch/run/expected.inc"
printf '3,2\r\n 40 \r\n 50 \r\n 60 \r\n 10 \r\n 20 \r\n 30 \r\n' >"$scratch/run/expected.txt"
cd "$scratch/run" || fail "no run folder"

# run WHAT ENV...: runs the installed program on tiny.bmp in the environment ENV
# (no display otherwise) and checks both files.
run() {
    what=$1
    shift
    rm -f tiny.txt tiny.inc
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$bin" tiny.bmp tiny.txt tiny.inc >out.log 2>&1
    status=$?
    [ "$status" -eq 0 ] || { cat out.log; fail "installed morvane ($what) exited with $status"; }
    [ ! -s out.log ] || { cat out.log; fail "installed morvane ($what) printed something"; }
    cmp -s tiny.inc expected.inc || { od -c tiny.inc | head -20; fail "include file ($what) differs from expected"; }
    cmp -s tiny.txt expected.txt || { od -c tiny.txt | head -20; fail "value list ($what) differs from expected"; }
}
run "no display"
run "unreachable display :97, through the module" DISPLAY=:97

# A PNG picture without a display, as the program built in the tree converts it.
png=$doc/examples/heightmap.png
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" "$png" map.txt map.inc >out.log 2>&1 ||
    { cat out.log; fail "installed morvane could not convert examples/heightmap.png"; }
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$build/morvane" "$png" ref.txt ref.inc >/dev/null 2>&1 ||
    fail "the program in the build tree could not convert examples/heightmap.png"
[ "$(head -n 1 map.txt)" = "$(printf '100,80\r')" ] || fail "heightmap.png: size line $(head -n 1 map.txt)"
{ cmp -s map.txt ref.txt && cmp -s map.inc ref.inc; } || fail "heightmap.png converts differently when installed"

# Without its module the installed program says so (the runs above used that module),
# and converts what the core reads without a window; the idle window needs the module.
mv "$module" "$module.away"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 "$bin" tiny.bmp tiny.txt tiny.inc >out.log 2>&1
status=$?
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 "$bin" >idle.log 2>&1
idle=$?
mv "$module.away" "$module"
[ "$status" -eq 0 ] || { cat out.log; fail "without its module, morvane exited with $status"; }
grep -q '^morvane: cannot load the window module: .*; converting without a window$' out.log ||
    { cat out.log; fail "without its module: $(cat out.log)"; }
[ "$idle" -eq 1 ] || { cat idle.log; fail "without its module, the idle window exited with $idle"; }
grep -q '^morvane: cannot load the window module: .*: no such file$' idle.log ||
    { cat idle.log; fail "without its module, the idle window: $(cat idle.log)"; }
echo "ok: $(basename "$deb") installs and converts"
