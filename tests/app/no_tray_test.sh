#!/usr/bin/env bash
# Without a tray the window is the way in: on a display with no tray the
# main window opens at the start; with a tray it does not, and it opens when
# the tray goes away. Ctrl+, opens it from another window of the program.
# Skipped without a display or xdotool.
set -u
exe=$1
host=$2
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "no xdotool: skipped"; exit 77; }
root=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$root"' EXIT
export LANGUAGE=en LANG=en_US.UTF-8
unset QT_QPA_PLATFORM
fail() { echo "$1"; echo "--- log"; cat "$log" 2>/dev/null; echo "--- output"; cat "$root"/*.txt 2>/dev/null; exit 1; }
# A home of its own for each start: each is the one program of its settings.
use_home() {
  export HOME="$root/$1" XDG_STATE_HOME="$root/$1/state" XDG_CONFIG_HOME="$root/$1/config" XDG_DATA_HOME="$root/$1/data"
  mkdir -p "$XDG_CONFIG_HOME/Talvenor"
  # An earlier start of this same program: no welcome window.
  printf '{"modelServerURL": "http://127.0.0.1:9/", "lastDesignatedRequirement": "sha256:%s"}' \
    "$(sha256sum "$exe" | cut -d' ' -f1)" >"$XDG_CONFIG_HOME/Talvenor/settings.json"
  log="$XDG_STATE_HOME/Talvenor/talvenor.log"
}
wait_for() {
  for _ in $(seq 3000); do grep -q -- "$1" "$log" 2>/dev/null && return 0; sleep 0.1; done
  fail "no line \"$1\" in the log"
}
# The visible windows of process $1 whose title matches $2.
windows_of() {
  for w in $(xdotool search --onlyvisible --name "$2" 2>/dev/null); do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] && echo "$w"
  done
}
wait_for_window() {
  for _ in $(seq 3000); do
    w=$(windows_of "$1" "$2" | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# No tray: the window opens at the start.
use_home plain
"$exe" >"$root/plain.txt" 2>&1 &
app=$!
pids+=($app)
wait_for_window "$app" '^Overview( |$)' >/dev/null || fail "no main window at a start without a tray"
wait_for 'system tray available=false'
kill "$app"; wait "$app" 2>/dev/null

# A tray: no window at the start; the window opens when the tray goes away.
use_home tray
"$host" >"$root/host.txt" 2>&1 &
tray=$!
pids+=($tray)
for _ in $(seq 3000); do grep -q ready "$root/host.txt" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$root/host.txt" || fail "tray host did not start"
"$exe" >"$root/tray.txt" 2>&1 &
app=$!
pids+=($app)
wait_for 'system tray available=true'
for _ in $(seq 3000); do grep -q '^dock ' "$root/host.txt" && break; sleep 0.1; done
[ -z "$(windows_of "$app" '^Overview( |$)')" ] || fail "a main window opened although the desktop has a tray"

kill "$tray"; wait "$tray" 2>/dev/null
wait_for 'system tray available=false'
wait_for_window "$app" '^Overview( |$)' >/dev/null || fail "the main window did not open when the tray went away"

# Ctrl+, in the guide opens the main window at the overview.
"$exe" --show-settings audio >"$root/later.txt" 2>&1 || fail "the later start failed"
wait_for_window "$app" '^Audio$' >/dev/null || fail "--show-settings audio did not open the audio section"
"$exe" --show-help 02-dictation >"$root/later.txt" 2>&1 || fail "the later start failed"
guide=$(wait_for_window "$app" '^Guide( — Talvenor)?$') || fail "the guide did not open"
xdotool windowactivate --sync "$guide" 2>/dev/null || xdotool windowfocus --sync "$guide"
xdotool key --clearmodifiers ctrl+comma
wait_for_window "$app" '^Overview( |$)' >/dev/null || fail "Ctrl+, in the guide did not open the main window at the overview"
echo "no tray: the window opened at the start and when the tray went away; Ctrl+, opened it from the guide"
