#!/usr/bin/env bash
# The program on a full home (a 4 MB tmpfs): the history change made at the
# start (an old dictation past its retention) cannot be written; the user is
# told which store and why, the program keeps the change and writes it once
# there is space again. Skips (77) where no tmpfs can be mounted.
set -u
exe=$1
home=$(mktemp -d)
disk="$home/disk"
mkdir -p "$disk"
if ! mount -t tmpfs -o size=4m tmpfs "$disk" 2>/dev/null; then
  rm -rf "$home"
  echo "no tmpfs can be mounted here"
  exit 77
fi
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  umount -l "$disk"
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$disk" XDG_CONFIG_HOME="$disk/config" XDG_DATA_HOME="$disk/data"
# The log stays off the full disk, so that it can tell what happened.
export XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_DATA_HOME/Talvenor" "$XDG_CONFIG_HOME/Talvenor"
printf '{"modelServerURL": "http://127.0.0.1:9/", "packServiceURL": "http://127.0.0.1:9/v1/", "updateServiceURL": "http://127.0.0.1:9/", "lastDesignatedRequirement": "sha256:%s"}' \
  "$(sha256sum "$exe" | cut -d' ' -f1)" >"$XDG_CONFIG_HOME/Talvenor/settings.json"
now=$(( $(date +%s) - 978307200 ))
item() { # id, date, text
  printf '{"id":"%s","date":%s,"rawText":"%s","finalText":"%s","appName":"Mail","audioSeconds":2,"transcribeMs":100,"cleanupMs":0}' "$1" "$2" "$3" "$3"
}
history="$XDG_DATA_HOME/Talvenor/history.json"
printf '[%s,%s]' "$(item 6F9619FF-8B86-4011-B42D-00C04FC964FF "$now" "Befund unauffällig")" \
  "$(item 0F8FAD5B-D9CB-469F-A165-70867728950E 1000 "Uralt")" >"$history"
# Every free byte taken.
dd if=/dev/zero of="$disk/filler" bs=4096 2>/dev/null
dd if=/dev/zero of="$disk/filler-bytes" bs=1 2>/dev/null

log="$XDG_STATE_HOME/Talvenor/talvenor.log"
fail() { echo "$1"; cat "$log" 2>/dev/null | tail -40; exit 1; }
"$exe" >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 3000); do
  grep -q 'history could not be saved' "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'history could not be saved: .*No space left on device' "$log" || fail "no line for the failed history save"
# The notice follows the failed write on the main thread.
for _ in $(seq 600); do
  grep -q 'the user is told: history not saved' "$log" && break
  sleep 0.1
done
grep -q 'the user is told: history not saved' "$log" || fail "the user was not told that the history is not saved"
grep -q 'Uralt' "$history" || fail "the history file changed on a full disk"

# Space comes back: the program writes the history by itself.
rm -f "$disk/filler" "$disk/filler-bytes"
for _ in $(seq 1200); do
  grep -q 'Uralt' "$history" || break
  sleep 0.1
done
grep -q 'Uralt' "$history" && fail "the history was not written once there was space again"
grep -q 'Befund unauffällig' "$history" || fail "the history lost its dictation"
for _ in $(seq 600); do
  grep -q 'the user is told: history saved, notes saved, settings saved' "$log" && break
  sleep 0.1
done
grep -q 'the user is told: history saved, notes saved, settings saved' "$log" || fail "the notice did not go"
kill -0 "$pid" 2>/dev/null || fail "talvenor did not stay up"
echo "a full home: the history kept, named as not saved, and written once there was space"
