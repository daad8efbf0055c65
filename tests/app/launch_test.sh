#!/usr/bin/env bash
# Starts the talvenor executable in a temporary home, lets it run briefly and
# checks that it logged its launch line and stays up as a tray program.
set -u
exe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
# No model download from the public host: the model server is a closed local port.
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
# An earlier start of this same program: no welcome window on a shared display.
printf '{"modelServerURL": "http://127.0.0.1:9/", "lastDesignatedRequirement": "sha256:%s"}' \
  "$(sha256sum "$exe" | cut -d' ' -f1)" >"$XDG_CONFIG_HOME/Talvenor/settings.json"
# Saves a kill cut short: their temporary files go at the start, nothing else does.
mkdir -p "$XDG_DATA_HOME/Talvenor"
printf 'note text deleted later' >"$XDG_DATA_HOME/Talvenor/.notes.json.tmp-Ab12Cd"
printf '{}' >"$XDG_CONFIG_HOME/Talvenor/.settings.json.tmp-x9Y8z7"
printf 'mine' >"$XDG_DATA_HOME/Talvenor/.notes.json.tmp-keep"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
"$exe" >"$home/out.txt" 2>&1 &
pid=$!
log="$XDG_STATE_HOME/Talvenor/talvenor.log"
for _ in $(seq 3000); do
  grep -q 'launch Talvenor' "$log" 2>/dev/null && break
  sleep 0.1
done
alive=0
kill -0 "$pid" 2>/dev/null && alive=1
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
if ! grep -E -q 'Df talvenor\[[0-9]+:[0-9]+\] \[com\.talvenor\.app:app\] launch Talvenor [0-9]+\.[0-9]+\.[0-9]+ \([0-9]+\)$' "$log" 2>/dev/null; then
  echo "no launch line in $log"; cat "$log" 2>/dev/null; cat "$home/out.txt"; exit 1
fi
[ "$alive" = 1 ] || { echo "talvenor exited early"; cat "$home/out.txt"; exit 1; }
for stale in "$XDG_DATA_HOME/Talvenor/.notes.json.tmp-Ab12Cd" "$XDG_CONFIG_HOME/Talvenor/.settings.json.tmp-x9Y8z7"; do
  [ ! -e "$stale" ] || { echo "stale temporary file left: $stale"; exit 1; }
done
[ -e "$XDG_DATA_HOME/Talvenor/.notes.json.tmp-keep" ] || { echo "a file not of the writer's pattern was removed"; exit 1; }
grep -q 'removed 2 temporary files of unfinished saves' "$log" || { echo "no line about the removed files"; exit 1; }
echo "launch line logged"
