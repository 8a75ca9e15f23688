#!/usr/bin/env bash
# Usage: check-manual-options.sh PROGRAM MANUAL_PAGE
# The options a manual page describes (each at the head of its own entry,
# ".TP" followed by the option) against those PROGRAM lists in its --help:
# an option the page lacks, or one the program no longer knows, fails.
source "$(dirname "$0")/../../scripts/loud-errors.sh"
program=$1
page=$2
options() { grep -o -E -- '--[a-z0-9][a-z0-9-]*' | LC_ALL=C sort -u; }
listed=$("$program" --help | options)
described=$(awk 'previous == ".TP" && /^\.B/ { print } { previous = $0 }' "$page" |
  sed 's/\\-/-/g' | options)
lacking=$(LC_ALL=C comm -23 <(echo "$listed") <(echo "$described"))
stale=$(LC_ALL=C comm -13 <(echo "$listed") <(echo "$described"))
[ -z "$lacking" ] || echo "${page##*/} does not describe:" $lacking
[ -z "$stale" ] || echo "${page##*/} describes what ${program##*/} does not know:" $stale
[ -z "$lacking$stale" ] || exit 1
echo "${page##*/}: the $(echo "$listed" | wc -l) options of ${program##*/} --help, no other"
