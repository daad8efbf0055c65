#!/usr/bin/env bash
# Speaks the recordings listed in examples/eval/recordings.tsv with espeak-ng
# and writes them as 16 kHz mono files into examples/eval/audio, in the
# format each line names (wav, flac or ogg). Run it after changing a line;
# the files are committed, so an evaluation needs no speech synthesiser.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/examples/eval}
command -v espeak-ng >/dev/null || { echo "espeak-ng is needed" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while IFS=$'\t' read -r name voice format text; do
  case "$name" in ''|'#'*) continue ;; esac
  espeak-ng -v "$voice" -s 150 -w "$work/$name.wav" "$text"
  rm -f "$folder/audio/$name".*
  sox "$work/$name.wav" -r 16000 -c 1 "$folder/audio/$name.$format"
  echo "$folder/audio/$name.$format"
done < "$folder/recordings.tsv"
