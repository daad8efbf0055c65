#!/usr/bin/env bash
# One program per session on the test session's X display and bus: later
# starts hand their options to the running program and end with status 0;
# the running program opens the window at the section or the guide. "--help"
# prints the options and hands nothing over. A start without a session bus
# runs on its own. Skipped without a display or xdotool.
set -u
exe=$1
host=$2
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "no xdotool: skipped"; exit 77; }
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "no session bus: skipped"; exit 77; }
home=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export LANGUAGE=en LANG=en_US.UTF-8
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
# An earlier start of this same program: no welcome window.
printf '{"modelServerURL": "http://127.0.0.1:9/", "lastDesignatedRequirement": "sha256:%s"}' \
  "$(sha256sum "$exe" | cut -d' ' -f1)" >"$XDG_CONFIG_HOME/Talvenor/settings.json"
unset QT_QPA_PLATFORM
log="$XDG_STATE_HOME/Talvenor/talvenor.log"
fail() { echo "$1"; echo "--- log"; cat "$log" 2>/dev/null; echo "--- output"; cat "$home"/*.txt 2>/dev/null; exit 1; }
count() { grep -c -- "$1" "$log" 2>/dev/null; }
# Waits (up to 5 minutes, for a loaded machine) until the log holds a line `$2` times.
wait_for() {
  for _ in $(seq 3000); do [ "$(count "$1")" -ge "${2:-1}" ] && return 0; sleep 0.1; done
  fail "no line \"$1\" (${2:-1} times) in the log"
}
# The visible window of process $1 whose title matches $2, waited for.
window_of() {
  for _ in $(seq 3000); do
    for w in $(xdotool search --onlyvisible --name "$2" 2>/dev/null); do
      [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
# Runs a later start; it must end by itself with status 0.
later_start() {
  timeout 300 "$exe" "$@" >"$home/later.txt" 2>&1
  status=$?
  [ "$status" = 0 ] || fail "the later start $* ended with status $status"
}

# A tray on the display: the program starts without a window.
"$host" >"$home/host.txt" 2>&1 &
pids+=($!)
for _ in $(seq 3000); do grep -q ready "$home/host.txt" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$home/host.txt" || fail "tray host did not start"

"$exe" >"$home/out.txt" 2>&1 &
app=$!
pids+=($app)
wait_for 'system tray available=true'

later_start
wait_for 'a later start handed over' 1
window_of "$app" '^Overview( |$)' >/dev/null || fail "a plain later start did not show the main window"

later_start --show-settings hotkey
wait_for 'a later start handed over' 2
window_of "$app" '^Keyboard$' >/dev/null || fail "--show-settings hotkey did not open the keyboard section"

later_start --show-help 02-dictation
wait_for 'a later start handed over' 3
window_of "$app" '^Guide( — Talvenor)?$' >/dev/null || fail "--show-help did not open the guide"

# "--help" hands nothing over: it prints the options and ends.
timeout 60 "$exe" --help >"$home/help.txt" 2>&1
status=$?
[ "$status" = 0 ] || fail "--help ended with status $status"
for option in --show-settings --show-help --preview --eval --eval-summary --help keyboard; do
  grep -q -- "$option" "$home/help.txt" || fail "--help does not name $option"
done

kill -0 "$app" 2>/dev/null || fail "the running program ended"
[ "$(count 'launch Talvenor')" = 1 ] || fail "more than one program started"
[ "$(count 'hotkey tap started=')" = 1 ] || fail "more than one key watcher started"
[ "$(count 'a later start handed over')" = 3 ] || fail "--help was handed over"

# Without a session bus there is nobody to ask: the program starts on its own.
other=$(mktemp -d)
HOME="$other" XDG_STATE_HOME="$other/state" XDG_CONFIG_HOME="$other/config" XDG_DATA_HOME="$other/data" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$other/no-bus" "$exe" >"$home/alone.txt" 2>&1 &
alone=$!
pids+=($alone)
for _ in $(seq 3000); do grep -q 'hotkey tap started=' "$other/state/Talvenor/talvenor.log" 2>/dev/null && break; sleep 0.1; done
grep -q 'no session bus, started without looking for a running Talvenor' "$other/state/Talvenor/talvenor.log" 2>/dev/null \
  || { cat "$other/state/Talvenor/talvenor.log" 2>/dev/null; rm -rf "$other"; fail "a start without a session bus did not start on its own"; }
kill "$alone"; wait "$alone" 2>/dev/null
rm -rf "$other"
echo "later starts handed over to the one program; --help printed the options; no bus: started alone"
