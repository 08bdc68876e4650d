#!/bin/sh
# Builds the libFuzzer harnesses of the BMP and TIFF readers and runs each for a
# bounded time (the TIFF one for half of it).
#   fuzz/run-fuzz.sh [seconds] [build dir]      (default 60 s, ../build-fuzz)
# The seed corpus is made afresh beside the build: the unit tests' fixtures (written by
# bmp_reader_test with MORVANE_BMP_FIXTURE_DIR set) and the files of the BMP suite in
# ../shared/bmpsuite when present. New inputs the fuzzer finds go to <build>/fuzz-corpus,
# crashes to <build>/fuzz-artifacts. Exits non-zero when the fuzzer finds a crash.
set -eu

seconds=${1:-60}
# A fixed seed makes a run repeatable: CI explores the same inputs every time, and a
# crash it reports can be had again. Set MORVANE_FUZZ_SEED to explore elsewhere.
fuzz_seed=${MORVANE_FUZZ_SEED:-1}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${2:-$source_dir/../build-fuzz}
jobs=$(nproc 2>/dev/null || echo 4)

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target bmp_fuzzer tiff_fuzzer -j "$jobs"

seeds="$build_dir/fuzz-seeds"
corpus="$build_dir/fuzz-corpus"
artifacts="$build_dir/fuzz-artifacts"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"

# The unit tests' fixtures; the fuzzer still runs on the suite alone if they do not build.
if cmake --build "$build_dir" --target bmp_reader_test -j "$jobs" >/dev/null 2>&1; then
    MORVANE_BMP_FIXTURE_DIR="$seeds" QT_QPA_PLATFORM=offscreen \
        "$build_dir/bmp_reader_test" --gtest_filter='BmpReader.*' >/dev/null ||
        echo "run-fuzz: bmp_reader_test failed; seeds may be incomplete" >&2
else
    echo "run-fuzz: bmp_reader_test does not build; seeding from the BMP suite only" >&2
fi
suite="$source_dir/../shared/bmpsuite"
if [ -d "$suite" ]; then
    for f in "$suite"/*/*.bmp; do
        cp "$f" "$seeds/suite_$(basename "$(dirname "$f")")_$(basename "$f")"
    done
else
    echo "run-fuzz: BMP suite not found at $suite" >&2
fi
echo "run-fuzz: $(ls "$seeds" | wc -l) seeds, running for $seconds s"

# run_fuzzer <fuzzer> <seconds> <artifact prefix> <corpus dir> <seed dir>
run_fuzzer() {
    "$build_dir/$1" -seed="$fuzz_seed" -max_total_time="$2" -max_len=65536 -rss_limit_mb=4096 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$3" "$4" "$5"
}

run_fuzzer bmp_fuzzer "$seconds" "$artifacts/" "$corpus" "$seeds"

# TIFF seeds in the layouts the reader decodes, made with ImageMagick when it is there.
tiff_seeds="$build_dir/fuzz-seeds-tiff"
tiff_corpus="$build_dir/fuzz-corpus-tiff"
rm -rf "$tiff_seeds"
mkdir -p "$tiff_seeds" "$tiff_corpus"
if command -v convert >/dev/null 2>&1; then
    src="$tiff_seeds/src.png"
    convert -size 13x7 gradient:red-blue "$src"
    convert "$src" "$tiff_seeds/rgb.tif"
    convert "$src" -alpha set -channel A -evaluate set 50% +channel "$tiff_seeds/rgba.tif"
    convert "$src" -colorspace gray -depth 16 "$tiff_seeds/grey16.tif"
    convert "$src" -colors 8 -type Palette "$tiff_seeds/palette.tif"
    convert "$src" -compress lzw -define tiff:tile-geometry=16x16 "$tiff_seeds/tiled-lzw.tif"
    convert "$src" -interlace plane "$tiff_seeds/planes.tif"
    rm -f "$src"
else
    echo "run-fuzz: ImageMagick not found; the TIFF fuzzer starts without seeds" >&2
fi
tiff_seconds=$(( (seconds + 1) / 2 ))
echo "run-fuzz: TIFF reader, $(ls "$tiff_seeds" | wc -l) seeds, running for $tiff_seconds s"
run_fuzzer tiff_fuzzer "$tiff_seconds" "$artifacts/tiff-" "$tiff_corpus" "$tiff_seeds"
