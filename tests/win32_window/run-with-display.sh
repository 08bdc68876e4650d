#!/bin/sh
# run-with-display.sh WINE_RUN PREFIX PROGRAM [ARGUMENTS...]: runs the Windows PROGRAM
# through WINE_RUN (tests/windows/wine-run.sh) in the Wine prefix PREFIX, on a virtual X
# server of its own with no window manager. Exits 77 (skipped) without xvfb-run.
#
# Without a window manager, Wine waits two seconds at every window it hides or
# destroys for a manager to confirm it; the program's windows are made unmanaged in
# this prefix (Wine places and frames them itself, as Windows does), for that program
# only.
set -eu
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run not found (Debian package xvfb): skipped"
    exit 77
fi
wine_run=$1
prefix=$2
program=$3
shift 3
# The window tests run one at a time in this prefix: a server the previous one left,
# with its desktop on that one's X server, goes first.
if [ -f "$prefix/.morvane-ready" ]; then
    wine=$(command -v wine || command -v wine64 || true)
    wineserver=$(dirname "$(readlink -f "${wine:-/usr/bin/wine}")")/wineserver
    [ -x "$wineserver" ] || wineserver=wineserver
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$prefix "$wineserver" -w 2>/dev/null || true
fi
key="HKCU\\Software\\Wine\\AppDefaults\\$(basename "$program")\\X11 Driver"
env -u DISPLAY -u WAYLAND_DISPLAY "$wine_run" "$prefix" reg add "$key" /v Managed /d N /f >/dev/null
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$wine_run" "$prefix" "$program" "$@"
