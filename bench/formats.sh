#!/usr/bin/env bash
# The formats benchmark: every format morvane reads, at one size, against its bound.
#
#   bench/formats.sh [-o results.md] [WxH]        (default 4000x4000)
#
# The pictures are made from bench_genbmp's pseudo-random BMPs with ImageMagick's
# convert, TGA files with Pillow (/usr/bin/python3) (deterministic: the same arguments give the same files). For each format the
# bound is the format's library decoding the same file alone (bench_decode, row by row
# into one buffer) plus morvane's own run on an uncompressed BMP of the same pixels (its
# write path); TGA and PNM need no library, and their bound is the BMP run itself. Round
# by round the three runs alternate (ABC, CBA, ...); the ratio is each round's morvane
# time over the bound of the same round, the median and the range over the rounds.
# Before timing, morvane's value list of each lossless format must equal the BMP's.
#
# Environment: MORVANE_BUILD_DIR (default <source>/build-bench, built if needed unless
# MORVANE_BENCH_NO_BUILD=1), MORVANE_BIN, MORVANE_BENCH_ROUNDS (default 5),
# MORVANE_BENCH_FORMATS (labels to run, a regular expression; default all),
# MORVANE_BENCH_XVFB=1 (morvane with a window), TMPDIR.

set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${MORVANE_BUILD_DIR:-$SRC/build-bench}
ROUNDS=${MORVANE_BENCH_ROUNDS:-5}
ONLY=${MORVANE_BENCH_FORMATS:-.}
RESULTS=
SIZE=4000x4000
while (($#)); do
    case $1 in
        -o) RESULTS=$2; shift 2 ;;
        -h|--help) sed -n '2,/^$/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        [0-9]*x[0-9]*) SIZE=$1; shift ;;
        *) echo "formats.sh: unknown argument \"$1\"" >&2; exit 2 ;;
    esac
