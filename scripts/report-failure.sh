# Sourced first by the scripts of the packaging and installer stages: strict
# mode, and a command that fails names itself and its line before the script
# exits, where a bare `set -e` would end it without a word.
set -Eeuo pipefail
trap 'kv_status=$?; echo "${0##*/}: FAILED: ${BASH_SOURCE[0]##*/} line $LINENO: $BASH_COMMAND (exit status $kv_status)" >&2' ERR
