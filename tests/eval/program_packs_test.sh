#!/usr/bin/env bash
# Word packs in the program's evaluation entry: the packs of
# TALVENOR_EVAL_PACKS reach the program's term tables and correct misheard
# terms, and two packs claiming one alias give it to the pack the program
# would give it to (the lower id), whatever the order of their file names.
#
#   program_packs_test.sh PROGRAM WRITER EXAMPLES
set -uo pipefail
program=$1
writer=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work/models" >/dev/null || { echo "FAIL: the test models could not be written"; exit 1; }
export TALVENOR_MODELS_DIR="$work/models"

mkdir "$work/packs"
cat >"$work/packs/a-kardio.json" <<'JSON'
{"id": "medical-de-zz", "package": "medical", "name": {"de": "Kardio"}, "version": 1, "language": "de",
 "entries": [{"term": "Metoprololsuccinat", "aliases": ["meto prolol"]}]}
JSON
cat >"$work/packs/b-kardio.json" <<'JSON'
{"id": "medical-de-aa", "package": "medical", "name": {"de": "Kardio"}, "version": 1, "language": "de",
 "entries": [{"term": "Metoprolol", "aliases": ["meto prolol"]}, {"term": "Ramipril", "aliases": ["rami pril"]}]}
JSON

TALVENOR_EVAL_PACKS="$work/packs" TALVENOR_EVAL_CATEGORY=email \
  TALVENOR_EVAL_TEXT="Der Patient erhält meto prolol 47,5 mg und rami pril 2,5 mg.|Keine Begriffe hier." \
  "$program" --eval "$examples" >"$work/out.txt" 2>"$work/err.txt"
status=$?
expected="Pakete: 3 Begriffe
TEXT in:  Der Patient erhält meto prolol 47,5 mg und rami pril 2,5 mg.
TEXT out: Der Patient erhält Metoprolol 47,5 mg und Ramipril 2,5 mg. (llm=false, MS ms, translationFailed=false)
TEXT terms (MS ms): Metoprolol, Ramipril
TEXT in:  Keine Begriffe hier.
TEXT out: Keine Begriffe hier. (llm=false, MS ms, translationFailed=false)
TEXT terms (MS ms): "
got=$(sed -n '/^Pakete: /,$p' "$work/out.txt" | sed -E 's/[0-9]+ ms/MS ms/g')
if [ $status -ne 0 ] || [ "$got" != "$expected" ]; then
  echo "FAIL: status $status"
  diff <(echo "$expected") <(echo "$got")
  cat "$work/out.txt" "$work/err.txt"
  exit 1
fi
echo "pack terms in the evaluation: all checks passed"
