#!/usr/bin/env bash
# The Windows build, in one command on a Debian 12 machine (root, or a user with sudo):
#
#   bash scripts/windows.sh [--tests] [--packages-only]
#
# installs what is missing (the MinGW-w64 cross compiler, nasm, NSIS, Wine, ...), builds
# the picture libraries as static Windows libraries (once: scripts/windows/build-libraries.sh
# keeps them in a cache folder keyed by their pinned versions, scripts/windows/versions.txt),
# and makes build-windows/morvane.exe, the zip and the installer:
#   build-windows/morvane-<version>-win64.zip
#   build-windows/morvane-<version>-win64.exe
# --tests also builds the Windows tests (run them with ctest --test-dir build-windows, or
# scripts/test-windows.sh); --packages-only installs the packages and stops.
# MORVANE_JOBS sets the jobs (default: the number of cores); MORVANE_WINDOWS_CACHE the
# cache folder (default: ${XDG_CACHE_HOME:-~/.cache}/morvane-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${MORVANE_JOBS:-$(nproc)}
tests=OFF
packages_only=0
for argument in "$@"; do
    case $argument in
    --tests) tests=ON ;;
    --packages-only) packages_only=1 ;;
    *) echo "windows.sh: unknown option $argument (--tests, --packages-only)" >&2; exit 2 ;;
    esac
done

# What the Windows build and its tests need.
packages=(
    cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nasm
    dpkg-dev xz-utils bzip2 ca-certificates
    nsis
    wine wine64 fonts-wine xvfb xauth
    # What Wine's X11 driver and its fonts load at run time, which its package only
    # recommends.
    libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3
    libxxf86vm1 libgnutls30 libfreetype6 libfontconfig1
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "windows.sh: installing ${missing[*]}"
    sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    log=${TMPDIR:-/tmp}/morvane-windows-install.log
    apt_get() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=120 "$@"; }
    apt_install() { apt_get update && apt_get install -y --no-install-recommends "${missing[@]}"; }
    if ! apt_install >"$log" 2>&1; then
        echo "windows.sh: apt-get failed; trying once more in 30 s" >&2
        sleep 30
        apt_install >>"$log" 2>&1 || { cat "$log" >&2; echo "windows.sh: could not install ${missing[*]}" >&2; exit 1; }
    fi
fi
((packages_only)) && exit 0

started=$SECONDS
prefix=$(MORVANE_JOBS=$jobs bash scripts/windows/build-libraries.sh)
echo "windows.sh: the static libraries are in $prefix"

mkdir -p build-windows
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DMORVANE_WINDOWS_PREFIX="$prefix" \
    -DMORVANE_BUILD_TESTS=$tests >build-windows/configure.log 2>&1 ||
    { cat build-windows/configure.log >&2; echo "windows.sh: configuring build-windows failed" >&2; exit 1; }
cmake --build build-windows --parallel "$jobs"
(cd build-windows && cpack -G "ZIP;NSIS" >cpack.log 2>&1) ||
    { cat build-windows/cpack.log >&2; echo "windows.sh: cpack failed" >&2; exit 1; }

echo "windows.sh: built in $((SECONDS - started)) s:"
ls -l build-windows/morvane.exe build-windows/morvane-*-win64.zip build-windows/morvane-*-win64.exe
