#!/usr/bin/env bash
# The morvane benchmark: checks that morvane writes the same two files as the lean
# reference writer (bench_baseline), then times both, alternating, on generated BMPs.
#
#   bench/run.sh [-o results.md] [quick | full | WxH ...]
#
#   quick         1000x1000 and 4000x4000
#   full          (default) also 8000x8000, 1000x32767 (tall) and 32767x1000 (wide),
#                 and the start-up cases
#   startup       start-up: 100 runs on a 1 x 1 picture against a do-nothing C
#                 program, and 100 different 256 x 256 pictures, one process each,
#                 against the baseline built with 128 KiB buffers
#   formats       peak memory of 4000 x 4000 PNG (8-bit RGB, 16-bit RGBA, Adam7) and
#                 JPEG (baseline, progressive) conversions against the one decoded copy
#                 the picture needs (made with ImageMagick's convert)
#   WxH ...       just these sizes
# Every size runs as a 24-bit and an 8-bit colour-palette picture.
#
# Environment:
#   MORVANE_BUILD_DIR        build dir with morvane, bench_genbmp, bench_baseline
#                            (default: <source>/build-bench; configured and built if needed)
#   MORVANE_BENCH_NO_BUILD=1 use the build dir as it is
#   MORVANE_BENCH_CASES      case selection when no argument is given (e.g. "quick")
#   MORVANE_BENCH_DEPTHS     depths to run (default "24 8")
#   MORVANE_BENCH_ROUNDS     timed rounds per program (default 5)
#   MORVANE_BENCH_RESULTS    markdown file for the results (same as -o)
#   MORVANE_BENCH_XVFB=1     run morvane with a real window under xvfb-run -a
#   MORVANE_BENCH_NETPBM=0   leave out the netpbm reference
#   MORVANE_BENCH_BASELINE_ONLY=1  no morvane at all (to try the script itself)
#   MORVANE_BENCH_TIMEOUT    seconds before one run is killed (default 900)
#   MORVANE_BIN              the morvane executable (default: <build dir>/morvane)
#   TMPDIR                   where the pictures and outputs go (default /tmp)

set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${MORVANE_BUILD_DIR:-$SRC/build-bench}
ROUNDS=${MORVANE_BENCH_ROUNDS:-5}
DEPTHS=${MORVANE_BENCH_DEPTHS:-24 8}
TIMEOUT=${MORVANE_BENCH_TIMEOUT:-900}
RESULTS=${MORVANE_BENCH_RESULTS:-}
BASELINE_ONLY=${MORVANE_BENCH_BASELINE_ONLY:-0}

usage() {
    sed -n '2,/^$/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

selection=()
STARTUP=0
FORMATS=0
while (($#)); do
    case $1 in
        -o) [[ $# -ge 2 ]] || usage 2; RESULTS=$2; shift 2 ;;
        -o*) RESULTS=${1#-o}; shift ;;
        -h|--help) usage 0 ;;
        *) selection+=("$1"); shift ;;
    esac
done
if ((${#selection[@]} == 0)); then
    read -r -a selection <<<"${MORVANE_BENCH_CASES:-full}"
fi
sizes=()
for s in "${selection[@]}"; do
    case $s in
        quick) sizes+=(1000x1000 4000x4000) ;;
        full|all) sizes+=(1000x1000 4000x4000 8000x8000 1000x32767 32767x1000); STARTUP=1; FORMATS=1 ;;
        startup) STARTUP=1 ;;
        formats) FORMATS=1 ;;
        [0-9]*x[0-9]*) sizes+=("$s") ;;
        *) echo "run.sh: unknown case \"$s\" (quick, full or WxH)" >&2; exit 2 ;;
    esac
done
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: MORVANE_BENCH_ROUNDS must be a positive number" >&2; exit 2; }

