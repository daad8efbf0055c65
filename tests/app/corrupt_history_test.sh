#!/usr/bin/env bash
# Starts the talvenor executable with a history file that is not JSON: the
# program must come up, say that the history could not be read, and leave
# the file as it was (it is kept aside before the first change replaces it).
set -u
exe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_DATA_HOME/Talvenor" "$XDG_CONFIG_HOME/Talvenor"
# An earlier start of this same program: no welcome window on a shared display.
printf '{"modelServerURL": "http://127.0.0.1:9/", "lastDesignatedRequirement": "sha256:%s"}' \
  "$(sha256sum "$exe" | cut -d' ' -f1)" >"$XDG_CONFIG_HOME/Talvenor/settings.json"
history="$XDG_DATA_HOME/Talvenor/history.json"
printf '[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","finalText":"Befund Mü' > "$history"
cp "$history" "$home/original.json"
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
fail() { echo "$1"; cat "$log" 2>/dev/null; cat "$home/out.txt"; exit 1; }
[ "$alive" = 1 ] || fail "talvenor did not stay up"
grep -q 'launch Talvenor' "$log" || fail "no launch line"
grep -E -q 'E  talvenor\[[0-9]+:[0-9]+\] \[com\.talvenor\.app:app\] history could not be read: not valid JSON at byte [0-9]+$' "$log" ||
  fail "no error line for the history"
grep -q 'Befund' "$log" && fail "the log quotes the history"
cmp -s "$history" "$home/original.json" || fail "the unreadable history was changed at start"
echo "started with an unreadable history"
