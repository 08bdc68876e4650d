#!/bin/sh
# Makes docs/window.png: the program's window in the middle of a conversion, in a
# virtual X server without a window manager (so the picture is the client area).
# A tall generated height map is converted; once about 40% of its value list is
# written, the program is held still, the screen is captured and cropped to the
# window, and the program is ended.
#
# Usage: tools/screenshot.sh [MORVANE [OUTPUT]]
#   MORVANE  the program (default: build/morvane)
#   OUTPUT   the picture to write (default: docs/window.png)
# Needs: xvfb-run (xvfb), import and convert (imagemagick), xwininfo (x11-utils), python3.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$root/build/morvane}")
out=$(realpath -m "${2:-$root/docs/window.png}")
for tool in xvfb-run import convert xwininfo python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "screenshot.sh: $tool not found" >&2; exit 1; }
done
[ -x "$exe" ] || { echo "screenshot.sh: $exe is not a program (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 24-bit grey height map, 1200 x 12000: hills across, ridges down. Prints the size
# the value list has when complete.
total=$(python3 - "$work/terrain.bmp" <<'PY'
import math, struct, sys
w, h, levels = 1200, 12000, 400
stride = (3 * w + 3) & ~3
rows, sizes = [], []
for i in range(levels):
    t = (i + 0.5) / levels
    values = []
    for x in range(w):
        s = x / w
        v = (0.5 + 0.22 * math.sin(2 * math.pi * (3 * s + 0.6 * math.sin(2 * math.pi * 2 * t)))
                  * math.cos(2 * math.pi * 3 * t)
             + 0.16 * math.sin(2 * math.pi * (5 * s + 4 * t))
             + 0.08 * math.cos(2 * math.pi * 11 * s * t))
        values.append(max(0, min(255, int(255 * v))))
    rows.append(bytes(c for v in values for c in (v, v, v)) + b"\0" * (stride - 3 * w))
    sizes.append(sum(len(" %d \r\n" % v) for v in values))
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54))
    f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
    for y in range(h - 1, -1, -1):  # bottom row first
        f.write(rows[y * levels // h])
print(len("%d,%d\r\n" % (w, h)) + sum(sizes[y * levels // h] for y in range(h)))
PY
)

# Runs inside the virtual server: $1 program, $2 folder, $3 value-list size when
# complete, $4 output picture.
cat >"$work/capture.sh" <<'SH'
set -eu
cd "$2"
env -u QT_QPA_PLATFORM "$1" terrain.bmp terrain.csv terrain.inc &
pid=$!
target=$(( $3 * 2 / 5 ))
tries=0
while [ "$(stat -c %s terrain.csv 2>/dev/null || echo 0)" -lt "$target" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200000 ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "screenshot.sh: the conversion ended or stalled before the capture" >&2
        kill "$pid" 2>/dev/null || true
        exit 1
    fi
done
kill -STOP "$pid"
sleep 0.2  # the last repaint reaches the server
geometry=$(xwininfo -name MORVANE | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { printf "%dx%d+%d+%d", w, h, x, y }')
import -window root screen.png
kill -KILL "$pid"
convert screen.png -crop "$geometry" +repage -strip "$4"
echo "screenshot.sh: wrote $4 ($geometry of the screen)"
SH

mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 800x700x24 -nolisten tcp" sh "$work/capture.sh" "$exe" "$work" "$total" "$out"
