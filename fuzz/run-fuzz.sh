#!/bin/sh
# Builds the libFuzzer harnesses (one per format the reader table reads, <format>_fuzzer,
# fuzz/reader_fuzzer.cpp) and runs each for a bounded time.
#   fuzz/run-fuzz.sh [seconds per harness] [fuzz build dir] [test build dir]
#   (defaults: 30 s, ../build-fuzz, build-tests)
# Seeds: the fixtures the core's unit tests write when MORVANE_FIXTURE_DIR is set
# (tests/support/test_support.h, keepAsSeed), in <dir>/<format>/, plus the files of the
# BMP suite and PngSuite in ../shared when present and, for TIFF, the layouts
# ImageMagick writes. New inputs go to <build>/fuzz-corpus/<format>, crashes to
# <build>/fuzz-artifacts. Exits non-zero when a harness finds a crash.
set -eu

seconds=${1:-30}
# A fixed seed makes a run repeatable: CI explores the same inputs every time, and a
# crash it reports can be had again. Set MORVANE_FUZZ_SEED to explore elsewhere.
fuzz_seed=${MORVANE_FUZZ_SEED:-1}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${2:-$source_dir/../build-fuzz}
test_dir=${3:-$source_dir/build-tests}
jobs=$(nproc 2>/dev/null || echo 4)

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target fuzzers -j "$jobs"

seeds="$build_dir/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build_dir/fuzz-artifacts"

# The unit tests' fixtures, by format.
if ls "$test_dir"/*_reader_test >/dev/null 2>&1; then
    for test in "$test_dir"/*_reader_test "$test_dir"/bmpsuite_test "$test_dir"/pngsuite_test; do
        [ -x "$test" ] || continue
        MORVANE_FIXTURE_DIR="$seeds" "$test" >/dev/null 2>&1 ||
            echo "run-fuzz: $(basename "$test") failed; seeds may be incomplete" >&2
    done
else
    echo "run-fuzz: no test build at $test_dir; harnesses start from the suites only" >&2
fi
shared="$source_dir/../shared"
if [ -d "$shared/bmpsuite" ]; then
    mkdir -p "$seeds/bmp"
    for f in "$shared"/bmpsuite/*/*.bmp; do
        cp "$f" "$seeds/bmp/suite_$(basename "$(dirname "$f")")_$(basename "$f")"
    done
fi
if [ -d "$shared/pngsuite/png" ]; then
    mkdir -p "$seeds/png"
    cp "$shared"/pngsuite/png/*.png "$seeds/png/"
fi
if command -v convert >/dev/null 2>&1; then
    mkdir -p "$seeds/tiff"
    src="$seeds/src.png"
    convert -size 13x7 gradient:red-blue "$src"
    convert "$src" "$seeds/tiff/rgb.tif"
    convert "$src" -alpha set -channel A -evaluate set 50% +channel "$seeds/tiff/rgba.tif"
    convert "$src" -colorspace gray -depth 16 "$seeds/tiff/grey16.tif"
    convert "$src" -colors 8 -type Palette "$seeds/tiff/palette.tif"
    convert "$src" -compress lzw -define tiff:tile-geometry=16x16 "$seeds/tiff/tiled-lzw.tif"
    convert "$src" -interlace plane "$seeds/tiff/planes.tif"
    rm -f "$src"
fi

# An input is a hang once it takes a minute: every reader refuses or reads an input of
# max_len bytes in well under a second, and a loaded CI machine must not turn a slow
# input into a reported crash (speed is measured in bench/, not here).
status=0
for harness in "$build_dir"/*_fuzzer; do
    format=$(basename "$harness" _fuzzer)
    corpus="$build_dir/fuzz-corpus/$format"
    mkdir -p "$corpus" "$seeds/$format"
    echo "run-fuzz: $format reader, $(ls "$seeds/$format" | wc -l) seeds, $seconds s"
    "$harness" -seed="$fuzz_seed" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
        -timeout=60 -print_final_stats=1 -artifact_prefix="$build_dir/fuzz-artifacts/$format-" \
        "$corpus" "$seeds/$format" || status=1
done
exit $status
