# Sourced first by every script of the test command, the demo and the
# packaging: strict mode, and a command whose failure stops the script says so
# on stderr (the command, its exit
# code, and where it stands: each function on the way, innermost first)
# instead of letting the script end in silence. Commands tested by if, while,
# until, && or || do not stop a script and say nothing; nor does a failure in
# a subshell, as $(...) makes: the script stops only where its own process
# meets the failure, and says so there.
set -Eeuo pipefail

kv_loud_error() {
  [ "$BASHPID" = "$$" ] || return 0
  local status=$1 command=$2 frame where=''
  for ((frame = 1; frame < ${#FUNCNAME[@]}; frame++)); do
    where+="${where:+, called from }${BASH_SOURCE[frame]##*/}:${BASH_LINENO[frame - 1]}"
    [ "${FUNCNAME[frame]}" = main ] || where+=" (${FUNCNAME[frame]})"
  done
  # A function that failed by its `return` is named by the line that called it.
  if [[ $command == return* ]] && [ -r "${BASH_SOURCE[1]}" ]; then
    command=$(sed -n "${BASH_LINENO[0]}{s/^[[:space:]]*//;p}" "${BASH_SOURCE[1]}")
  fi
  echo "${0##*/}: stopped: '$command' failed with exit code $status at $where" >&2
}
trap 'kv_loud_error $? "$BASH_COMMAND"' ERR
