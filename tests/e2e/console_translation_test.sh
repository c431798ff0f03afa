#!/usr/bin/env bash
# The Linux module's texts on a terminal: a start text that is an HTML page
# (a heading, two paragraphs, a list, entities) is shown as separate lines
# wrapped at the width; an installer made with the German example
# translation (resources/translations/de.po) shows its caption, texts,
# questions and messages in German and still takes the English answers.
source "$(dirname "$0")/lib.sh"
export XDG_CONFIG_HOME="$SCRATCH/config" TMPDIR="$SCRATCH/tmp"
mkdir -p "$TMPDIR" "$SCRATCH/payload"
echo "erste Datei" > "$SCRATCH/payload/a.txt"

# run NAME INPUT: the installer NAME in $SCRATCH/NAME.run, without a
# controlling terminal, INPUT its answers; 40 columns wide.
run() {
  local name=$1 input=$2
  mkdir -p "$SCRATCH/$name.run"
  OUT="$SCRATCH/$name.out" ERR="$SCRATCH/$name.err" CODE=0
  (cd "$SCRATCH/$name.run" && printf '%b' "$input" | COLUMNS=40 timeout 60 setsid -w "$SCRATCH/$name" \
     >"$OUT" 2>"$ERR") || CODE=$?
}

cat > "$SCRATCH/page.script" <<'SCRIPT'
Title=Page example
Text
{
<html><head><style>h1 { color: red }</style></head><body>
<h1>Example &amp; Co.</h1>
<p>The first paragraph is long enough to be wrapped at forty columns.</p>
<p>It needs 10&nbsp;MB &ndash; &quot;or so&quot;.</p>
<ul><li>One</li><li>Two, which also has to be wrapped onto a second line</li></ul>
</body></html>
}
SCRIPT
"$PACK" create -o "$SCRATCH/page" --sfx="$SFX" --method store --script "$SCRATCH/page.script" -C "$SCRATCH/payload" \
  a.txt >/dev/null || fail "page: ostrel-pack create"
run page '\nCancel\n'
[ "$CODE" -eq 255 ] || fail "page: exit code $CODE"
expected="Page example

Example & Co.

The first paragraph is long enough to be
wrapped at forty columns.

It needs 10 MB – \"or so\".

• One
• Two, which also has to be wrapped onto
  a second line"
[ "$(head -n 12 "$OUT")" = "$expected" ] || fail "page: the text is shown as
$(cat "$OUT")"

# German: the licence, the start "dialog" and a replace question; the
# answers are the English words.
cat > "$SCRATCH/german.script" <<'SCRIPT'
License
{
<p>Sie nehmen alles an.</p>
}
SCRIPT
"$PACK" create -o "$SCRATCH/german" --sfx="$SFX" --method store --script "$SCRATCH/german.script" \
  --translation "$OSTREL_SOURCE/resources/translations/de.po" -C "$SCRATCH/payload" a.txt >/dev/null \
  || fail "german: ostrel-pack create"
mkdir -p "$SCRATCH/german.run" && echo "alt" > "$SCRATCH/german.run/a.txt"
run german 'accept\n\ninstall\nall\n'
[ "$CODE" -eq 0 ] || fail "german: exit code $CODE: $(cat "$ERR")"
cmp -s "$SCRATCH/payload/a.txt" "$SCRATCH/german.run/a.txt" || fail "german: not installed"
for line in "Lizenz" "Ostrel selbstentpackendes Archiv" "• Klicken Sie auf Installieren, um das" "Entpacke a.txt"; do
  grep -qxF "$line" "$OUT" || fail "german: no line \"$line\" in
$(cat "$OUT")"
done
for text in '"Annehmen" / "Ablehnen"? [Annehmen]: ' "Zielordner [$SCRATCH/german.run]: " \
  '"Installieren" / "Abbrechen"? [Installieren]: ' "Die folgende Datei ist schon vorhanden: a.txt" \
  "Soll die vorhandene Datei" '"Ja" / "Nein" / "Ja, alle" / "Nein, keine" / "Umbenennen" / "Abbrechen"? [Ja]: '; do
  grep -qF "$text" "$ERR" || fail "german: no question \"$text\" in
$(cat "$ERR")"
done
echo "console texts: ok"
