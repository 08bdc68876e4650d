#!/bin/sh
# measure-start.sh MORVANE_EXE [RUNS]: wall times under Wine, in a virtual X server of
# its own, of the program with its window against a do-nothing Win32 program
# (empty_window.c, built here with MinGW-w64) and against the program without a window
# (no display). Each line: the median and the least of RUNS runs (default 15) in
# milliseconds, after one warm-up run. The Wine prefix is WINEPREFIX (default: a folder
# under /tmp, made on first use, its windows unmanaged as in the tests).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exe=$(readlink -f "$1")
runs=${2:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-/tmp/morvane-measure-prefix}
[ -f "$WINEPREFIX/system.reg" ] || env -u DISPLAY wineboot -i >/dev/null 2>&1
env -u DISPLAY wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
x86_64-w64-mingw32-gcc -O2 -o "$work/empty_window.exe" "$here/empty_window.c" -luser32 -lgdi32
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
def bmp(path, w, h):
    stride = (3 * w + 3) & ~3
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
        row = bytes((x * 7) % 256 for x in range(3 * w)) + b"\0" * (stride - 3 * w)
        for _ in range(h):
            f.write(row)
bmp(sys.argv[1] + "/one.bmp", 1, 1)
bmp(sys.argv[1] + "/big.bmp", 4000, 4000)
PY
cat >"$work/time.sh" <<'SH'
# time.sh LABEL RUNS COMMAND...: the median and least wall time of RUNS runs, in ms.
label=$1 runs=$2
shift 2
"$@" >/dev/null 2>&1 || true
times=""
i=0
while [ $i -lt "$runs" ]; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "$label: status $?" >&2; }
    end=$(date +%s%N)
    times="$times $(( (end - start) / 1000000 ))"
    i=$((i + 1))
done
echo "$times" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk -v label="$label" '
    { t[NR] = $1 } END { printf "%-40s median %5d ms  least %5d ms  (%d runs)\n", label, t[int((NR + 1) / 2)], t[1], NR }'
SH
cd "$work"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh -c '
    sh time.sh "do-nothing Win32 window" '"$runs"' wine ./empty_window.exe
    sh time.sh "morvane.exe 1x1, window" '"$runs"' wine "'"$exe"'" one.bmp one.csv one.inc
    sh time.sh "morvane.exe 1x1, no display" '"$runs"' env -u DISPLAY wine "'"$exe"'" one.bmp one.csv one.inc
    sh time.sh "morvane.exe 4000x4000, window" 3 wine "'"$exe"'" big.bmp big.csv big.inc
    sh time.sh "morvane.exe 4000x4000, no display" 3 env -u DISPLAY wine "'"$exe"'" big.bmp big.csv big.inc
'
