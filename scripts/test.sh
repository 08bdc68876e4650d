#!/usr/bin/env bash
# Set-up and the whole test suite: installs what is missing, builds (Release) and runs
# every test with CTest. In CI (CI=true) the unit tests also run once under
# AddressSanitizer and UBSan, and the BMP reader's fuzzer runs for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=ON
cmake --build build --parallel "$jobs"
(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 900)

if [[ "${CI:-}" == "true" || "${MORVANE_FULL_CHECK:-}" == "1" ]]; then
    echo "== unit tests under AddressSanitizer and UBSan"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_BUILD_TESTS=ON -DMORVANE_SANITIZE=ON
    cmake --build build-asan --parallel "$jobs"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure --parallel "$jobs" \
        --timeout 1800 -LE slow)
    if [[ -x fuzz/run-fuzz.sh ]]; then
        echo "== fuzzing the BMP reader"
        bash fuzz/run-fuzz.sh "${MORVANE_FUZZ_SECONDS:-120}" "$PWD/build-fuzz"
    fi
fi
