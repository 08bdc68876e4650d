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
# apt-get waits for the dpkg lock that another apt may hold (unattended upgrades on a
# fresh machine); the package lists' lock cannot be waited for, and a mirror may fail
# for a moment, so a failed update and install is tried once more. Its output goes to
# a log, shown only when both attempts fail.
log=${MORVANE_INSTALL_LOG:-${TMPDIR:-/tmp}/morvane-install-deps.log}
apt_get() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=120 "$@"
}
update_and_install() {
    apt_get update && apt_get install -y --no-install-recommends "${missing[@]}"
}
if ! update_and_install >"$log" 2>&1; then
    echo "install-deps: apt-get failed; trying once more in 30 s" >&2
    sleep 30
    if ! update_and_install >>"$log" 2>&1; then
        cat "$log" >&2
        echo "install-deps: could not install ${missing[*]} (apt-get's output above, kept in $log)" >&2
        exit 1
    fi
fi
