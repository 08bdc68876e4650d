#!/usr/bin/env bash
# TIFF conversions against their bound: libtiff decoding the same file alone
# (bench/tiff_bound.c) plus morvane's own run on an uncompressed BMP of the same pixels
# (its write path). Uncompressed, deflate and LZW TIFFs of a generated picture (made
# with ImageMagick's convert), headless, rounds alternating; per round the ratio of the
# TIFF run to the bound, then the median, and the largest peak RSS of the TIFF run.
#
#   bench/tiff_bound.sh [-o results.md] [WxH]      (default 4000x4000)
#
# Environment: MORVANE_BUILD_DIR (build dir with morvane and bench_genbmp; default
# <source>/build-bench), MORVANE_BIN, MORVANE_BENCH_ROUNDS (default 7), TMPDIR.
# The memory target of a run with no window: 32 MiB at 4000 × 4000.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${MORVANE_BUILD_DIR:-$SRC/build-bench}
BIN=${MORVANE_BIN:-$BUILD/morvane}
ROUNDS=${MORVANE_BENCH_ROUNDS:-7}
RESULTS=
if [[ ${1:-} == -o ]]; then RESULTS=$2; shift 2; fi
SIZE=${1:-4000x4000}
[[ $SIZE =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "tiff_bound.sh: size must be WxH" >&2; exit 2; }
W=${BASH_REMATCH[1]} H=${BASH_REMATCH[2]}
for tool in convert cc /usr/bin/time "$BIN" "$BUILD/bench_genbmp"; do
    command -v "$tool" >/dev/null || { echo "tiff_bound.sh: $tool is missing" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tiff_bound.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cc -O2 -o "$WORK/tiff_bound" "$SRC/bench/tiff_bound.c" -ltiff
"$BUILD/bench_genbmp" 24 "$W" "$H" "$WORK/in.bmp"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

# Runs a command; sets SECS (wall) and KIB (peak RSS).
timed() {
    /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || {
        cat "$WORK/err" >&2
        return 1
    }
    read -r SECS KIB <"$WORK/time"
}
# Wall time with more digits than %e gives.
wall() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

"$BIN" "$WORK/in.bmp" "$WORK/b.csv" "$WORK/b.inc"
rows=("| TIFF $W × $H | × bound (median, min–max) | bound s | TIFF run s | peak RSS MiB |" "|---|--:|--:|--:|--:|")
printf '%-18s %22s %9s %11s %13s\n' "TIFF $W × $H" "× bound (min-max)" "bound s" "TIFF run s" "peak RSS MiB"
for kind in "uncompressed|none" "deflate|zip" "LZW|lzw"; do
    IFS='|' read -r label compress <<<"$kind"
    file=$WORK/in.tif
    convert "$WORK/in.bmp" -compress "$compress" "$file"
    "$BIN" "$file" "$WORK/t.csv" "$WORK/t.inc"
    cmp -s "$WORK/t.csv" "$WORK/b.csv" && cmp -s "$WORK/t.inc" "$WORK/b.inc" || {
        echo "tiff_bound.sh: $label: the files differ from the BMP's" >&2
        exit 1
    }
    : >"$WORK/ratios"
    : >"$WORK/bounds"
    : >"$WORK/runs"
    peak=0
    for ((r = 0; r < ROUNDS; ++r)); do
        decode=$(wall "$WORK/tiff_bound" "$file")
        bmp=$(wall "$BIN" "$WORK/in.bmp" "$WORK/b.csv" "$WORK/b.inc")
        tiff=$(wall "$BIN" "$file" "$WORK/t.csv" "$WORK/t.inc")
        timed "$BIN" "$file" "$WORK/t.csv" "$WORK/t.inc"
        ((KIB > peak)) && peak=$KIB
        awk -v d="$decode" -v b="$bmp" -v t="$tiff" 'BEGIN { printf "%.4f\n", t / (d + b) }' >>"$WORK/ratios"
        awk -v d="$decode" -v b="$bmp" 'BEGIN { printf "%.4f\n", d + b }' >>"$WORK/bounds"
        echo "$tiff" >>"$WORK/runs"
    done
    ratio=$(median <"$WORK/ratios")
    lo=$(sort -g "$WORK/ratios" | head -1)
    hi=$(sort -g "$WORK/ratios" | tail -1)
    bound=$(median <"$WORK/bounds")
    run=$(median <"$WORK/runs")
    mib=$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '%-18s %8.2f (%.2f-%.2f) %9.3f %11.3f %13s\n' "$label" "$ratio" "$lo" "$hi" "$bound" "$run" "$mib"
    rows+=("| $label | $(printf '%.2f (%.2f–%.2f)' "$ratio" "$lo" "$hi") | $(printf '%.3f' "$bound") | $(printf '%.3f' "$run") | $mib |")
    rm -f "$file"
done
if [[ -n $RESULTS ]]; then printf '%s\n' "${rows[@]}" >"$RESULTS"; fi
