# Sourced first by the scripts of the packaging and installer stages: strict
# mode, and a command that fails names itself (its first line) and its line
# before the script exits, where a bare `set -e` would end it without a word.
set -Eeuo pipefail
trap 'kv_status=$?; kv_command=${BASH_COMMAND%%$'"'"'\n'"'"'*}; [ "$kv_command" = "$BASH_COMMAND" ] || kv_command+=" ..."
echo "${0##*/}: FAILED: ${BASH_SOURCE[0]##*/} line $LINENO: $kv_command (exit status $kv_status)" >&2' ERR
