#!/bin/sh
# The manual page lints without a single message and names the project's version.
#   man_lint.sh PAGE VERSION
# Exit 77 (skipped) when neither mandoc nor groff is installed.
set -u
page=$1
version=$2

if command -v mandoc >/dev/null 2>&1; then
    out=$(mandoc -T lint -W all "$page" 2>&1)
    status=$?
    tool="mandoc -T lint -W all"
elif command -v groff >/dev/null 2>&1; then
    out=$(groff -ww -man -z "$page" 2>&1)
    status=$?
    tool="groff -ww -man -z"
else
    echo "SKIP: neither mandoc nor groff is installed"
    exit 77
fi
if [ "$status" -ne 0 ] || [ -n "$out" ]; then
    echo "FAIL: $tool reports (status $status):"
    echo "$out"
    exit 1
fi

title=$(grep -m1 '^\.TH ' "$page")
case $title in
*"morvane $version"*) ;;
*) echo "FAIL: .TH line does not name version $version: $title"; exit 1 ;;
esac
echo "ok: $page lints cleanly with $tool"
