#!/usr/bin/env bash
# Where the time of one unpaced upgrade goes in the real kv7143-upgrade, the
# way bench/utility_probe.sh runs it (the simulated instrument in a process
# of its own): the instructions of each function under callgrind, and the
# system calls under strace, both per record sent.
#
#   bench/profile.sh BUILD_DIR IMAGE_DIR [command-line|window] [ENTRIES]
#
# Prints the ENTRIES (15) functions that execute the most instructions of
# their own, then the record path's share (everything inside QSerialPort's
# readyRead, the whole event loop), and for command-line the system calls
# of the whole run. Instructions are counted, not timed: the figures do not
# depend on what else the machine is doing. Callgrind counts no system
# calls, and strace slows each one down; neither shows waits.
# Needs valgrind (callgrind_annotate) and strace; the window mode Xvfb and
# xdotool as bench/utility_probe.sh does.
set -euo pipefail
usage="usage: bench/profile.sh BUILD_DIR IMAGE_DIR [command-line|window] [ENTRIES]"
build=${1:?$usage}
images=$(cd "${2:?$usage}" && pwd)
mode=${3:-command-line}
entries=${4:-15}
here=$(cd "$(dirname "$0")" && pwd)
for tool in valgrind callgrind_annotate strace; do
  command -v "$tool" >/dev/null || { echo "profile.sh: $tool is not installed" >&2; exit 1; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
records=$(($(grep -c '^S[37]' "$images/Appflash.hex") + $(grep -c '^S[37]' "$images/Programs.hex")))

echo "Callgrind, $mode, $records records sent:" >&2
KV_PROBE_WRAPPER="valgrind --tool=callgrind --log-file=$out/valgrind.log --callgrind-out-file=$out/callgrind.%p" \
  bash "$here/utility_probe.sh" "$mode" "$build" "$images" >/dev/null
# The largest: a process forked on the way (a helper of the platform) writes its own.
profile=$(ls -S "$out"/callgrind.* | head -n 1)
# callgrind_annotate prints "COUNT (PERCENT)  FILE:FUNCTION [OBJECT]", largest
# first; a function can come twice, inlined code counted under the header it
# came from.
per_record() {
  awk -v records="$records" -v most="${1:-1000}" '
    match($0, /^ *[0-9,]+ /) {
      count = substr($0, RSTART, RLENGTH); gsub(/[ ,]/, "", count)
      name = substr($0, RLENGTH + 1); sub(/^\([ 0-9.%]+\) +/, "", name); sub(/ \[\/.*$/, "", name)
      sub(/^[^:]*:/, "", name); sub(/\(.*$/, "", name)
      if (seen[name]++ || shown >= most + 0) next
      shown++
      printf "| %s | %.0f | %.1f |\n", name, count / records, count / 1e6
    }'
}
total=$(callgrind_annotate "$profile" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
echo "Instructions in all: $total ($(awk -v t="$total" -v r="$records" 'BEGIN { printf "%.0f", t / r }') per record, start-up included)"
echo
echo "| Function (instructions of its own) | per record | millions in all |"
echo "|---|---|---|"
callgrind_annotate --inclusive=no "$profile" | grep -v 'PROGRAM TOTALS' | per_record "$entries"
echo
echo "| With what it calls | per record | millions in all |"
echo "|---|---|---|"
callgrind_annotate --inclusive=yes "$profile" |
  grep -E 'QEventLoop::exec\(|QIODevice::readyRead\(\)|::SerialPortTriggerAvail\(|::SendNextRecord\(|::ReadNextRecord\(|::ImagesWillProgram\(|::TakeSnapshot\(|QProgressBar::setValue\(' |
  grep -v '=>' | per_record

if [ "$mode" = command-line ]; then
  echo "strace -c -f, $mode:" >&2
  KV_PROBE_WRAPPER="strace -c -f -o $out/strace" \
    bash "$here/utility_probe.sh" "$mode" "$build" "$images" >/dev/null
  echo
  echo "| System call | calls | per record |"
  echo "|---|---|---|"
  awk -v records="$records" '$1 ~ /^[0-9.]+$/ && NF >= 5 {
      calls = $4; name = $NF
      if (calls >= records / 100) printf "| %s | %d | %.2f |\n", name, calls, calls / records
    }' "$out/strace"
fi
