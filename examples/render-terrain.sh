#!/bin/sh
# Converts the sample height map with morvane and renders examples/terrain.pov to PNG.
#
#   examples/render-terrain.sh [outdir] [width height]
#
# outdir (default ./terrain-render) receives heightmap.inc, heightmap.txt, a copy of
# terrain.pov and terrain.png; POV-Ray runs with outdir as its working folder, so its
# file I/O stays inside it. Default size 800 x 600.
#
# Environment:
#   MORVANE    the morvane executable (default: build/morvane of this tree, else the
#              one on PATH)
#   HEIGHTMAP  the picture to convert (default: heightmap.png beside this script)
#   POVRAY     the POV-Ray executable (default: povray)
#   POVRAY_OPTS  extra POV-Ray options, e.g. "Declare=HF_HEIGHT=3.5"
set -eu

here=$(cd "$(dirname "$0")" && pwd)
outdir=${1:-terrain-render}
width=${2:-800}
height=${3:-600}
case $width$height in
*[!0-9]*) echo "render-terrain.sh: width and height must be numbers" >&2; exit 2 ;;
esac

if [ -z "${MORVANE:-}" ]; then
    if [ -x "$here/../build/morvane" ]; then
        MORVANE=$here/../build/morvane
    else
        MORVANE=$(command -v morvane || true)
    fi
fi
if [ -z "$MORVANE" ] || [ ! -x "$MORVANE" ]; then
    echo "render-terrain.sh: morvane not found; set MORVANE" >&2
    exit 1
fi
HEIGHTMAP=${HEIGHTMAP:-$here/heightmap.png}
POVRAY=${POVRAY:-povray}

mkdir -p "$outdir"
case $HEIGHTMAP in /*) ;; *) HEIGHTMAP=$(pwd)/$HEIGHTMAP ;; esac
case $MORVANE in */*) case $MORVANE in /*) ;; *) MORVANE=$(pwd)/$MORVANE ;; esac ;; esac
cd "$outdir"

# morvane cuts its command line at spaces: a picture whose path has one is copied in.
case $HEIGHTMAP in
*" "*)
    ext=${HEIGHTMAP##*.}
    cp "$HEIGHTMAP" "source.$ext"
    HEIGHTMAP=source.$ext
    ;;
esac
# Without a display morvane falls back to the offscreen platform by itself.
"$MORVANE" "$HEIGHTMAP" heightmap.txt heightmap.inc
cp "$here/terrain.pov" terrain.pov
rm -f terrain.png

# Debian's povray restricts file I/O to the working folder (and a few system paths).
# shellcheck disable=SC2086
"$POVRAY" +Iterrain.pov +Oterrain.png +FN +W"$width" +H"$height" -D -P +A0.3 \
    ${POVRAY_OPTS:-} 2>povray.log || {
    echo "render-terrain.sh: povray failed, see $(pwd)/povray.log:" >&2
    grep -E -A3 'Parse Error:|Fatal error|Error:' povray.log >&2 || tail -n 20 povray.log >&2
    exit 1
}
echo "$(pwd)/terrain.png"
