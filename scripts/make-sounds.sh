#!/usr/bin/env bash
# Makes the program's own sounds with sox: the start chime and the five small
# sounds offered beside it (and "Pop", the stop sound). Run once; the files
# are committed under resources/sounds. Peaks stay near half scale so the
# louder copy made for a lowered output has room to grow.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/resources/sounds
mkdir -p "$out/system"
r=(-r 44100 -c 1 -b 16)

# Two rising bell tones, the second overlapping the first.
sox -n "${r[@]}" /tmp/talvenor-a.wav synth 0.22 sine 784 sine 1568 remix 1,2 fade q 0.004 0.22 0.18 gain -9
sox -n "${r[@]}" /tmp/talvenor-b.wav synth 0.30 sine 1175 sine 2350 remix 1,2 fade q 0.004 0.30 0.26 gain -11 pad 0.07
sox -m /tmp/talvenor-a.wav /tmp/talvenor-b.wav "${r[@]}" "$out/talvenor-start.caf" norm -6
sox -n "${r[@]}" "$out/system/Bottle.aiff" synth 0.16 sine 420-380 fade q 0.01 0.16 0.12 norm -6
sox -n "${r[@]}" "$out/system/Purr.aiff" synth 0.35 sine 190 tremolo 28 90 fade q 0.02 0.35 0.15 norm -6
sox -n "${r[@]}" "$out/system/Morse.aiff" synth 0.05 sine 1000 pad 0 0.04 repeat 2 fade q 0.003 0.27 0.01 norm -6
sox -n "${r[@]}" "$out/system/Tink.aiff" synth 0.07 sine 2700 fade q 0.002 0.07 0.06 norm -6
sox -n "${r[@]}" "$out/system/Pop.aiff" synth 0.07 sine 320-140 fade q 0.003 0.07 0.05 norm -6
rm -f /tmp/talvenor-a.wav /tmp/talvenor-b.wav
