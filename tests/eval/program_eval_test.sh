#!/usr/bin/env bash
# The program's evaluation entry end to end, on the tiny test models: the
# shipped recordings through the real speech engine (transcription only),
# the shipped text cases through the real pipeline as prompt records, and
# the failures that end a run with status 1.
set -uo pipefail
talvenor=$1
writer=$2
examples=$3
localEngine=${4:-}  # "local-engine" when the build has the local clean-up engine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A detector that hears speech everywhere, so every recording reaches the decoder.
"$writer" "$work/models" --vad=speech >/dev/null || { echo "FAIL: the test models could not be written"; exit 1; }
export TALVENOR_MODELS_DIR="$work/models"

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# Transcription only: one line per recording, in file-name order. On one
# CPU: the decoder's thread team on a busy machine would only wait for itself.
TALVENOR_EVAL_TRANSCRIBE=1 taskset -c "$(cut -d, -f1 <<<"$(taskset -pc $$ | sed 's/.*: //; s/-.*//')")" \
  "$talvenor" --eval "$examples" >"$work/transcribe.txt" 2>"$work/transcribe.err"
check "transcription ends with status 0" test $? -eq 0
check "the speech engine's load line comes first" grep -qE '^Parakeet geladen in [0-9]+ ms$' <(head -n 1 "$work/transcribe.txt")
names=$(tail -n +2 "$work/transcribe.txt" | cut -f 1 | tr '\n' ' ')
check "every recording is listed in name order (got: $names)" \
  test "$names" = "email-de-01.flac email-uk-05.wav medical-de-03.wav memo-de-02.flac memo-en-04.ogg "
check "each listed line has its tab and a transcript" test "$(tail -n +2 "$work/transcribe.txt" | grep -c $'\t.')" -eq 5

# Export: every ordinary case through the pipeline, one record per line.
TALVENOR_EVAL_CASES="$examples/cases" TALVENOR_EVAL_EXPORT="$work/records.jsonl" TALVENOR_EVAL_RULES=medical,legal \
  "$talvenor" --eval "$examples" >"$work/export.txt" 2>"$work/export.err"
check "export ends with status 0" test $? -eq 0
exported=$(sed -n "s|^Exportiert: \([0-9]*\) Fälle nach $work/records.jsonl.*|\1|p" "$work/export.txt")
check "the export line names the count and the path ($(tail -n 1 "$work/export.txt"))" test -n "$exported"
check "the file holds one line per exported case" test "$(wc -l <"$work/records.jsonl")" -eq "${exported:-x}"
check "every line is a chat record" test "$(grep -c '^{"id":"[^"]*","messages":\[{"content":' "$work/records.jsonl")" -eq "${exported:-x}"
check "the medical rules reached the prompt" grep -q 'Ramipril 5 mg einmal täglich' "$work/records.jsonl"

# An export path in a folder that does not exist.
TALVENOR_EVAL_CASES="$examples/cases" TALVENOR_EVAL_EXPORT="$work/missing/records.jsonl" \
  "$talvenor" --eval "$examples" >"$work/unwritable.txt" 2>&1
check "an unwritable export ends with status 1" test $? -eq 1
check "and says so" grep -q '^Export nicht geschrieben: ' "$work/unwritable.txt"

# A folder without recordings.
mkdir -p "$work/empty"
"$talvenor" --eval "$work/empty" >"$work/empty.txt" 2>&1
check "no recordings end with status 1" test $? -eq 1
check "and name the audio folder" grep -qx "Keine Audiodateien in $work/empty/audio" "$work/empty.txt"

# The local clean-up engine on the tiny compact model, offline: it loads and
# is warmed, every case gets its block and the forward benchmark measures.
if [ "$localEngine" = "local-engine" ]; then
  if "$writer" "$work/mlx" --llm >/dev/null; then
    export TALVENOR_MLX_DIR="$work/mlx"
    TALVENOR_EVAL_MODEL=small TALVENOR_EVAL_CASES="$examples/cases" TALVENOR_EVAL_RULES=medical,legal \
      "$talvenor" --eval "$examples" >"$work/local.txt" 2>"$work/local.err"
    check "the cases on the local model end with status 0" test $? -eq 0
    check "the local model's load line" grep -qE '^Talvenor Veltro Kompakt \(MLX\) geladen in [0-9]+ ms$' "$work/local.txt"
    check "every ordinary case is judged" grep -qE '^Gesamt: 20 Fälle · ' "$work/local.txt"
    TALVENOR_EVAL_MODEL=small TALVENOR_BENCH_FORWARD=1 "$talvenor" --eval "$examples" >"$work/forward.txt" 2>&1
    check "the forward benchmark ends with status 0" test $? -eq 0
    check "one line per length" test "$(grep -cE '^Vorwärtsschritt [0-9]+ Tokens: [0-9]+\.[0-9] ms \([0-9]+\.[0-9] ms pro Token\)$' "$work/forward.txt")" -eq 10
  else
    check "the tiny language model is written" false
  fi
fi

# The summary evaluation: no cases, then the system model that Linux lacks.
mkdir -p "$work/notes"
"$talvenor" --eval-summary "$work/notes" >"$work/notes.txt" 2>&1
check "a summary folder without cases ends with status 1" test $? -eq 1
check "and says so" grep -qx "Keine Fälle in $work/notes" "$work/notes.txt"
echo '[{"name": "einkauf", "note": "Milch, Brot und drei Äpfel kaufen."}]' >"$work/notes/notes.json"
"$talvenor" --eval-summary "$work/notes" >"$work/notes.txt" 2>&1
check "the unavailable system model ends with status 1" test $? -eq 1
check "with its reason" grep -qx "Modell nicht geladen: Apple Intelligence requires macOS 26 or later." "$work/notes.txt"

if [ $failures -gt 0 ]; then
  for f in "$work"/*.txt "$work"/*.err; do echo "== $f"; cat "$f"; done
  exit 1
fi
echo "program evaluation entry: all checks passed"
