#!/bin/sh
# screenshot.sh BUILD_DIR [OUTPUT]: makes docs/window-windows.png, the Windows window in
# the middle of a run as Wine shows it on a virtual X server (window_screenshot.cpp,
# which also checks what the screen shows), from a Windows build (cmake/mingw-w64.cmake)
# that has built win32_window_screenshot. Needs xvfb-run (xvfb), wine and Python's PIL
# (python3-pil, /usr/bin/python3).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
out=$(realpath -m "${2:-$root/docs/window-windows.png}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$here/run-with-display.sh" "$root/tests/windows/wine-run.sh" "$build/wine-prefix" \
    "$build/win32_window_screenshot.exe" "$work/window.bmp"
/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], optimize=True)' \
    "$work/window.bmp" "$out"
echo "screenshot.sh: wrote $out"
