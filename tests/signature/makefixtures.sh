#!/usr/bin/env bash
# Signs copies of a small PE program with test certificates made here and now:
# a test root, the maker's certificate (common name = the build's signer name)
# and another publisher's, both issued by the root, and a self-signed
# certificate that only copies the maker's name. The root goes in as root.der;
# the tests add it to the test prefix's trusted roots while they run.
#   makefixtures.sh <signer name> <program> <output folder>
set -euo pipefail
name=$1 program=$(realpath "$2") out=$(realpath -m "$3")
rm -rf "$out"
mkdir -p "$out"
cd "$out"
cat > ext.cnf <<'CNF'
[root]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
[signer]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[self]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
CNF
export OPENSSL_CONF=/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.crt -days 2 \
  -subj "/CN=VorelloCommon Test Root" -config ext.cnf -extensions root 2>/dev/null
openssl x509 -in root.crt -outform DER -out root.der
issue() {  # file, common name
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" -config ext.cnf 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA root.crt -CAkey root.key -set_serial "0x$(openssl rand -hex 8)" \
    -out "$1.crt" -days 2 -extfile ext.cnf -extensions signer 2>/dev/null
}
issue maker "$name"
issue upper "${name^^}"
issue other "Other Test Publisher"
openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.crt -days 2 \
  -subj "/CN=$name" -config ext.cnf -extensions self 2>/dev/null
sign() {  # certificate, output, extra arguments
  osslsigncode sign -certs "$1.crt" -key "$1.key" -n "VorelloCommon test" -h sha256 \
    -in "$program" -out "$2" "${@:3}" >/dev/null
}
cp "$program" unsigned.exe
sign maker valid.exe
sign maker multi.exe -ac other.crt -ac root.crt
sign upper upper.exe
sign other other.exe
sign self selfsigned.exe
sign other bagged.exe -ac maker.crt
# One byte of the code changed after signing: the image hash no longer fits.
cp valid.exe tampered.exe
offset=$(( $(stat -c %s "$program") / 2 ))
byte=$(od -An -tu1 -j "$offset" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" | dd of=tampered.exe bs=1 seek="$offset" conv=notrunc 2>/dev/null
rm -f ./*.key ./*.csr ./*.srl
