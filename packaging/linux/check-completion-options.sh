#!/usr/bin/env bash
# Usage: check-completion-options.sh PROGRAM COMPLETION
# A bash completion file against its program's --help: "PROGRAM --<Tab>"
# must offer exactly the options --help lists, and after an option that
# --help shows with a FILE or DIR, the completion must offer files or
# directories. bash-completion's helpers are stood in for by two of our own
# (_init_completion as bash-completion sets its variables, _filedir naming
# what it would offer), so that this runs in a second with no bash-completion
# installed; the packages' stage runs the real one
# (scripts/debian/installed-checks.sh).
source "$(dirname "$0")/../../scripts/loud-errors.sh"
program=$1
completion=$2
name=${completion##*/}

help=$("$program" --help)
listed=$(grep -o -E -- '--[a-z0-9][a-z0-9-]*' <<<"$help" | LC_ALL=C sort -u)

# completions WORD...: what the completion offers for the last word of
# "PROGRAM WORD...", one a line, sorted.
completions() {
  bash -c '
    _init_completion() {
      cur=${COMP_WORDS[COMP_CWORD]}
      prev=${COMP_WORDS[COMP_CWORD - 1]}
      words=("${COMP_WORDS[@]}")
      cword=$COMP_CWORD
      split=false
    }
    _filedir() { COMPREPLY=("<${1:-"-f"}>"); }
    source "$1"
    shift
    function=$(complete -p "${1##*/}" | sed -E "s/.* -F ([^ ]+) .*/\1/")
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$program" "$@" | LC_ALL=C sort -u
}

failed=0
offered=$(completions --)
if [ "$offered" != "$listed" ]; then
  lacking=$(LC_ALL=C comm -23 <(echo "$listed") <(echo "$offered"))
  stale=$(LC_ALL=C comm -13 <(echo "$listed") <(echo "$offered"))
  [ -z "$lacking" ] || echo "$name does not offer:" $lacking
  [ -z "$stale" ] || echo "$name offers what ${program##*/} does not know:" $stale
  failed=1
fi

# "--images DIR", "--trace FILE", "--app-out FILE" in --help.
paths=0
while read -r option value; do
  [ -n "$option" ] || continue
  expected='<-f>'
  [ "$value" = DIR ] && expected='<-d>'
  said=$(completions "$option" '')
  if [ "$said" != "$expected" ]; then
    echo "$name completes '${program##*/} $option ' to '$said', not to the ${value,,}s $expected stands for"
    failed=1
  fi
  paths=$((paths + 1))
done < <(grep -o -E -- '--[a-z0-9][a-z0-9-]*[ =](FILE|DIR)\b' <<<"$help" | tr '=' ' ' | LC_ALL=C sort -u)

[ "$failed" -eq 0 ] || exit 1
echo "$name: the $(echo "$listed" | wc -l) options of ${program##*/} --help, no other; files after the $paths options that take one"
