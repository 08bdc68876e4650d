#!/usr/bin/env bash
# The Windows share of the tests: builds the Windows program and its tests
# (scripts/windows.sh --tests) and runs them with CTest, each test binary under Wine in
# the build's own Wine prefix (build-windows/wine-prefix, made on first use): the core's
# tests, the imported DLLs, the table comparing morvane.exe's outputs with the Linux
# build's, and the installer.
#
# The Linux program compared against: MORVANE_LINUX_EXECUTABLE, or scripts/test.sh's
# build-tests/morvane, or one built here into build-tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${MORVANE_JOBS:-$(nproc)}

bash scripts/windows.sh --tests

linux=${MORVANE_LINUX_EXECUTABLE:-$PWD/build-tests/morvane}
if [[ ! -x "$linux" ]]; then
    echo "== the Linux program to compare against (build-tests/morvane)"
    cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=ON >/dev/null
    cmake --build build-tests --parallel "$jobs" --target morvane
    linux=$PWD/build-tests/morvane
fi
cmake build-windows -DMORVANE_LINUX_EXECUTABLE="$linux" >/dev/null

echo "== the Windows tests under Wine"
# Limits: a test binary of the core takes a few seconds under Wine on two busy cores;
# the table and the installer set their own (tests/windows/CMakeLists.txt).
ctest --test-dir build-windows --output-on-failure --parallel "$jobs" --timeout 300
