#!/usr/bin/env bash
# Signs Windows programs, libraries and installers (Authenticode, SHA-256) in
# place with osslsigncode, when given a certificate through the environment:
#   KV_SIGN_PKCS12         the code-signing certificate with its private key
#                          and chain, as a PKCS#12 file (.pfx, .p12)
#   KV_SIGN_PASSWORD       its password (may be empty)
#   KV_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service, so
#                          that the signatures stay valid after the
#                          certificate expires (needs the network)
# Nothing of the certificate is ever read from the repository. Without
# KV_SIGN_PKCS12 the files are left as they are, and the script says that
# they are unsigned.
#
# Usage: scripts/windows/sign.sh FILE...
source "$(dirname "$0")/../loud-errors.sh"
(($# > 0)) || { echo "usage: $0 FILE..." >&2; exit 2; }
description="KV/7143 Software Upgrade"

files="$# files"
if (($# == 1)); then files="1 file"; fi

if [ -z "${KV_SIGN_PKCS12:-}" ]; then
  echo "== sign: UNSIGNED: $files (${*##*/}); set KV_SIGN_PKCS12 and KV_SIGN_PASSWORD to sign (README, Signing)"
  exit 0
fi
fail() {
  echo "sign: $*" >&2
  exit 1
}
[ -f "$KV_SIGN_PKCS12" ] || fail "KV_SIGN_PKCS12 names $KV_SIGN_PKCS12, which is no file"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing: install it (scripts/setup.sh does)"

# The password reaches osslsigncode through a file only this user can read,
# never on a command line that other users could see.
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
(umask 077 && printf '%s' "${KV_SIGN_PASSWORD:-}" >"$private/password")
timestamp=()
if [ -n "${KV_SIGN_TIMESTAMP_URL:-}" ]; then timestamp=(-ts "$KV_SIGN_TIMESTAMP_URL"); fi

for file in "$@"; do
  [ -f "$file" ] || fail "$file is no file"
  if ! osslsigncode sign -pkcs12 "$KV_SIGN_PKCS12" -readpass "$private/password" -h sha256 \
    -n "$description" "${timestamp[@]}" -in "$file" -out "$private/signed" >"$private/log" 2>&1; then
    cat "$private/log" >&2
    fail "osslsigncode could not sign $file with $KV_SIGN_PKCS12"
  fi
  # Keeps the file's own permissions and name.
  cat "$private/signed" >"$file"
  rm -f "$private/signed"
done
subject=$(openssl pkcs12 -in "$KV_SIGN_PKCS12" -passin "file:$private/password" -nokeys -clcerts 2>/dev/null |
  openssl x509 -noout -subject -nameopt oneline 2>/dev/null || true)
echo "== sign: signed $files with ${subject:-the certificate in $KV_SIGN_PKCS12}"
