#!/bin/sh
# Runs a test program in a virtual X server of its own (no window manager), with a
# screen large enough for the window at twice the density; the server does not reset
# when its last client leaves, so the program's clients may come and go. Exits 77
# (skipped) when xvfb-run is not installed.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run not found (Debian package xvfb): skipped"
    exit 77
fi
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp -noreset" "$@"
