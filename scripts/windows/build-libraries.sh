#!/usr/bin/env bash
# Builds the picture libraries (and GoogleTest) as static MinGW-w64 libraries, from the
# Debian source packages pinned in scripts/windows/versions.txt, into a cache folder
# keyed by those versions; prints the folder (the prefix the Windows build is given).
#
#   bash scripts/windows/build-libraries.sh [--print-prefix | --show-versions]
#
# The folder is ${MORVANE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morvane-windows}/<key>;
# while it is complete (its file `complete` exists) it is reused as it is. With
# --print-prefix the folder is only printed, built or not; --show-versions lists the
# versions the archive has of each package. MORVANE_JOBS sets the jobs (default: the
# number of cores).
#
# The sources come through a private APT configuration (in the work folder) holding
# deb-src lines for the same suites as the machine's own deb lines, so the machine's
# apt set-up is left as it is. Needs: apt-get, dpkg-source (dpkg-dev), cmake, make,
# nasm, x86_64-w64-mingw32-gcc-posix and -g++-posix (scripts/windows.sh installs them).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
versions_file="$here/versions.txt"
# Raised whenever this script builds the same versions differently.
recipe=1

declare -A version
while read -r package pinned _; do
    [[ -z "$package" || "$package" == \#* ]] && continue
    version[$package]=$pinned
done <"$versions_file"
for package in zlib libpng1.6 libjpeg-turbo giflib libwebp tiff googletest; do
    [[ -n "${version[$package]:-}" ]] || { echo "build-libraries: $package has no version in $versions_file" >&2; exit 1; }
done

# private_apt DIR: an APT configuration in DIR with deb-src entries for the machine's own
# deb entries of its release, its lists updated; exported as APT_CONFIG.
private_apt() {
    local apt=$1 codename list sources
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
    # The machine's deb entries for its own release, as deb-src entries.
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n "$codename" ]] || { echo "build-libraries: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }
    shopt -s nullglob
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f "$list" ]] || continue
        # deb [options] URI SUITE COMPONENTS...: the suites of this release only.
        awk -v c="$codename" '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
            if ($(i + 1) ~ "^" c "([-/]|$)") { $1 = "deb-src"; print } }' "$list"
    done >"$apt/sources.list"
    for sources in /etc/apt/sources.list.d/*.sources; do
        # deb822 stanzas: those whose Types has deb and whose Suites are this release's.
        awk -v c="$codename" 'BEGIN { RS = "" }
            {
                n = split($0, lines, "\n"); deb = 0; suite = 0; enabled = 1; out = ""
                for (i = 1; i <= n; i++) {
                    line = lines[i]
                    if (line ~ /^#/) continue
                    if (line ~ /^Types:/) {
                        if ((" " substr(line, 7) " ") ~ /[ \t]deb[ \t]/) deb = 1
                        line = "Types: deb-src"
                    }
                    if (line ~ /^Suites:/ && (substr(line, 8) " ") ~ ("[ \t]" c "[-/ \t]")) suite = 1
                    if (line ~ /^Enabled:[ \t]*no/) enabled = 0
                    out = out line "\n"
                }
                if (deb && suite && enabled) printf "%s\n", out
            }' "$sources"
    done >"$apt/sources.list.d/morvane.sources"
    if [[ ! -s "$apt/sources.list" && ! -s "$apt/sources.list.d/morvane.sources" ]]; then
        echo "build-libraries: no deb entry for $codename in the machine's apt sources" >&2
        exit 1
    fi
    cat >"$apt/apt.conf" <<EOF
Dir::Etc::sourcelist "$apt/sources.list";
Dir::Etc::sourceparts "$apt/sources.list.d";
Dir::Etc::preferencesparts "$apt/preferences.d";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
EOF
    if [[ $(id -u) -eq 0 ]]; then
        echo 'APT::Sandbox::User "root";' >>"$apt/apt.conf"
    fi
    export APT_CONFIG="$apt/apt.conf"
    if ! apt-get -q update >"$apt/update.log" 2>&1; then
        cat "$apt/update.log" >&2
        echo "build-libraries: apt-get update with the private deb-src lines failed" >&2
        exit 1
    fi
}

cc=x86_64-w64-mingw32-gcc-posix
host=x86_64-w64-mingw32
# The key: the pinned lines, the recipe and the compiler's version.
compiler_version=$($cc -dumpfullversion 2>/dev/null || echo none)
key=$( { grep -Ev '^[[:space:]]*(#|$)' "$versions_file" | tr -s ' \t' ' '; echo "recipe $recipe"; echo "gcc $compiler_version"; } \
    | sha256sum | cut -c1-16)
base=${MORVANE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morvane-windows}
prefix="$base/$key"
if [[ "${1:-}" == "--show-versions" ]]; then
    # What the archive has of each package, beside the pinned version.
    apt_dir=$(mktemp -d)
    trap 'rm -rf "$apt_dir"' EXIT
    private_apt "$apt_dir"
    for package in "${!version[@]}"; do
        echo "$package (pinned ${version[$package]}):" \
            "$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -u | tr '\n' ' ')"
    done | sort
    exit 0
fi
if [[ "${1:-}" == "--print-prefix" ]]; then
    echo "$prefix"
    exit 0
fi
if [[ -f "$prefix/complete" ]]; then
    echo "$prefix"
    exit 0
fi

jobs=${MORVANE_JOBS:-$(nproc)}
mkdir -p "$base"
# One build at a time for each key; a second caller waits and then finds it complete.
exec 9>"$base/.lock-$key"
flock 9
if [[ -f "$prefix/complete" ]]; then
    echo "$prefix"
    exit 0
fi

work="$base/.work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work/sources" "$work/build" "$prefix/lib" "$prefix/include"
log_dir="$work/logs"
mkdir -p "$log_dir"
started=$SECONDS

echo "build-libraries: fetching the sources (logs in $log_dir)" >&2
private_apt "$work/apt"
fetch() {  # fetch PACKAGE: extracts PACKAGE=VERSION into $work/sources/PACKAGE
    local package=$1 pinned=${version[$1]}
    (cd "$work/sources" && apt-get -q source "$package=$pinned") >"$log_dir/source-$package.log" 2>&1 || {
        cat "$log_dir/source-$package.log" >&2
        echo "build-libraries: apt-get source $package=$pinned failed; if this version is gone" \
            "from the mirror, pin one that downloads in $versions_file" >&2
        exit 1
    }
    local upstream=${pinned#*:}
    upstream=${upstream%-*}
    mv "$work/sources/$package-$upstream" "$work/sources/$package"
}
for package in zlib libpng1.6 libjpeg-turbo giflib libwebp tiff; do
    fetch "$package"
done
# The program links these: their licences (Debian's copyright files, which name every
# licence in the source) go into the packages.
mkdir -p "$prefix/licences"
for package in zlib libpng1.6 libjpeg-turbo giflib libwebp tiff; do
    install -m 644 "$work/sources/$package/debian/copyright" "$prefix/licences/$package.txt"
done
gtest_source=/usr/src/googletest
if [[ "$(dpkg-query -W -f='${Version}' googletest 2>/dev/null)" != "${version[googletest]}" ]]; then
    fetch googletest
    gtest_source="$work/sources/googletest"
fi

# A CMake build of one source folder; the toolchain file puts the prefix first.
toolchain="$here/../../cmake/mingw-w64.cmake"
cmake_build() {  # cmake_build NAME SOURCE [OPTIONS...]
    local name=$1 source=$2
    shift 2
    cmake -S "$source" -B "$work/build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DMORVANE_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" &&
        cmake --build "$work/build/$name" --parallel "$jobs" &&
        cmake --install "$work/build/$name"
}
step() {  # step NAME COMMAND...: runs COMMAND with its output in a log, shown on failure
    local name=$1 begun=$SECONDS
    shift
    if ! "$@" >"$log_dir/$name.log" 2>&1; then
        tail -n 40 "$log_dir/$name.log" >&2
        echo "build-libraries: building $name failed (the whole log: $log_dir/$name.log)" >&2
        exit 1
    fi
    echo "build-libraries: $name built in $((SECONDS - begun)) s" >&2
}

# c_library NAME SOURCE FILES...: a static libNAME.a of SOURCE's FILES (.c, without it).
c_library() {
    local name=$1 source=$2 out="$work/build/$1" file
    shift 2
    mkdir -p "$out"
    for file in "$@"; do
        $cc -O2 -std=gnu99 -I"$source" -c "$source/$file.c" -o "$out/$file.o" || return 1
    done
    rm -f "$out/lib$name.a"
    $host-ar rcs "$out/lib$name.a" "$out"/*.o && install -m 644 "$out/lib$name.a" "$prefix/lib/"
}
# zlib and giflib: their libraries are a few C files each, built here directly (Debian's
# zlib source has no MinGW makefile; giflib has no CMake build).
build_zlib() {
    local source="$work/sources/zlib"
    c_library z "$source" adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
        inffast inflate inftrees trees uncompr zutil &&
        install -m 644 "$source/zlib.h" "$source/zconf.h" "$prefix/include/"
}
build_giflib() {
    local source="$work/sources/giflib"
    c_library gif "$source" dgif_lib egif_lib gifalloc gif_err gif_font gif_hash \
        openbsd-reallocarray quantize && install -m 644 "$source/gif_lib.h" "$prefix/include/"
}
build_libpng() {
    cmake_build libpng "$work/sources/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON \
        -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
}
build_jpeg() {
    cmake_build libjpeg-turbo "$work/sources/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
}
build_webp() {
    cmake_build libwebp "$work/sources/libwebp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
        -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
        -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
        -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON
}
# libtiff with the codecs built here (deflate, JPEG, WebP, and its own); the others
# (LZMA, ZSTD, JBIG, LERC, libdeflate) are left out, and Debian's libtiff6 has them.
build_tiff() {
    cmake_build tiff "$work/sources/tiff" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
        -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dwebp=ON -Dlzma=OFF -Dzstd=OFF -Djbig=OFF \
        -Dlerc=OFF -Dlibdeflate=OFF -Djpeg12=OFF \
        -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
        -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$prefix/include" \
        -DWebP_LIBRARY="$prefix/lib/libwebp.a" -DWebP_INCLUDE_DIR="$prefix/include"
}
build_gtest() {
    cmake_build googletest "$gtest_source" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF
}

# side_by_side NAME:FUNCTION...: the steps at once (each with its own jobs: their
# configure steps are serial); fails when any fails.
side_by_side() {
    local pids=() entry pid failed=0
    for entry in "$@"; do
        step "${entry%%:*}" "${entry#*:}" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    ((failed == 0)) || exit 1
}
# libpng and libtiff need zlib, libtiff also libjpeg-turbo and libwebp.
side_by_side zlib:build_zlib giflib:build_giflib libjpeg-turbo:build_jpeg libwebp:build_webp \
    googletest:build_gtest
side_by_side libpng:build_libpng tiff:build_tiff

# Only static libraries: a libz.dll.a or any import library here would make the
# program need a DLL beside it.
if compgen -G "$prefix/lib/*.dll.a" >/dev/null || compgen -G "$prefix/bin/*.dll" >/dev/null; then
    echo "build-libraries: import libraries or DLLs in $prefix:" "$prefix"/lib/*.dll.a "$prefix"/bin/*.dll >&2
    exit 1
fi
cp "$versions_file" "$prefix/versions.txt"
cp -r "$log_dir" "$prefix/logs"
echo "built in $((SECONDS - started)) s with $jobs jobs" >"$prefix/complete"
rm -rf "$work"
echo "build-libraries: done in $((SECONDS - started)) s" >&2
echo "$prefix"
