#!/usr/bin/env bash
# installer-test.sh CPACK BUILD_DIR WORK_DIR
#
# Makes the installer (cpack -G NSIS) and tries it under Wine, in a Wine prefix made
# afresh in WORK_DIR (and removed when all went well), as a user's silent install would
# go: installs it with /S, runs the installed program on a fixture (its outputs
# must equal those of the build's own morvane.exe), uninstalls it with /S, and checks
# that nothing of it is left: no file under C:\ that was not there before, no
# registry key or value naming it, the PATH as it was.
set -euo pipefail
cpack=$1
build=$(readlink -f "$2")
work=$3
prefix=$work/wine-prefix
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "installer-test: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
"$cpack" -G NSIS --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G NSIS failed"; }
installer=$(find "$work/package" -maxdepth 1 -name 'morvane-*-win64.exe' | head -n 1)
[[ -n "$installer" ]] || fail "cpack made no installer in $work/package"

wine_run() { "$here/wine-run.sh" "$prefix" "$@"; }
# Waits until every process of the prefix has ended (an uninstaller copies itself to a
# temporary folder and goes on from there after the first one returns).
settle() { WINEPREFIX=$prefix "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w; }
snapshot() {  # snapshot FILE: every file and folder of C:\ but the temporary ones and Wine's logs
    (cd "$prefix/drive_c" && find . \( -path './users/*/Temp' -o -path './windows/temp' \
        -o -path './windows/Installer' \) -prune -o -print | sort) >"$1"
}
registry_mentions() {  # lines of the registry that name the program
    grep -ih 'morvane' "$prefix/system.reg" "$prefix/user.reg" || true
}
path_value() { wine_run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH 2>/dev/null | tr -d '\r' | grep -i 'PATH' || true; }

wine_run cmd /c exit 0 >/dev/null 2>&1 || true
settle
snapshot "$work/before.txt"
path_before=$(path_value)
[[ -z "$(registry_mentions)" ]] || fail "the Wine prefix names the program before the install"

wine_run "$installer" /S >"$work/install.log" 2>&1 || fail "the installer failed (status $?)"
settle
installed="$prefix/drive_c/Program Files/MORVANE"
for file in bin/morvane.exe Uninstall.exe README.md LICENSE.txt examples/terrain.pov licences/libpng1.6.txt; do
    [[ -f "$installed/$file" ]] || fail "the install has no $file"
done
[[ -n "$(registry_mentions)" ]] || fail "the install left no uninstall entry in the registry"
[[ "$(path_value)" == "$path_before" ]] || fail "a silent install changed PATH"

# The installed program, run as a user would, by its installed name.
mkdir -p "$work/installed" "$work/built"
cp "$here/fixtures/colour.png" "$work/installed/" && cp "$here/fixtures/colour.png" "$work/built/"
(cd "$work/installed" && wine_run 'C:\Program Files\MORVANE\bin\morvane.exe' colour.png values.txt include.inc) ||
    fail "the installed program failed"
(cd "$work/built" && wine_run "$build/morvane.exe" colour.png values.txt include.inc) ||
    fail "the built program failed"
for file in values.txt include.inc; do
    cmp "$work/installed/$file" "$work/built/$file" || fail "the installed program wrote another $file"
done

wine_run 'C:\Program Files\MORVANE\Uninstall.exe' /S >"$work/uninstall.log" 2>&1 ||
    fail "the uninstaller failed (status $?)"
settle
snapshot "$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/left.txt"; then
    cat "$work/left.txt" >&2
    fail "the uninstall left files or took away others (above: < gone, > left)"
fi
left=$(registry_mentions)
[[ -z "$left" ]] || fail "the uninstall left registry entries: $left"
[[ "$(path_value)" == "$path_before" ]] || fail "the uninstall changed PATH"
rm -rf "$prefix"
echo "installer-test: $(basename "$installer") ($(stat -c %s "$installer") bytes) installs, runs and uninstalls cleanly"
