#!/usr/bin/env bash
# The evaluation gate on the shipped examples: the text cases through the
# program's pipeline and the recordings through its speech engine on the
# tiny speech models, with PROGRAM as the evaluation entry. PROGRAM's model
# answers no request, so the gate runs on the rules alone and says so.
#
#   gate_program_test.sh GATE PROGRAM WRITER EXAMPLES
set -uo pipefail
gate=$1
program=$2
writer=$3
examples=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A detector that hears speech everywhere, so every recording reaches the decoder.
"$writer" "$work/models" --vad=speech >/dev/null || { echo "FAIL: the test models could not be written"; exit 1; }
export TALVENOR_MODELS_DIR="$work/models"
# On one CPU: the decoder's thread team on a busy machine would only wait for itself.
cpu=$(cut -d, -f1 <<<"$(taskset -pc $$ | sed 's/.*: //; s/-.*//')")
taskset -c "$cpu" bash "$gate" --rules-only "$program" "$examples" | tee "$work/gate.txt"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"
grep -qx "gate: passed (rules only)" "$work/gate.txt" || { echo "FAIL: the gate did not say it ran on the rules alone"; exit 1; }