# A real window: run the whole benchmark inside one X server, so that its start-up is
# not part of any timed run.
MODE=headless
if [[ ${MORVANE_BENCH_XVFB:-0} == 1 ]]; then
    MODE=window
    if [[ -z ${MORVANE_BENCH_IN_XVFB:-} ]]; then
        command -v xvfb-run >/dev/null || { echo "run.sh: xvfb-run is not installed" >&2; exit 1; }
        args=("${selection[@]}")
        [[ -n $RESULTS ]] && args=(-o "$(realpath -m "$RESULTS")" "${args[@]}")
        exec env MORVANE_BENCH_IN_XVFB=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
            bash "${BASH_SOURCE[0]}" "${args[@]}"
    fi
fi

# --- build ----------------------------------------------------------------------------
if [[ ${MORVANE_BENCH_NO_BUILD:-0} != 1 ]]; then
    targets=(bench_genbmp bench_baseline bench_spawn bench_nothing)
    [[ $BASELINE_ONLY == 1 ]] || targets+=(morvane)
    cmake -S "$SRC" -B "$BUILD" -DMORVANE_BUILD_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target "${targets[@]}" -j "$(nproc)" >/dev/null
fi
GENBMP=$BUILD/bench_genbmp
BASELINE=$BUILD/bench_baseline
SPAWN=$BUILD/bench_spawn
NOTHING=$BUILD/bench_nothing
MORVANE=${MORVANE_BIN:-$BUILD/morvane}
for tool in "$GENBMP" "$BASELINE" "$SPAWN" "$NOTHING"; do
    [[ -x $tool ]] || { echo "run.sh: $tool is missing (build with -DMORVANE_BUILD_BENCH=ON)" >&2; exit 1; }
done
if [[ $BASELINE_ONLY != 1 && ! -x $MORVANE ]]; then
    echo "run.sh: $MORVANE is missing" >&2
    exit 1
fi
HAVE_TIME=0
[[ -x /usr/bin/time ]] && HAVE_TIME=1
HAVE_NETPBM=0
if [[ ${MORVANE_BENCH_NETPBM:-1} != 0 ]] && command -v bmptopnm >/dev/null &&
   command -v pamchannel >/dev/null && command -v pamtopnm >/dev/null; then
    HAVE_NETPBM=1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/morvane-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# --- running --------------------------------------------------------------------------
# The programs run directly under timeout and /usr/bin/time, with no shell between, so
# that both pay the same start-up costs.
if [[ $MODE == window ]]; then
    unset QT_QPA_PLATFORM
else
    export QT_QPA_PLATFORM=offscreen
fi
NETPBM_PIPE='set -o pipefail; bmptopnm -quiet "$1" | pamchannel -quiet -infile=- -tupletype=GRAYSCALE 0 | pamtopnm -quiet -plain >"$2"'
command_of() {  # program -> the command's first words, in CMD
    case $1 in
        morvane) CMD=("$MORVANE") ;;
        baseline) CMD=("$BASELINE") ;;
        netpbm) CMD=(bash -c "$NETPBM_PIPE" netpbm) ;;
    esac
}

# Runs one program once; sets SECONDS_TAKEN and RSS_KIB. Fails the case on a non-zero
# exit status, with the program's messages.
timed() {  # program args...
    local program=$1; shift
    local log=$WORK/log rss=$WORK/rss t0 t1 status=0
    t0=$EPOCHREALTIME
    command_of "$program"
    if ((HAVE_TIME)); then
        timeout "$TIMEOUT" /usr/bin/time -f '%M' -o "$rss" "${CMD[@]}" "$@" >"$log" 2>&1 ||
            status=$?
    else
        timeout "$TIMEOUT" "${CMD[@]}" "$@" >"$log" 2>&1 || status=$?
    fi
    t1=$EPOCHREALTIME
    if ((status != 0)); then
        echo "run.sh: $program failed (exit status $status):" >&2
        sed 's/^/    /' "$log" >&2
        return 1
    fi
    SECONDS_TAKEN=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    RSS_KIB=$( ((HAVE_TIME)) && tail -n 1 "$rss" || echo 0)
}

# median, min and max of the numbers given
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s %s %s\n", m, v[1], v[NR] }'; }