done
W=${SIZE%x*}
H=${SIZE#*x}

if [[ ${MORVANE_BENCH_NO_BUILD:-0} != 1 ]]; then
    cmake -S "$SRC" -B "$BUILD" -DMORVANE_BUILD_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target morvane bench_genbmp bench_decode -j 4 >/dev/null
fi
MORVANE=${MORVANE_BIN:-$BUILD/morvane}
for tool in "$MORVANE" "$BUILD/bench_genbmp" "$BUILD/bench_decode"; do
    [[ -x $tool ]] || { echo "formats.sh: $tool is missing" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "formats.sh: ImageMagick's convert is not installed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "formats.sh: /usr/bin/time is not installed" >&2; exit 1; }
MODE=headless
if [[ ${MORVANE_BENCH_XVFB:-0} == 1 ]]; then
    MODE=window
    if [[ -z ${MORVANE_BENCH_IN_XVFB:-} ]]; then
        args=("$SIZE")
        [[ -n $RESULTS ]] && args=(-o "$(realpath -m "$RESULTS")" "${args[@]}")
        exec env MORVANE_BENCH_IN_XVFB=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
            bash "${BASH_SOURCE[0]}" "${args[@]}"
    fi
    unset QT_QPA_PLATFORM
else
    export QT_QPA_PLATFORM=offscreen
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/morvane-formats.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Runs a command once; sets T (wall seconds) and M (peak RSS KiB).
timed() {
    local t0 t1
    t0=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$WORK/rss" "$@" >"$WORK/log" 2>&1 ||
        { echo "formats.sh: failed: $*" >&2; sed 's/^/    /' "$WORK/log" >&2; return 1; }
    t1=$EPOCHREALTIME
    T=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    M=$(tail -n 1 "$WORK/rss")
}
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f (%.2f–%.2f)", m, v[1], v[NR] }'; }
max_mib() { printf '%s\n' "$@" | sort -g | tail -n 1 | awk '{ printf "%.0f", $1 / 1024 }'; }

# The sources: 24-bit colour, 8-bit grey and 8-bit colour palette.
"$BUILD/bench_genbmp" 24 "$W" "$H" "$WORK/rgb.bmp"
"$BUILD/bench_genbmp" 8grey "$W" "$H" "$WORK/grey.bmp"
"$BUILD/bench_genbmp" 8colour "$W" "$H" "$WORK/palette.bmp"

# label | file | source BMP | convert options | library (none: TGA, PNM) | target × bound
FORMATS=(
    "TGA uncompressed|tga|rgb|pillow|none"
    "TGA RLE|tga|rgb|pillow tga_rle|none"
    "PNM P5|pgm|grey|-depth 8|none"
    "PNM P6|ppm|rgb|-depth 8|none"
    "PNG grey 8-bit|png|grey|-define png:color-type=0 -depth 8|png"
    "PNG RGB 8-bit|png|rgb|-define png:color-type=2 -depth 8|png"
    "PNG RGB 16-bit|png|rgb|-define png:color-type=2 -define png:bit-depth=16 -depth 16|png"
    "JPEG baseline 4:2:0|jpg|rgb|-quality 90 -sampling-factor 2x2|jpeg"
    "JPEG progressive 4:4:4|jpg|rgb|-quality 90 -sampling-factor 1x1 -interlace JPEG|jpeg"
    "GIF|gif|palette||gif"
    "WebP lossless|webp|rgb|-define webp:lossless=true|webp"
    "TIFF uncompressed|tif|rgb|-compress none|tiff"
    "TIFF deflate|tif|rgb|-compress zip|tiff"
    "TIFF LZW|tif|rgb|-compress lzw|tiff"
)

echo "formats benchmark: $MODE morvane, $SIZE, $ROUNDS rounds, in $WORK"
HEADER="| format | file MiB | morvane s | bound s | × bound (min–max) | peak MiB | library alone MiB |"
RULE="|---|--:|--:|--:|--:|--:|--:|"
rows=()
printf '%-24s %8s %10s %8s %20s %9s %9s\n' format "file MiB" "morvane s" "bound s" "× bound" "peak MiB" "lib MiB"
n=0
for entry in "${FORMATS[@]}"; do
    IFS='|' read -r label ext source options library <<<"$entry"
    [[ $label =~ $ONLY ]] || continue
    n=$((n + 1))
    file=$WORK/f$n.$ext
    if [[ $options == pillow* ]]; then
        # ImageMagick 6 writes a TGA's rows top first under a bottom-left origin: Pillow
        # writes them (bottom-left origin, rows bottom first).
        /usr/bin/python3 -c 'import sys; from PIL import Image
c = sys.argv[3:] and {"compression": sys.argv[3]} or {}
Image.open(sys.argv[1]).save(sys.argv[2], **c)' "$WORK/$source.bmp" "$file" ${options#pillow}
    else
        # shellcheck disable=SC2086
        convert "$WORK/$source.bmp" $options "$file"
    fi
    # The BMP of the same pixels: the source itself for lossless formats.
    bmp=$WORK/$source.bmp
    if [[ $ext == jpg ]]; then
        bmp=$WORK/f$n.bmp
        convert "$file" -type TrueColor bmp3:"$bmp"
    fi
    timed "$MORVANE" "$bmp" "$WORK/b.csv" "$WORK/b.inc"
    timed "$MORVANE" "$file" "$WORK/m.csv" "$WORK/m.inc"
    if [[ $ext != jpg ]] && ! cmp -s "$WORK/b.csv" "$WORK/m.csv"; then
        echo "formats.sh: $label: the samples differ from the BMP's" >&2
        exit 1
    fi
    rm -f "$WORK"/?.csv "$WORK"/?.inc
    mt=() bt=() dt=() mm=() dm=() ratios=()
    run_m() { timed "$MORVANE" "$file" "$WORK/m.csv" "$WORK/m.inc"; mt+=("$T"); mm+=("$M"); rm -f "$WORK"/m.*; }
    run_b() { timed "$MORVANE" "$bmp" "$WORK/b.csv" "$WORK/b.inc"; bt+=("$T"); rm -f "$WORK"/b.*; }
    run_d() {
        [[ $library == none ]] && { dt+=(0); dm+=(0); return 0; }
        timed "$BUILD/bench_decode" "$library" "$file"; dt+=("$T"); dm+=("$M")
    }
    for ((r = 0; r < ROUNDS; r++)); do
        if ((r % 2 == 0)); then run_m; run_d; run_b; else run_b; run_d; run_m; fi
    done
    for ((r = 0; r < ROUNDS; r++)); do
        ratios+=("$(awk -v m="${mt[r]}" -v d="${dt[r]}" -v b="${bt[r]}" 'BEGIN { printf "%.6f", m / (d + b) }')")
    done
    med() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    bounds=()
    for ((r = 0; r < ROUNDS; r++)); do bounds+=("$(awk -v d="${dt[r]}" -v b="${bt[r]}" 'BEGIN { print d + b }')"); done
    fmib=$(stat -c %s "$file" | awk '{ printf "%.1f", $1 / 1048576 }')
    lib=$([[ $library == none ]] && echo "–" || max_mib "${dm[@]}")
    ratio=$(stats "${ratios[@]}")
    printf '%-24s %8s %10s %8s %20s %9s %9s\n' "$label" "$fmib" "$(med "${mt[@]}")" "$(med "${bounds[@]}")" \
        "$ratio" "$(max_mib "${mm[@]}")" "$lib"
    rows+=("| $label | $fmib | $(med "${mt[@]}") | $(med "${bounds[@]}") | $ratio | $(max_mib "${mm[@]}") | $lib |")
    rm -f "$file" "$WORK/f$n.bmp"
done
if [[ -n $RESULTS ]]; then
    {
        echo "Formats: $MODE morvane, $SIZE, $ROUNDS rounds, $(date -u '+%Y-%m-%d %H:%M UTC')."
        echo
        echo "$HEADER"
        echo "$RULE"
        printf '%s\n' "${rows[@]}"
    } >"$RESULTS"
    echo "results written to $RESULTS"
fi
