#!/usr/bin/env bash
# "talvenor --preview keyboard" with TALVENOR_SNAPSHOT writes a PNG of the
# main window and starts nothing else: no log line, no model folder, no
# download; a snapshot that cannot be written is reported and fails; the
# sync demonstration prints its line.
set -u
exe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export QT_QPA_PLATFORM=offscreen TALVENOR_SNAPSHOT_DELAY=0.2
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
printf '{"modelServerURL": "http://127.0.0.1:9/"}' >"$XDG_CONFIG_HOME/Talvenor/settings.json"
fail() { echo "$1"; echo "--- output"; cat "$home/out.txt" "$home/err.txt"; ls -R "$home" | head -50; exit 1; }

TALVENOR_SNAPSHOT="$home/keyboard.png" TALVENOR_WINDOW_SIZE=900x600 timeout 600 "$exe" --preview keyboard >"$home/out.txt" 2>"$home/err.txt"
status=$?
[ "$status" = 0 ] || fail "preview ended with status $status"
[ -s "$home/keyboard.png" ] || fail "no snapshot written"
[ "$(head -c 8 "$home/keyboard.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the snapshot is no PNG"
# 900 by 600 as asked (the offscreen screen has a pixel ratio of 1).
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$home/keyboard.png")
[ "$size" = "900 600" ] || fail "snapshot size $size, not 900 600"
[ ! -s "$XDG_STATE_HOME/Talvenor/talvenor.log" ] || { cat "$XDG_STATE_HOME/Talvenor/talvenor.log"; fail "the preview wrote log lines"; }
[ ! -e "$XDG_DATA_HOME/Talvenor/Models" ] && [ ! -e "$XDG_DATA_HOME/Talvenor/models" ] || fail "the preview touched the models"
grep -q . "$home/out.txt" && fail "the preview printed something on standard output"

# A folder that does not exist: the reason on standard error, a failing status.
TALVENOR_SNAPSHOT="$home/missing/keyboard.png" timeout 600 "$exe" --preview keyboard >"$home/out.txt" 2>"$home/err.txt"
status=$?
[ "$status" != 0 ] || fail "an unwritable snapshot ended with status 0"
grep -q "missing/keyboard.png" "$home/err.txt" || { cat "$home/err.txt"; fail "no message on standard error"; }
# The sync demonstration prints its one line (no sync folder: unavailable).
# Without a snapshot the preview keeps running: wait for the line, then end it.
TALVENOR_SYNC=1 "$exe" --preview data >"$home/out.txt" 2>"$home/err.txt" &
app=$!
for _ in $(seq 3000); do grep -q '^SYNC ' "$home/out.txt" && break; sleep 0.1; done
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
[ "$(cat "$home/out.txt")" = "SYNC secrecy=false status=unavailable devices=0 dictionary=[] snippets=0 notes=[]" ] \
  || fail "unexpected sync demonstration line"

# A user with sync on: the preview's copy of the folders (large files left
# out) never meets the user's sync folder or key, with the demonstration or
# without it; the demonstration syncs a scratch copy of the folder.
shared="$home/shared"
mkdir -p "$shared/Talvenor"
echo "the user's own" >"$shared/Talvenor/marker"
printf '{"modelServerURL": "http://127.0.0.1:9/", "syncEnabled": true, "syncFolder": "%s"}' "$shared" \
  >"$XDG_CONFIG_HOME/Talvenor/settings.json"
cp "$XDG_CONFIG_HOME/Talvenor/settings.json" "$home/settings.before"
export TALVENOR_SYNC_KEYFILE="$home/sync.key"
unchanged() {
  [ "$(cd "$shared" && find . | sort | tr '\n' ' ')" = ". ./Talvenor ./Talvenor/marker " ] \
    || fail "the preview wrote into the user's sync folder ($1): $(cd "$shared" && find . | sort | tr '\n' ' ')"
  [ ! -e "$home/sync.key" ] || fail "the preview stored a sync key for the user ($1)"
  cmp -s "$home/settings.before" "$XDG_CONFIG_HOME/Talvenor/settings.json" || fail "the preview changed the settings ($1)"
}
TALVENOR_SNAPSHOT="$home/data.png" TALVENOR_SNAPSHOT_DELAY=2 timeout 600 "$exe" --preview data >"$home/out.txt" 2>"$home/err.txt"
status=$?
[ "$status" = 0 ] || fail "preview with sync on ended with status $status"
unchanged "preview"
TALVENOR_SYNC=1 "$exe" --preview data >"$home/out.txt" 2>"$home/err.txt" &
app=$!
for _ in $(seq 3000); do grep -q '^SYNC ' "$home/out.txt" && break; sleep 0.1; done
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
grep -q '^SYNC secrecy=false status=synced(' "$home/out.txt" || fail "the demonstration did not sync its scratch copy"
unchanged "demonstration"
echo "preview snapshot written, nothing else started; unwritable snapshot reported; sync line printed; the user's sync folder untouched"