max_of() { printf '%s\n' "$@" | sort -g | tail -n 1; }

CPU=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
HEADER="| case | program | Mpixel/s | time / baseline (min–max) | peak RSS MiB | output bytes |"
RULE="|---|---|--:|--:|--:|--:|"
md_rows=()
failures=0

write_results() {
    [[ -n $RESULTS ]] || return 0
    {
        echo "Benchmark: $MODE morvane, $ROUNDS rounds, $(date -u '+%Y-%m-%d %H:%M UTC'), ${CPU:-unknown CPU}, $(nproc) threads."
        echo
        echo "$HEADER"
        echo "$RULE"
        printf '%s\n' "${md_rows[@]}"
    } >"$RESULTS"
}

# Prints and records one table row: case program pixels seconds... ; ratios... ; rss... ; bytes
add_row() {
    local label=$1 program=$2 pixels=$3 times=$4 ratios=$5 rsss=$6 bytes=$7
    local t tmed ratio rmed rmin rmax rss mps
    read -r tmed _ _ <<<"$(stats $times)"
    mps=$(awk -v p="$pixels" -v t="$tmed" 'BEGIN { printf "%.1f", p / t / 1e6 }')
    if [[ $program == baseline ]]; then
        ratio="1.00"
    else
        read -r rmed rmin rmax <<<"$(stats $ratios)"
        ratio=$(awk -v m="$rmed" -v a="$rmin" -v b="$rmax" 'BEGIN { printf "%.2f (%.2f–%.2f)", m, a, b }')
    fi
    if ((HAVE_TIME)); then
        rss=$(awk -v k="$(max_of $rsss)" 'BEGIN { printf "%.0f", k / 1024 }')
    else
        rss="n/a"
    fi
    printf '%-18s %-18s %10s %24s %13s %14s\n' "$label" "$program" "$mps" "$ratio" "$rss" "$bytes"
    md_rows+=("| $label | $program | $mps | $ratio | $rss | $bytes |")
}

