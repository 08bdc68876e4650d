#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENTS...]: runs the Windows PROGRAM under Wine in the
# Wine prefix PREFIX (a folder of the build), making the prefix first if it is not
# there. CTest runs every Windows test binary through this (CMAKE_CROSSCOMPILING_EMULATOR).
#
# No display is needed: the prefix is made with `wineboot -i` without one, and Wine's
# Mono and Gecko installers are never offered (WINEDLLOVERRIDES). WINEDEBUG=-all keeps
# Wine's own messages out of the program's standard error. The program's exit status
# is this script's.
set -eu
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

# Debian's wine package puts `wine` on PATH; wine64 alone keeps its binary in Wine's
# own folder.
wine=$(command -v wine || true)
[ -n "$wine" ] || wine=$(command -v wine64 || true)
[ -n "$wine" ] || for candidate in /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64; do
    [ -x "$candidate" ] && wine=$candidate && break
done
[ -n "$wine" ] || { echo "wine-run.sh: no wine (install wine64 and wine)" >&2; exit 127; }

# One prefix for the build, made once; runs in parallel wait for the one making it.
if [ ! -f "$prefix/.morvane-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.morvane-ready" ]; then
            rm -rf "$prefix"
            # Without a display: no window may be waited for.
            env -u DISPLAY -u WAYLAND_DISPLAY "$wine" wineboot -i >/dev/null 2>&1 || true
            wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
            [ -x "$wineserver" ] || wineserver=wineserver
            "$wineserver" -w 2>/dev/null || true
            [ -f "$prefix/system.reg" ] || { echo "wine-run.sh: wineboot made no prefix in $prefix" >&2; exit 1; }
            touch "$prefix/.morvane-ready"
        fi
    ) 9>"$prefix.lock"
fi
# Wine's server ends a few seconds after its last program; on a busy machine a program
# starting just then loses its connection before it runs ("wine client error: ...
# recvmsg"). Such a start is tried once more; what the program writes to standard
# error comes after it has ended.
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$errors"' EXIT
status=0
"$wine" "$@" 2>"$errors" || status=$?
if [ "$status" -ne 0 ] && grep -q "^wine client error" "$errors"; then
    status=0
    "$wine" "$@" 2>"$errors" || status=$?
fi
cat "$errors" >&2
exit "$status"
