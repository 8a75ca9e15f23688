#!/usr/bin/env bash
# A throwaway code-signing certificate for the test command, made afresh
# with openssl: a certification authority of its own (DIR/ca.pem) and a
# signing certificate it issued, valid for two days, with its key and the
# chain in DIR/signer.p12 under a random password (DIR/password). Signed
# files are checked against DIR/ca.pem. Never to sign anything given to
# users: no Windows PC trusts that authority.
#
# Usage: scripts/windows/test-certificate.sh DIR
source "$(dirname "$0")/../loud-errors.sh"
dir=${1:?usage: test-certificate.sh DIR}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
umask 077

openssl req -x509 -newkey rsa:3072 -nodes -keyout ca.key -out ca.pem -days 2 -sha256 \
  -subj "/CN=kv7143-upgrade test authority (throwaway)" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey rsa:3072 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=kv7143-upgrade test signer (throwaway)/O=kv7143-upgrade project" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 \
  -sha256 -extfile signer.ext 2>/dev/null
openssl rand -hex 16 >password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
  -passout file:password
rm -f ca.key signer.key signer.csr signer.ext ca.srl
chmod 644 ca.pem
echo "== test-certificate: $dir/signer.p12, issued by the throwaway authority $dir/ca.pem"
