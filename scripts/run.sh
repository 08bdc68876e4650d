#!/usr/bin/env bash
# Set-up and main job: installs what is missing, builds build/morvane (Release) and
# converts the sample picture in examples/ into out/sample.csv and out/sample.inc.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --runtime-only
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target morvane >/dev/null

mkdir -p out
./build/morvane examples/sample.bmp out/sample.csv out/sample.inc
echo "converted examples/sample.bmp: out/sample.inc ($(wc -l <out/sample.inc) lines), out/sample.csv ($(wc -l <out/sample.csv) lines)"
head -n 6 out/sample.inc | cut -c 1-72
