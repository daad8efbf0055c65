#!/usr/bin/env bash
# The gate script against a stand-in program whose reports the test writes:
# it passes good figures, and fails low ones, missing lines and bad statuses.
set -uo pipefail
gate=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/eval/audio" "$work/eval/expected" "$work/eval/cases"
touch "$work/eval/audio/a.wav" "$work/eval/audio/b.flac" "$work/eval/audio/notes.txt"
touch "$work/eval/expected/a.txt" "$work/eval/expected/b.txt"
cat >"$work/eval/gate.conf" <<'CONF'
rules=medical
text_similarity=90
text_exact_share=50
text_must_share=80
text_model_share=50
vocabulary_similarity=90
audio_similarity=10
CONF
# The stand-in prints the report file of the mode the switches ask for.
cat >"$work/talvenor" <<'STUB'
#!/usr/bin/env bash
[ "$1" = "--eval" ] || exit 9
if [ -n "${TALVENOR_EVAL_CASES+set}" ]; then
  [ "$TALVENOR_EVAL_RULES" = "medical" ] || { echo "rules not passed"; exit 8; }
  cat "$STUB_DIR/text.txt"; exit "$(cat "$STUB_DIR/text.status")"
fi
cat "$STUB_DIR/audio.txt"; exit "$(cat "$STUB_DIR/audio.status")"
STUB
chmod +x "$work/talvenor"
export STUB_DIR="$work/stub"
mkdir -p "$STUB_DIR"

goodText() {
  cat >"$STUB_DIR/text.txt" <<'TEXT'
Parakeet geladen in 5 ms
Veltro geladen in 7 ms

■ setze userId
  final:    Setze userId.
  erwartet: Setze userId.
  Ähnlichkeit: 100 % · Bezeichner alle · 0 ms

Durchschnittliche Ähnlichkeit: 95 % · Bezeichner vollständig: 1/1 · übersetzt: 1/1
■ a-1  [other]  a
  roh:      x
  final:    X
  erwartet: X
  Ähnlichkeit: 100 % · Pflichtstellen 1/1 · 120 ms

■ a-2  [medical]  a
  roh:      y
  final:    Y
  erwartet: Z
  Ähnlichkeit: 90 % · Pflichtstellen 3/4 (fehlt: 5 mg) · 0 ms (Regeln)

Je Fehlerklasse:
  a: 2 Fälle · 95 % · Pflichtstellen 4/5 · 0 ms
Gesamt: 2 Fälle · Ähnlichkeit 95 % · Pflichtstellen 4 von 5 · LLM 0 ms
Nicht erfüllt:
  a-2: 5 mg
TEXT
  echo 0 >"$STUB_DIR/text.status"
}
goodAudio() {
  cat >"$STUB_DIR/audio.txt" <<'AUDIO'
Parakeet geladen in 5 ms
Veltro geladen in 7 ms

■ a  [other]  1.5 s Audio
  roh:      x
  final:    X
  erwartet: X
  Ähnlichkeit: 100 %
  Zeit: STT 5 ms · LLM 0 ms (Regeln)

■ b  [email]  2.0 s Audio · 2 Abschnitte
  roh:      y
  final:    Y
  erwartet: Z
  Ähnlichkeit: 0 %
  Zeit: STT 5 ms · LLM 0 ms (Regeln)

MLX-Speicher: aktiv 1 MB · Spitze 2 MB · Cache 0 MB
Durchschnittliche Ähnlichkeit: 50 % über 2 Dateien
AUDIO
  echo 0 >"$STUB_DIR/audio.status"
}

failures=0
options=()  # the gate's own options for the next expectations
expect() {  # expect STATUS TEXT-IN-OUTPUT DESCRIPTION
  local out status
  out=$(bash "$gate" "${options[@]}" "$work/talvenor" "$work/eval" 2>&1)
  status=$?
  if [ "$status" -ne "$1" ] || ! grep -qF -- "$2" <<<"$out"; then
    echo "FAIL: $3 (status $status, wanted $1 and \"$2\")"
    echo "$out"
    failures=$((failures + 1))
  fi
}

