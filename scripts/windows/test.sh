#!/usr/bin/env bash
# The Windows stage of the test command:
# 1. the Qt-free libraries and their unit tests, built with MinGW-w64
#    (scripts/windows/check.sh --build-only, build-windows/);
# 2. a throwaway code-signing certificate (test-certificate.sh), given to
#    the build as a company gives its own;
# 3. kv7143-upgrade.exe against the Qt for Windows built here once per
#    machine, the folder a user unzips and its zip, every import of it
#    accounted for, and the installer, all signed (scripts/windows/build-app.sh,
#    build-windows-qt/);
# 4. every signature checked against the certificate's authority, and an
#    unsigned build saying so (check-signatures.sh);
# 5. under Wine, in new prefixes inside a private mount namespace: the unit
#    tests, then the folder's program against the simulated instrument
#    (scripts/windows/wine-tests.sh unit program), then the installer as IT
#    deploys it (installer-tests.sh).
# Needs the Linux build's simulator (build/, made first by scripts/test.sh).
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/loud-errors.sh"
cd "$root"
start=$SECONDS
scripts/windows/check.sh --build-only
certificate=build-windows/test-certificate
scripts/windows/test-certificate.sh "$certificate"
KV_SIGN_PKCS12=$root/$certificate/signer.p12
KV_SIGN_PASSWORD=$(cat "$certificate/password")
export KV_SIGN_PKCS12 KV_SIGN_PASSWORD
scripts/windows/build-app.sh
scripts/windows/check-signatures.sh build-windows-qt "$certificate/ca.pem"
scripts/windows/wine-tests.sh unit program
stage=$SECONDS
scripts/windows/installer-tests.sh
echo "== the installer under Wine took $((SECONDS - stage)) s"
echo "== Windows stage took $((SECONDS - start)) s"
