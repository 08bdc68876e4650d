#!/usr/bin/env bash
# compare-outputs.sh [--wine-prefix DIR] [--work DIR] [--jobs N] [--suite DIR]... LINUX_MORVANE MORVANE_EXE
#
# Runs the Linux build's program and the Windows build's (under Wine) on the same cases
# and prints one table: for each case, whether the two agree byte for byte on the exit
# status, standard output, standard error and every file left in the case's folder
# (outputs made, and none made on a refusal). The cases: every fixture of
# tests/windows/fixtures, the examples' pictures and the BMP and PNG files of the public
# suites (each --suite folder; without any, ../shared/bmpsuite and ../shared/pngsuite
# beside the project, when there), each converted to two
# outputs; and the command lines of the table below (missing names, folders, outputs
# that cannot be made or already exist, the wrong number of names).
#
# The one thing normalised: a line end of CR LF in the programs' messages reads as LF
# (the console's convention); output files are compared as they are. Each case runs in
# a folder of its own under --work, with relative names, so paths never differ.
# Exits 0 when every case agrees, 1 when any differs, 77 (skipped) without a Linux
# program.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
prefix=""
work=""
jobs=$(nproc)
suites=()
while [[ $# -gt 2 ]]; do
    case $1 in
    --wine-prefix) prefix=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --suite) suites+=("$2"); shift 2 ;;
    *) echo "compare-outputs.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
linux=${1:-}
windows=${2:-}
if [[ -z "$linux" || ! -x "$linux" ]]; then
    echo "compare-outputs.sh: skipped: no Linux program given (configure with" \
        "-DMORVANE_LINUX_EXECUTABLE=<Linux build>/morvane)" >&2
    exit 77
fi
[[ -f "$windows" ]] || { echo "compare-outputs.sh: no Windows program $windows" >&2; exit 2; }
linux=$(readlink -f "$linux")
windows=$(readlink -f "$windows")
work=${work:-$(mktemp -d)}
prefix=${prefix:-$work/wine-prefix}
rm -rf "$work/cases"
mkdir -p "$work/cases"

