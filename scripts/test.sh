#!/usr/bin/env bash
# Set-up and the whole test suite: installs what is missing, builds (Release) and runs
# every test with CTest, then the same for the Windows build under Wine. In CI
# (CI=true) the unit tests also run once under AddressSanitizer and UBSan, and every
# reader's fuzzer runs for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

# A build folder of its own: scripts/run.sh keeps build/ for the program alone.
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=ON
cmake --build build-tests --parallel "$jobs"
# A limit for each test that sets none of its own: on two cores kept busy by other work
# every such test takes under 3 s (6 s under the sanitizers). 120 s (180 s under the
# sanitizers) only ends a test that hangs, and a hang costs a few minutes of CI's 90
# rather than most of them.
(cd build-tests && ctest --output-on-failure --parallel "$jobs" --timeout 120)

# The Windows program, cross-built, and its tests under Wine; its outputs are compared
# with those of build-tests/morvane.
echo "== the Windows build and its tests under Wine"
MORVANE_LINUX_EXECUTABLE="$PWD/build-tests/morvane" bash scripts/test-windows.sh

if [[ "${CI:-}" == "true" || "${MORVANE_FULL_CHECK:-}" == "1" ]]; then
    echo "== unit tests under AddressSanitizer and UBSan"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_BUILD_TESTS=ON -DMORVANE_SANITIZE=ON
    cmake --build build-asan --parallel "$jobs"
    # The program keeps standard error for its own reports, so sanitizer reports go to
    # files, shown here when there are any. Leaks are looked for too; the only ones
    # suppressed are in libraries under the toolkit (tests/lsan.supp says which).
    logs="$PWD/build-asan/sanitizer-logs"
    suppressions="$PWD/tests/lsan.supp"
    rm -rf "$logs" && mkdir -p "$logs"
    status=0
    (cd build-asan && ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan" \
        LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1:log_path=$logs/ubsan" \
        ctest --output-on-failure --parallel "$jobs" --timeout 180) || status=1
    if compgen -G "$logs/*" >/dev/null; then
        cat "$logs"/*
        status=1
    fi
    ((status == 0)) || exit 1
    echo "== fuzzing every reader"
    bash fuzz/run-fuzz.sh "${MORVANE_FUZZ_SECONDS:-30}" "$PWD/build-fuzz" "$PWD/build-tests"
fi
