#!/usr/bin/env bash
# A Windows installer signed after it was made (a throw-away certificate,
# osslsigncode) verifies, installs under Wine exactly, and no longer
# verifies once one byte of its payload changed: the signature covers the
# archive. ostrel-pack refuses a module that is already signed, since what
# it puts behind the module would break the signature.
source "$(dirname "$0")/lib.sh"

need_wine
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (tools/install-deps.sh installs it)"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$SCRATCH/key.pem" -out "$SCRATCH/cert.pem" -days 2 \
  -subj "/CN=Ostrel test signing" 2>/dev/null || fail "openssl req"
sign() {
  osslsigncode sign -certs "$SCRATCH/cert.pem" -key "$SCRATCH/key.pem" -n "Test installer" -in "$1" -out "$2" \
    >/dev/null || fail "osslsigncode sign $1"
}
verifies() { osslsigncode verify -CAfile "$SCRATCH/cert.pem" "$1" >/dev/null 2>&1; }

python3 "$TREE_TOOL" make "$SCRATCH/tree"
(cd "$SCRATCH/tree" && "$PACK" create -o "$SCRATCH/setup.exe" --sfx="$SFX_WIN32" --method store -- *) >/dev/null \
  || fail "ostrel-pack create"
sign "$SCRATCH/setup.exe" "$SCRATCH/signed.exe"
verifies "$SCRATCH/signed.exe" || fail "the signed installer does not verify"

mkdir -p "$SCRATCH/out"
code=$(run_wine "$SCRATCH/out" "$SCRATCH/signed.exe" -s)
[ "$code" -eq 0 ] || fail "the signed installer exited with $code"
chmod -R u+w "$SCRATCH/out"
python3 "$TREE_TOOL" compare "$SCRATCH/tree" "$SCRATCH/out" --no-modes || fail "the signed installer's tree differs"

cp "$SCRATCH/signed.exe" "$SCRATCH/tampered.exe"
offset=$(grep -obUa "line 0 of plain.txt" "$SCRATCH/tampered.exe" | head -1 | cut -d: -f1)
python3 "$TREE_TOOL" flip "$SCRATCH/tampered.exe" "$offset"
! verifies "$SCRATCH/tampered.exe" || fail "a changed payload byte still verifies"

sign "$SFX_WIN32" "$SCRATCH/signed-module.exe"
expect_exit 2 "$PACK" create -o "$SCRATCH/refused.exe" --sfx="$SCRATCH/signed-module.exe" -C "$SCRATCH/tree" -- plain.txt \
  2>"$SCRATCH/refused.err"
grep -q "is signed.*Sign the installer last" "$SCRATCH/refused.err" || fail "refusal: $(cat "$SCRATCH/refused.err")"
[ ! -e "$SCRATCH/refused.exe" ] || fail "a refused create left an installer"
echo "ok"
