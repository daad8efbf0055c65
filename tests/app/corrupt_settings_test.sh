#!/usr/bin/env bash
# Starts the talvenor executable with a settings file that is not JSON: the
# program must come up with the defaults, keep the file aside at once and say
# so at that start, naming the file it is kept as.
set -u
exe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
# The first start's welcome window and the alert stay off the shared display.
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_DATA_HOME/Talvenor" "$XDG_CONFIG_HOME/Talvenor"
settings="$XDG_CONFIG_HOME/Talvenor/settings.json"
printf '{"triggerKey": "rightOption", "playSounds": fal' >"$settings"
cp "$settings" "$home/original.json"
log="$XDG_STATE_HOME/Talvenor/talvenor.log"
"$exe" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 3000); do
  grep -q 'settings unreadable: kept as' "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
alive=0
kill -0 "$pid" 2>/dev/null && alive=1
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
fail() { echo "$1"; cat "$log" 2>/dev/null; cat "$home/out.txt"; exit 1; }
[ "$alive" = 1 ] || fail "talvenor did not stay up"
line=$(grep -E 'settings unreadable: kept as settings\.unreadable-[0-9TZ:-]+(-[0-9]+)?\.json, defaults used$' "$log") ||
  fail "the start did not say that the settings were kept aside"
[ "$(grep -c 'settings unreadable: kept as' "$log")" = 1 ] || fail "said more than once"
kept="$XDG_CONFIG_HOME/Talvenor/$(sed -E 's/.*kept as (settings\.unreadable-[^,]*), defaults used$/\1/' <<<"$line")"
cmp -s "$kept" "$home/original.json" || fail "the file kept aside is not the old settings file: $kept"
echo "started with unreadable settings, kept aside as $(basename "$kept")"
