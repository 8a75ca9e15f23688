#!/usr/bin/env bash
# Checks, with osslsigncode verify against the certification authority CA,
# the signatures of what build-app.sh made in BUILD: every program and
# library of the folder, the same files in its zip and inside each MSI, and
# each MSI itself. Then that an unsigned build says so and stays unsigned.
#
# Usage: scripts/windows/check-signatures.sh BUILD CA
source "$(dirname "$0")/../loud-errors.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: check-signatures.sh BUILD CA}" && pwd)
ca=$(realpath "${2:?usage: check-signatures.sh BUILD CA}")
fail() {
  echo "check-signatures: FAILED: $*" >&2
  exit 1
}
command -v osslsigncode >/dev/null || fail "osslsigncode is missing: install it (scripts/setup.sh does)"
command -v msiextract >/dev/null || fail "msiextract is missing: install msitools (scripts/setup.sh does)"

work=$build/signatures
rm -rf "$work"
mkdir -p "$work"
# verify FILE: a valid signature, by a certificate CA issued.
verify() {
  osslsigncode verify -CAfile "$ca" -in "$1" >"$work/verify.log" 2>&1 &&
    grep -q '^Signature verification: ok' "$work/verify.log" || {
    sed 's/^/  | /' "$work/verify.log" >&2
    fail "the signature of $1 does not verify against $ca"
  }
}
programs_in() { find "$1" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort; }

folders=("$build"/kv7143-upgrade-*-windows)
folder=${folders[0]}
[ -d "$folder" ] || fail "no folder in $build: run scripts/windows/build-app.sh"
mapfile -t programs < <(programs_in "$folder")
for file in "${programs[@]}"; do verify "$file"; done
echo "== check-signatures: the folder's ${#programs[@]} programs and libraries are signed"

mkdir -p "$work/zip"
(cd "$work/zip" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall()' "$folder.zip")
mapfile -t zipped < <(programs_in "$work/zip")
((${#zipped[@]} == ${#programs[@]})) || fail "the zip holds ${#zipped[@]} programs and libraries, the folder ${#programs[@]}"
for file in "${zipped[@]}"; do verify "$file"; done
echo "== check-signatures: so are the ${#zipped[@]} in $(basename "$folder").zip"

msis=("$build"/*.msi)
[ -f "${msis[0]}" ] || fail "no MSI in $build: run scripts/windows/build-msi.sh"
for msi in "${msis[@]}"; do
  verify "$msi"
  rm -rf "$work/msi"
  mkdir -p "$work/msi"
  msiextract -C "$work/msi" "$msi" >/dev/null
  mapfile -t packed < <(programs_in "$work/msi")
  ((${#packed[@]} == ${#programs[@]})) ||
    fail "$msi holds ${#packed[@]} programs and libraries, the folder ${#programs[@]}"
  for file in "${packed[@]}"; do verify "$file"; done
  echo "== check-signatures: $(basename "$msi") is signed, and so are the ${#packed[@]} programs and libraries in it"
done

# Without a certificate: the build goes on, says so, and leaves files unsigned.
osslsigncode remove-signature -in "$folder/kv7143-upgrade.exe" -out "$work/unsigned.exe" >/dev/null
cp "$work/unsigned.exe" "$work/unsigned-before.exe"
env -u KV_SIGN_PKCS12 -u KV_SIGN_PASSWORD "$here/sign.sh" "$work/unsigned.exe" >"$work/unsigned.log"
grep -q 'UNSIGNED' "$work/unsigned.log" || fail "sign.sh without a certificate does not say the files are unsigned"
cmp -s "$work/unsigned.exe" "$work/unsigned-before.exe" || fail "sign.sh without a certificate changed the file"
if osslsigncode verify -CAfile "$ca" -in "$work/unsigned.exe" >"$work/verify.log" 2>&1; then
  fail "osslsigncode verify passes an unsigned program"
fi
echo "== check-signatures: without a certificate: \"$(cat "$work/unsigned.log")\"; the program stays unsigned"