run_case() {  # depth WxH
    local depth=$1 size=$2
    local w=${size%x*} h=${size#*x} kind label dir pixels
    kind=$([[ $depth == 24 ]] && echo 24 || echo 8colour)
    label="$depth-bit $size"
    dir=$WORK/case
    mkdir -p "$dir"
    pixels=$((w * h))
    "$GENBMP" "$kind" "$w" "$h" "$dir/in.bmp" || return 1

    # The outputs must be equal before anything is timed.
    local bytes
    timed baseline "$dir/in.bmp" "$dir/b.csv" "$dir/b.inc" || return 1
    bytes=$(($(stat -c %s "$dir/b.csv") + $(stat -c %s "$dir/b.inc")))
    if [[ $BASELINE_ONLY != 1 ]]; then
        timed morvane "$dir/in.bmp" "$dir/m.csv" "$dir/m.inc" || return 1
        local same=1 f
        for f in csv inc; do
            if ! cmp "$dir/b.$f" "$dir/m.$f" >"$WORK/cmp" 2>&1; then
                same=0
                echo "run.sh: $label: morvane's .$f differs from the baseline's:" \
                     "$(cat "$WORK/cmp"); sizes $(stat -c %s "$dir/m.$f") (morvane)" \
                     "and $(stat -c %s "$dir/b.$f") (baseline)" >&2
            fi
        done
        ((same)) || { rm -rf "$dir"; return 1; }
    fi
    rm -f "$dir"/?.csv "$dir"/?.inc

    local r mt=() bt=() nt=() mr=() nr=() mm=() bm=() nm=() nbytes=0
    # Rounds alternate which of the two goes first (ABBA ...), so that whatever one run
    # leaves behind (page cache, memory to give back) weighs on both alike.
    run_morvane() {
        [[ $BASELINE_ONLY == 1 ]] && return 0
        timed morvane "$dir/in.bmp" "$dir/m.csv" "$dir/m.inc" || return 1
        mt+=("$SECONDS_TAKEN"); mm+=("$RSS_KIB")
        rm -f "$dir/m.csv" "$dir/m.inc"
    }
    run_baseline() {
        timed baseline "$dir/in.bmp" "$dir/b.csv" "$dir/b.inc" || return 1
        bt+=("$SECONDS_TAKEN"); bm+=("$RSS_KIB")
        rm -f "$dir/b.csv" "$dir/b.inc"
    }
    for ((r = 0; r < ROUNDS; r++)); do
        if ((r % 2 == 0)); then
            run_morvane || return 1
            run_baseline || return 1
        else
            run_baseline || return 1
            run_morvane || return 1
        fi
    done
    # netpbm's rounds come after: interleaved, its pipeline of three processes slowed
    # the run after it by up to 3x on a shared machine, and so skewed the ratio.
    for ((r = 0; r < ROUNDS && HAVE_NETPBM; r++)); do
        timed netpbm "$dir/in.bmp" "$dir/n.pgm" || return 1
        nt+=("$SECONDS_TAKEN"); nm+=("$RSS_KIB")
        nbytes=$(stat -c %s "$dir/n.pgm")
        rm -f "$dir/n.pgm"
    done
    for ((r = 0; r < ROUNDS; r++)); do
        [[ $BASELINE_ONLY == 1 ]] ||
            mr+=("$(awk -v a="${mt[r]}" -v b="${bt[r]}" 'BEGIN { printf "%.6f", a / b }')")
        ((HAVE_NETPBM == 0)) ||
            nr+=("$(awk -v a="${nt[r]}" -v b="${bt[r]}" 'BEGIN { printf "%.6f", a / b }')")
    done

    local program=morvane
    [[ $MODE == window ]] && program="morvane (window)"
    [[ $BASELINE_ONLY == 1 ]] ||
        add_row "$label" "$program" "$pixels" "${mt[*]}" "${mr[*]}" "${mm[*]}" "$bytes"
    add_row "$label" baseline "$pixels" "${bt[*]}" "" "${bm[*]}" "$bytes"
    ((HAVE_NETPBM == 0)) ||
        add_row "$label" "netpbm (plain PGM)" "$pixels" "${nt[*]}" "${nr[*]}" "${nm[*]}" "$nbytes"
    rm -rf "$dir"
}

# The start-up cases: many short processes, timed as whole sequences by bench_spawn.
tsv() { local IFS=$'\t'; printf '%s\n' "$*"; }

# Prints and records one row of the start-up table: label program seconds-per-round...
startup_row() {  # label program note rss_kib
    printf '%-34s %-26s %34s %8s\n' "$1" "$2" "$3" "$(awk -v k="$4" 'BEGIN { printf "%.1f", k / 1024 }')"
    md_rows+=("| $1 | $2 | $3 | $(awk -v k="$4" 'BEGIN { printf "%.1f", k / 1024 }') |")
}

run_startup() {
    local dir=$WORK/startup i out times rss
    mkdir -p "$dir"
    echo
    printf '%-34s %-26s %34s %8s\n' case program "per process / against" "RSS MiB"
    md_rows+=("" "| start-up case | program | per process / against | peak RSS MiB |" "|---|---|--:|--:|")

    # 1 x 1, 100 runs: the cost of a process that converts next to nothing.
    "$GENBMP" 24 1 1 "$dir/one.bmp"
    timed baseline "$dir/one.bmp" "$dir/b.csv" "$dir/b.inc" || return 1
    timed morvane "$dir/one.bmp" "$dir/m.csv" "$dir/m.inc" || return 1
    cmp -s "$dir/b.csv" "$dir/m.csv" && cmp -s "$dir/b.inc" "$dir/m.inc" ||
        { echo "run.sh: 1 x 1: morvane's files differ from the baseline's" >&2; return 1; }
    : >"$dir/m.list"; : >"$dir/n.list"
    for ((i = 0; i < 100; i++)); do
        tsv "$MORVANE" "$dir/one.bmp" "$dir/m.csv" "$dir/m.inc" >>"$dir/m.list"
        tsv "$NOTHING" >>"$dir/n.list"
    done
    out=$("$SPAWN" "$ROUNDS" "$dir/m.list" "$dir/n.list") || return 1
    times=$(grep -v '^rss' <<<"$out")
    rss=$(grep '^rss' <<<"$out")
    local per over
    per=$(awk '{ print $1 * 10 }' <<<"$times" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }')
    over=$(awk '{ print ($1 - $2) * 10 }' <<<"$times" | sort -g | awk '{ v[NR] = $1 } END {
        printf "%.2f (%.2f–%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }')
    startup_row "1 × 1, 100 processes" morvane "$per ms; +$over ms" "$(awk '{ print $2 }' <<<"$rss")"
    per=$(awk '{ print $2 * 10 }' <<<"$times" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }')
    startup_row "1 × 1, 100 processes" "do-nothing C program" "$per ms" "$(awk '{ print $3 }' <<<"$rss")"

    # 100 different 256 x 256 pictures, one process each.
    : >"$dir/m.list"; : >"$dir/b.list"; : >"$dir/p.list"
    for ((i = 0; i < 100; i++)); do
        "$GENBMP" 24 256 256 "$dir/p$i.bmp" "$((i + 1))"
        tsv "$MORVANE" "$dir/p$i.bmp" "$dir/m$i.csv" "$dir/m$i.inc" >>"$dir/m.list"
        tsv "$BASELINE" --buffer-kib 128 "$dir/p$i.bmp" "$dir/b$i.csv" "$dir/b$i.inc" >>"$dir/b.list"
        tsv /bin/bash -c "$NETPBM_PIPE" netpbm "$dir/p$i.bmp" "$dir/n$i.pgm" >>"$dir/p.list"
    done
    "$SPAWN" 1 "$dir/m.list" "$dir/b.list" >/dev/null || return 1
    for ((i = 0; i < 100; i++)); do
        cmp -s "$dir/m$i.csv" "$dir/b$i.csv" && cmp -s "$dir/m$i.inc" "$dir/b$i.inc" ||
            { echo "run.sh: 256 x 256 picture $i: morvane's files differ from the baseline's" >&2; return 1; }
    done
    local lists=("$dir/m.list" "$dir/b.list")
    ((HAVE_NETPBM)) && lists+=("$dir/p.list")
    out=$("$SPAWN" "$ROUNDS" "${lists[@]}") || return 1
    times=$(grep -v '^rss' <<<"$out")
    rss=$(grep '^rss' <<<"$out")
    local ratio
    ratio=$(awk '{ print $1 / $2 }' <<<"$times" | sort -g | awk '{ v[NR] = $1 } END {
        printf "%.2f (%.2f–%.2f) × baseline", v[int((NR + 1) / 2)], v[1], v[NR] }')
    startup_row "100 different 256 × 256, 1 process each" morvane "$ratio" "$(awk '{ print $2 }' <<<"$rss")"
    per=$(awk '{ print $2 * 10 }' <<<"$times" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f ms", v[int((NR + 1) / 2)] }')
    startup_row "100 different 256 × 256, 1 process each" "baseline, 128 KiB buffers" "$per a picture" "$(awk '{ print $3 }' <<<"$rss")"
    if ((HAVE_NETPBM)); then
        ratio=$(awk '{ print $3 / $2 }' <<<"$times" | sort -g | awk '{ v[NR] = $1 } END {
            printf "%.2f (%.2f–%.2f) × baseline", v[int((NR + 1) / 2)], v[1], v[NR] }')
        startup_row "100 different 256 × 256, 1 process each" "netpbm (plain PGM)" "$ratio" "$(awk '{ print $4 }' <<<"$rss")"
    fi
    rm -rf "$dir"
}

# Formats decoded whole: the peak memory of a conversion against the one decoded copy
# (3 bytes a pixel) and 64 MiB more.
run_formats() {
    local dir=$WORK/formats kind file rss limit
    command -v convert >/dev/null || { echo "run.sh: formats: ImageMagick's convert is not installed" >&2; return 1; }
    mkdir -p "$dir"
    "$GENBMP" 24 4000 4000 "$dir/in.bmp"
    timed baseline "$dir/in.bmp" "$dir/b.csv" "$dir/b.inc" || return 1
    limit=$(( (4000 * 4000 * 3 >> 20) + 64 ))
    echo
    printf '%-34s %10s %14s %8s\n' "4000 × 4000 picture" "seconds" "peak RSS MiB" "limit"
    md_rows+=("" "| 4000 × 4000 picture | seconds | peak RSS MiB | one decoded copy + 64 MiB |" "|---|--:|--:|--:|")
    # A progressive JPEG is decoded from all its coefficients at once: libjpeg holds them
    # (2 bytes each, 64 a block of each component) beside the decoded copy.
    for kind in "PNG 8-bit RGB|png|" "PNG 16-bit RGBA|png|-depth 16 -alpha set" "PNG 8-bit RGB, Adam7|png|-interlace PNG" \
                "JPEG baseline|jpg|-quality 95" "JPEG progressive 4:2:0|jpg|-quality 95 -sampling-factor 2x2 -interlace JPEG" \
                "JPEG progressive 4:4:4|jpg|-quality 95 -sampling-factor 1x1 -interlace JPEG"; do
        IFS='|' read -r label ext options <<<"$kind"
        file=$dir/in.$ext
        # shellcheck disable=SC2086
        convert "$dir/in.bmp" $options "$file"
        timed morvane "$file" "$dir/m.csv" "$dir/m.inc" || return 1
        if [[ $ext == png ]] && ! cmp -s "$dir/m.csv" "$dir/b.csv"; then
            echo "run.sh: $label: the samples differ from the BMP's" >&2
            return 1
        fi
        rss=$(awk -v k="$RSS_KIB" 'BEGIN { printf "%.0f", k / 1024 }')
        local verdict=within
        ((rss <= limit)) || verdict="over by $((rss - limit))"
        printf '%-34s %10.2f %14s %8s %s\n' "$label" "$SECONDS_TAKEN" "$rss" "$limit" "$verdict"
        md_rows+=("| $label | $(printf '%.2f' "$SECONDS_TAKEN") | $rss | $limit ($verdict) |")
        rm -f "$file" "$dir"/m.*
    done
    rm -rf "$dir"
}

echo "morvane benchmark: $MODE, $ROUNDS rounds, in $WORK"
[[ $BASELINE_ONLY == 1 ]] && echo "(baseline only: morvane is not run)"
((HAVE_TIME)) || echo "(/usr/bin/time not installed: no peak memory)"
for size in "${sizes[@]}"; do
    for depth in $DEPTHS; do
        [[ $depth == 24 || $depth == 8 ]] || { echo "run.sh: depth must be 24 or 8" >&2; exit 2; }
        echo
        printf '%-18s %-18s %10s %24s %13s %14s\n' case program Mpixel/s "time / baseline" \
            "peak RSS MiB" "output bytes"
        if ! run_case "$depth" "$size"; then
            echo "$depth-bit $size: FAILED"
            md_rows+=("| $depth-bit $size | FAILED | | | | |")
            failures=$((failures + 1))
            rm -rf "$WORK/case"
        fi
        write_results
    done
done
if ((FORMATS)) && [[ $BASELINE_ONLY != 1 ]]; then
    if ! run_formats; then
        echo "formats: FAILED"
        md_rows+=("| formats | FAILED | | |")
        failures=$((failures + 1))
    fi
    write_results
fi
if ((STARTUP)) && [[ $BASELINE_ONLY != 1 ]]; then
    if ! run_startup; then
        echo "start-up cases: FAILED"
        md_rows+=("| start-up cases | FAILED | | |")
        failures=$((failures + 1))
    fi
    write_results
fi
[[ -z $RESULTS ]] || printf '\nresults written to %s\n' "$RESULTS"
((failures == 0)) || { echo "$failures case(s) failed" >&2; exit 1; }