goodText; goodAudio
expect 0 "gate: text: 2 cases, similarity 95 %, exact 50 % (1), must-have passages 80 % (4 of 5)" "good figures pass"
expect 0 "gate: audio: 2 of 2 recordings, 2 scored, similarity 50 %" "the audio line"

goodText; goodAudio
sed -i 's/Ähnlichkeit 95 %/Ähnlichkeit 89 %/' "$STUB_DIR/text.txt"
expect 1 "text similarity 89 % is below 90 %" "a low total similarity fails"

goodText; goodAudio
sed -i 's/^  Ähnlichkeit: 100 % · Pflichtstellen 1\/1/  Ähnlichkeit: 99 % · Pflichtstellen 1\/1/' "$STUB_DIR/text.txt"
expect 1 "exact share 0 % is below 50 %" "a case short of 100 % is no exact match"

goodText; goodAudio
sed -i 's/Pflichtstellen 4 von 5/Pflichtstellen 3 von 5/' "$STUB_DIR/text.txt"
expect 1 "must-have share 60 % is below 80 %" "missed must-have passages fail"

goodText; goodAudio
sed -i 's/Durchschnittliche Ähnlichkeit: 95 % · Bezeichner/Durchschnittliche Ähnlichkeit: 80 % · Bezeichner/' "$STUB_DIR/text.txt"
expect 1 "a vocabulary file's similarity 80 % is below 90 %" "a weak vocabulary file fails"

goodText; goodAudio
echo 1 >"$STUB_DIR/text.status"
expect 1 "the text cases ended with status 1" "a failed run fails"

goodText; goodAudio
sed -i '/^Gesamt:/d' "$STUB_DIR/text.txt"
expect 1 "printed no \"Gesamt:\" line" "a missing total fails"

goodText; goodAudio
sed -i 's/^■ b  \[email\].*/■ b: Fehler b.flac cannot be read/' "$STUB_DIR/audio.txt"
expect 1 "recordings could not be recognised" "an unreadable recording fails"

goodText; goodAudio
sed -i 's/über 2 Dateien/über 1 Dateien/' "$STUB_DIR/audio.txt"
expect 1 "1 recordings scored, 2 expected texts" "an unscored recording fails"

goodText; goodAudio
sed -i 's/^Durchschnittliche Ähnlichkeit: 50 %/Durchschnittliche Ähnlichkeit: 9 %/' "$STUB_DIR/audio.txt"
expect 1 "audio similarity 9 % is below 10 %" "a low audio similarity fails"

# A run with a model: the model's replies must have been used, not all thrown away.
goodText; goodAudio
expect 0 "gate: text: model replies used in 50 % (1 of 2 cases)" "the share of model replies"
sed -i 's/^  Ähnlichkeit: 100 % · Pflichtstellen 1\/1 · 120 ms$/& (Regeln)/' "$STUB_DIR/text.txt"
expect 1 "model replies were used in 0 % of the cases, below 50 %" "every reply thrown away fails"
goodText; goodAudio
sed -i 's/^\(  Ähnlichkeit: 90 % .*\) (Regeln)$/\1/' "$STUB_DIR/text.txt"
expect 0 "gate: text: model replies used in 100 % (2 of 2 cases)" "every reply used"

# The rules road: no model reply is asked for, and the gate says so.
options=(--rules-only)
goodText; goodAudio
sed -i 's/^  Ähnlichkeit: 100 % · Pflichtstellen 1\/1 · 120 ms$/& (Regeln)/' "$STUB_DIR/text.txt"
expect 0 "gate: text: rules only, no model reply asked for (0 of 2 cases used one)" "the rules road says so"
expect 0 "gate: passed (rules only)" "and passes as such"
goodText; goodAudio
expect 1 "1 of 2 cases used a model reply in a rules-only run" "a model reply in a rules-only run fails"
options=()

if [ $failures -gt 0 ]; then
  echo "$failures gate case(s) failed"
  exit 1
fi
echo "all gate cases passed"
