#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is
# missing. Idempotent; runs apt-get as root or through sudo.
set -euo pipefail

# Building and running the program; --runtime-only installs just these.
runtime_packages=(
    cmake g++ make pkgconf
    qt6-base-dev qt6-image-formats-plugins qt6-qpa-plugins
    libtiff-dev libpng-dev libjpeg-dev libgif-dev libwebp-dev
)
packages=("${runtime_packages[@]}")
if [[ "${1:-}" != "--runtime-only" ]]; then
    packages+=(
        libgtest-dev
        povray
        xvfb xauth x11-utils xdotool imagemagick
        clang libclang-rt-14-dev
        mandoc groff-base dpkg-dev file time lintian
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