# The cases: "name|input file or -|arguments". Fixture cases copy their input into the
# case's folder under its own name.
cases=()
add_picture() {  # add_picture FILE LABEL
    local file=$1 label=$2 name
    name=$(basename "$file")
    cases+=("$label|$file|$name values.txt include.inc")
}
for file in "$here"/fixtures/*; do
    add_picture "$file" "fixtures/$(basename "$file")"
done
for file in "$source_dir"/examples/*.png "$source_dir"/examples/*.bmp; do
    [[ -f "$file" ]] && add_picture "$file" "examples/$(basename "$file")"
done
[[ ${#suites[@]} -gt 0 ]] || suites=("$source_dir/../shared/bmpsuite" "$source_dir/../shared/pngsuite")
for folder in "${suites[@]}"; do
    if [[ -d "$folder" ]]; then
        while IFS= read -r file; do
            add_picture "$file" "$(basename "$folder")/${file#"$folder"/}"
        done < <(find "$folder" -type f \( -iname '*.bmp' -o -iname '*.png' \) | sort)
    else
        echo "compare-outputs.sh: $folder is not there: its pictures are left out" >&2
    fi
done
grey="$here/fixtures/grey.png"
cases+=(
    "names: a picture not there|-|absent.png values.txt include.inc"
    "names: a folder as the picture|-|folder values.txt include.inc"
    "names: an output in a folder not there|$grey|grey.png absent/values.txt include.inc"
    "names: an output that is a folder|$grey|grey.png folder include.inc"
    "names: the same output twice|$grey|grey.png same.txt same.txt"
    "names: the picture as an output|$grey|grey.png grey.png include.inc"
    "names: one|$grey|grey.png"
    "names: two|$grey|grey.png values.txt"
    "names: four|$grey|grey.png values.txt include.inc more.txt"
    "names: outputs there already|$grey|grey.png old.txt old.inc"
)

run_case() {  # run_case INDEX: one case, both programs; prints its table line
    local index=$1 entry label input arguments side dir status
    entry=${cases[$index]}
    label=${entry%%|*}
    entry=${entry#*|}
    input=${entry%%|*}
    arguments=${entry#*|}
    for side in linux windows windows-again; do
        # A Windows run that failed without a word is Wine's failure, not the program's
        # (it never fails without one): it is run once more.
        if [[ $side == windows-again ]]; then
            [[ $(cat "$dir/status") != 0 && ! -s "$dir/stderr" ]] || break
            echo "compare-outputs.sh: case $index: Windows run failed silently; once more" >&2
            rm -rf "$dir"
            side=windows
        fi
        dir="$work/cases/$index/$side"
        mkdir -p "$dir/run/folder"
        [[ "$input" != "-" ]] && cp "$input" "$dir/run/"
        printf 'old values\n' >"$dir/run/old.txt"
        printf 'old include\n' >"$dir/run/old.inc"
        # shellcheck disable=SC2086 # the arguments are plain names, split on spaces
        if [[ $side == linux ]]; then
            (cd "$dir/run" && env -u DISPLAY -u WAYLAND_DISPLAY "$linux" $arguments \
                </dev/null >"$dir/stdout" 2>"$dir/stderr") && status=0 || status=$?
        else
            (cd "$dir/run" && env -u DISPLAY -u WAYLAND_DISPLAY "$here/wine-run.sh" "$prefix" \
                "$windows" $arguments </dev/null >"$dir/stdout" 2>"$dir/stderr") && status=0 || status=$?
            sed -i 's/\r$//' "$dir/stdout" "$dir/stderr"
        fi
        echo "$status" >"$dir/status"
    done
    local l="$work/cases/$index/linux" w="$work/cases/$index/windows" differences=()
    cmp -s "$l/status" "$w/status" || differences+=("status $(cat "$l/status") / $(cat "$w/status")")
    cmp -s "$l/stdout" "$w/stdout" || differences+=("standard output")
    cmp -s "$l/stderr" "$w/stderr" || differences+=("message")
    if [[ "$(cd "$l/run" && find . | sort)" != "$(cd "$w/run" && find . | sort)" ]]; then
        differences+=("files made")
    elif ! diff -rq "$l/run" "$w/run" >/dev/null; then
        differences+=("file contents")
    fi
    local outcome
    outcome=$([[ $(cat "$l/status") == 0 ]] && echo converted || echo "refused ($(cat "$l/status"))")
    if [[ ${#differences[@]} -eq 0 ]]; then
        printf '%s\t%-4s\t%-12s\t%s\n' "$index" same "$outcome" "$label"
    else
        local joined
        joined=$(printf '%s, ' "${differences[@]}")
        printf '%s\t%-4s\t%-12s\t%s: %s\n' "$index" DIFF "$outcome" "$label" "${joined%, }"
    fi
}

# The Wine prefix is made once, before the cases run side by side.
"$here/wine-run.sh" "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true
export -f run_case
export work prefix here linux windows
declare -p cases >"$work/cases.sh"
seq 0 $((${#cases[@]} - 1)) |
    xargs -P "$jobs" -I{} bash -c 'source "$work/cases.sh"; run_case {}' >"$work/table.unsorted"
sort -n "$work/table.unsorted" | cut -f2- >"$work/table.txt"
cat "$work/table.txt"
total=$(wc -l <"$work/table.txt")
differing=$(grep -c '^DIFF' "$work/table.txt" || true)
echo "compare-outputs.sh: $((total - differing)) of $total cases agree byte for byte" \
    "(Linux: $linux; Windows: $windows; the runs are in $work/cases)"
[[ $total -eq ${#cases[@]} && $differing -eq 0 ]]
