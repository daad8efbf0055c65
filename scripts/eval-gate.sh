#!/usr/bin/env bash
# The evaluation gate: runs the cases and recordings of an evaluation folder
# through `talvenor --eval` and fails when a printed figure falls below its
# threshold in the folder's gate.conf.
#
#   eval-gate.sh [--rules-only] TALVENOR FOLDER
#
# The models come from the environment as for any run (TALVENOR_MODELS_DIR,
# TALVENOR_MLX_DIR, TALVENOR_EVAL_MODEL). The thresholds are those of real
# models or of the rules alone: a random-weight test model's rewrites of
# plain text pass the rewrite checks, so its figures are those of chance.
#
# A run with a model must also show that the model answered: the share of
# text cases whose model reply was used must reach text_model_share, or the
# figures would be those of the rules while the gate speaks of the model.
# With --rules-only the run is meant to use no model reply at all: the gate
# says so, skips that share and fails when a case used a reply after all.
set -uo pipefail

rulesOnly=0
if [ "${1:-}" = "--rules-only" ]; then
  rulesOnly=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--rules-only] TALVENOR FOLDER" >&2
  exit 2
fi
talvenor=$1
folder=$(cd "$2" && pwd) || exit 2
conf="$folder/gate.conf"
[ -f "$conf" ] || { echo "gate: no thresholds in $conf" >&2; exit 2; }

setting() {
  local value
  value=$(sed -n "s/^$1=//p" "$conf" | tail -n 1)
  [ -n "$value" ] || { echo "gate: $conf has no $1" >&2; exit 2; }
  printf '%s' "$value"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "gate: FAILED: $*"
  failures=$((failures + 1))
}
# "a >= b" for whole numbers.
atLeast() { [ "$1" -ge "$2" ]; }

# --- Text cases -------------------------------------------------------------
TALVENOR_EVAL_CASES="$folder/cases" TALVENOR_EVAL_RULES="$(setting rules)" \
  "$talvenor" --eval "$folder" >"$work/text.txt" 2>"$work/text.err"
status=$?
if [ $status -ne 0 ]; then
  fail "the text cases ended with status $status"
  cat "$work/text.txt" "$work/text.err"
else
  total=$(sed -n 's/^Gesamt: \([0-9]*\) Fälle · Ähnlichkeit \([0-9]*\) % · Pflichtstellen \([0-9]*\) von \([0-9]*\) .*/\1 \2 \3 \4/p' "$work/text.txt")
  if [ -z "$total" ]; then
    fail "the text cases printed no \"Gesamt:\" line"
  else
    read -r cases similarity met musts <<<"$total"
    # Ordinary cases only: a vocabulary block's line names its identifiers.
    scored=$(grep -c '^  Ähnlichkeit: [0-9]* %' <(grep -v 'Bezeichner' "$work/text.txt"))
    exact=$(grep -c '^  Ähnlichkeit: 100 %' <(grep -v 'Bezeichner' "$work/text.txt"))
    # A case whose text is the rules' own ends its line with "(Regeln)".
    byRules=$(grep -c '^  Ähnlichkeit: [0-9]* %.* (Regeln)$' <(grep -v 'Bezeichner' "$work/text.txt"))
    byModel=$((scored - byRules))
    [ "$scored" -eq "$cases" ] || fail "$scored similarity lines for $cases cases"
    exactShare=$((cases > 0 ? 100 * exact / cases : 0))
    mustShare=$((musts > 0 ? 100 * met / musts : 100))
    modelShare=$((cases > 0 ? 100 * byModel / cases : 0))
    echo "gate: text: $cases cases, similarity $similarity %, exact $exactShare % ($exact), must-have passages $mustShare % ($met of $musts)"
    atLeast "$similarity" "$(setting text_similarity)" || fail "text similarity $similarity % is below $(setting text_similarity) %"
    atLeast "$exactShare" "$(setting text_exact_share)" || fail "exact share $exactShare % is below $(setting text_exact_share) %"
    atLeast "$mustShare" "$(setting text_must_share)" || fail "must-have share $mustShare % is below $(setting text_must_share) %"
    if [ $rulesOnly -eq 1 ]; then
      echo "gate: text: rules only, no model reply asked for ($byModel of $cases cases used one)"
      [ "$byModel" -eq 0 ] || fail "$byModel of $cases cases used a model reply in a rules-only run"
    else
      echo "gate: text: model replies used in $modelShare % ($byModel of $cases cases)"
      atLeast "$modelShare" "$(setting text_model_share)" ||
        fail "model replies were used in $modelShare % of the cases, below $(setting text_model_share) %"
    fi
  fi
  while read -r vocabulary; do
    echo "gate: vocabulary file: similarity $vocabulary %"
    atLeast "$vocabulary" "$(setting vocabulary_similarity)" ||
      fail "a vocabulary file's similarity $vocabulary % is below $(setting vocabulary_similarity) %"
  done < <(sed -n 's/^Durchschnittliche Ähnlichkeit: \([0-9]*\) % · Bezeichner.*/\1/p' "$work/text.txt")
fi

# --- Recordings ---------------------------------------------------------------
"$talvenor" --eval "$folder" >"$work/audio.txt" 2>"$work/audio.err"
status=$?
if [ $status -ne 0 ]; then
  fail "the recordings ended with status $status"
  cat "$work/audio.txt" "$work/audio.err"
else
  recordings=$(find "$folder/audio" -maxdepth 1 -type f \( -iname '*.wav' -o -iname '*.aiff' -o -iname '*.flac' \
    -o -iname '*.ogg' -o -iname '*.m4a' \) | wc -l)
  expected=$(find "$folder/expected" -maxdepth 1 -name '*.txt' | wc -l)
  blocks=$(grep -c '^■ .*  \[.*\]  .* s Audio' "$work/audio.txt")
  if grep -q '^■ .*: Fehler ' "$work/audio.txt"; then
    fail "recordings could not be recognised: $(grep '^■ .*: Fehler ' "$work/audio.txt" | tr '\n' ' ')"
  fi
  [ "$blocks" -eq "$recordings" ] || fail "$blocks blocks for $recordings recordings"
  summary=$(sed -n 's/^Durchschnittliche Ähnlichkeit: \([0-9]*\) % über \([0-9]*\) Dateien$/\1 \2/p' "$work/audio.txt")
  if [ -z "$summary" ]; then
    fail "the recordings printed no average similarity"
  else
    read -r similarity scoredFiles <<<"$summary"
    echo "gate: audio: $blocks of $recordings recordings, $scoredFiles scored, similarity $similarity %"
    [ "$scoredFiles" -eq "$expected" ] || fail "$scoredFiles recordings scored, $expected expected texts"
    atLeast "$similarity" "$(setting audio_similarity)" || fail "audio similarity $similarity % is below $(setting audio_similarity) %"
  fi
fi

if [ $failures -gt 0 ]; then
  echo "gate: $failures check(s) failed"
  exit 1
fi
if [ $rulesOnly -eq 1 ]; then
  echo "gate: passed (rules only)"
else
  echo "gate: passed"
fi
