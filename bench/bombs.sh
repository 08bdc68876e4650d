#!/usr/bin/env bash
# Hostile pictures: small files whose headers claim pictures far larger than the program
# converts or than their data holds, and files with no picture. Each must be refused
# with exit status 1 and one line on standard error, create no output, and stay within
# a memory bound (default 256 MiB peak RSS).
#
#   bench/bombs.sh            (MORVANE_BUILD_DIR: build dir with morvane and bench_bombs)
#   MORVANE_BOMB_LIMIT_MIB=N  the memory bound
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${MORVANE_BUILD_DIR:-$SRC/build-bench}
LIMIT=${MORVANE_BOMB_LIMIT_MIB:-256}
if [[ ${MORVANE_BENCH_NO_BUILD:-0} != 1 ]]; then
    cmake -S "$SRC" -B "$BUILD" -DMORVANE_BUILD_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target morvane bench_bombs -j "$(nproc)" >/dev/null
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/morvane-bombs.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in"
"$BUILD/bench_bombs" "$WORK/in" >"$WORK/list"

failures=0
printf '| file | size | claims | peak RSS MiB | seconds | status | message |\n|---|--:|---|--:|--:|--:|---|\n'
while IFS=$'\t' read -r name size claim; do
    out=$WORK/out
    rm -rf "$out" && mkdir -p "$out"
    start=$EPOCHREALTIME
    status=0
    # No display: the run that loads no window toolkit, and the one that does for the
    # formats only the toolkit reads.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/time -f '%M' -o "$WORK/rss" \
        timeout 120 "$BUILD/morvane" "$WORK/in/$name" "$out/x.csv" "$out/x.inc" 2>"$WORK/err" || status=$?
    seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
    rss=$(awk -v k="$(tail -n 1 "$WORK/rss")" 'BEGIN { printf "%.0f", k / 1024 }')
    message=$(grep -v '^Command exited' "$WORK/err" | head -n 2 | tr '\n' ' ' || true)
    lines=$(grep -vc '^Command exited' "$WORK/err" || true)
    verdict=ok
    if ((status != 1)) || ((lines != 1)) || [[ -n $(ls -A "$out") ]] || ((rss > LIMIT)); then
        verdict=FAILED
        failures=$((failures + 1))
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s%s |\n' "$name" "${size% bytes}" "$claim" "$rss" "$seconds" \
        "$status" "${message% }" "$([[ $verdict == ok ]] || echo " **$verdict**")"
done <"$WORK/list"
((failures == 0)) || { echo "$failures file(s) not refused as they must be" >&2; exit 1; }
