#!/usr/bin/env bash
# Runs README's commands as written, in a copy of the project's tracked files (as a
# fresh clone has them), with the built program as build/morvane: every command block
# marked "<!-- readme-test -->" on the line before it. Each block runs in its own shell
# from the copy's top folder, without a display, and must succeed; afterwards git must
# list no file in the copy (what the commands write goes to git-ignored folders). A
# marker "<!-- readme-test: needs WORD ... -->" names what a block needs: a command on
# PATH, or an option (--depth=16) that the program's --help must name; a block whose
# needs are missing is skipped, saying so. No block uses a bare `morvane` (it would be
# an installed one).
#   readme_commands.sh SOURCE_DIR MORVANE BUILD_DIR
# Exit 77 (skipped) when git is missing or SOURCE_DIR is not a git checkout.
set -u
source=$1
morvane=$2
build=$3

fail() { echo "FAIL: $*"; exit 1; }

command -v git >/dev/null 2>&1 || { echo "SKIP: git not installed"; exit 77; }
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "SKIP: $source is not a git checkout"; exit 77; }
[ -x "$morvane" ] || fail "no program at $morvane"

scratch=$build/readme-commands-test
rm -rf "$scratch"
copy=$scratch/clone
mkdir -p "$copy" "$scratch/home" "$scratch/blocks" || fail "cannot create $scratch"

# The tracked files as they are now in the working tree, in a repository of their own.
(cd "$source" && git ls-files -z | while IFS= read -r -d '' f; do
    [ -e "$f" ] || [ -L "$f" ] || continue  # deleted, not yet committed
    cp -P --parents -- "$f" "$copy/" || exit 1
done) || fail "cannot copy the tracked files"
git -C "$copy" init -q && git -C "$copy" add -A &&
    git -C "$copy" -c user.name=test -c user.email=test@localhost commit -q -m copy ||
    fail "cannot make a repository of the copy"
[ -z "$(git -C "$copy" status --porcelain)" ] || fail "the fresh copy is not clean"
mkdir -p "$copy/build"
ln -s "$morvane" "$copy/build/morvane"
module=$(dirname "$morvane")/libmorvane_window.so
[ -e "$module" ] && ln -s "$module" "$copy/build/libmorvane_window.so"

# block-N.sh for each marked block; block-N.needs its needs, block-N.line its line.
awk -v dir="$scratch/blocks" '
    /^<!-- readme-test(:.*)? -->$/ {
        marked = 1; n++; needs = $0
        sub(/^<!-- readme-test:? */, "", needs); sub(/ *-->$/, "", needs); sub(/^needs */, "", needs)
        print needs > (dir "/block-" n ".needs")
        print NR + 1 > (dir "/block-" n ".line")
        next
    }
    marked && /^```sh$/ { inside = 1; marked = 0; next }
    marked { print "marker not followed by a sh block" > (dir "/block-" n ".error"); marked = 0 }
    inside && /^```$/ { inside = 0; next }
    inside { print > (dir "/block-" n ".sh") }
' "$copy/README.md"

help=$("$morvane" --help 2>&1)
ran=0
skipped=0
n=0
while [ -e "$scratch/blocks/block-$((n + 1)).line" ]; do
    n=$((n + 1))
    base=$scratch/blocks/block-$n
    script=$base.sh
    line=$(cat "$base.line")
    [ -e "$base.error" ] && fail "README.md line $line: $(cat "$base.error")"
    [ -s "$script" ] || fail "README.md line $line: an empty block"
    if grep -Eq '(^|[;&|(] *)morvane( |$)' "$script"; then
        fail "README.md line $line: a bare morvane in a block that runs from the project folder"
    fi
    missing=""
    for need in $(cat "$base.needs"); do
        case $need in
        --*) grep -q -e "$need" <<<"$help" || missing="$missing $need (not in the program's --help)" ;;
        *) command -v "$need" >/dev/null 2>&1 || missing="$missing $need" ;;
        esac
    done
    if [ -n "$missing" ]; then
        echo "SKIP README.md line $line: needs$missing"
        skipped=$((skipped + 1))
        continue
    fi
    if ! output=$(cd "$copy" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$scratch/home" \
        bash -e -o pipefail "$script" 2>&1); then
        echo "$output"
        fail "README.md line $line: the block failed:"$'\n'"$(cat "$script")"
    fi
    echo "ok README.md line $line"
    ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || fail "no README block ran"

left=$(git -C "$copy" status --porcelain --untracked-files=all)
[ -z "$left" ] || fail "README's commands left files that git lists:"$'\n'"$left"
echo "ok: $ran README blocks ran ($skipped skipped) and left nothing that git lists"
