#!/usr/bin/env bash
# The welcome window on the test session's X display: it opens at the first
# start of a fresh home, leaves presses of the dictation key to the dictation
# while it is shown, passes its key test on a real key press, and stays
# closed at the second start (the session grants every right).
# Skipped without a display or xdotool.
set -u
exe=$1
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "no xdotool: skipped"; exit 77; }
home=$(mktemp -d)
app=
trap '[ -n "$app" ] && { kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; }; rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
printf '{"modelServerURL": "http://127.0.0.1:9/"}' >"$XDG_CONFIG_HOME/Talvenor/settings.json"
unset QT_QPA_PLATFORM TALVENOR_REDUCE_MOTION
log="$XDG_STATE_HOME/Talvenor/talvenor.log"

# Waits up to 30 s for a line in the log.
wait_for() {
  for _ in $(seq 3000); do
    grep -q -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no line \"$1\" in the log"; cat "$log"; cat "$home/out.txt"; exit 1
}
stop() {
  kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; app=
}

"$exe" >"$home/out.txt" 2>&1 &
app=$!
wait_for 'hotkey tap started=true'
wait_for 'welcome window shown at the first start'
window=
for _ in $(seq 3000); do
  window=$(xdotool search --onlyvisible --name 'Welcome to Talvenor' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the welcome window is not on the display"; exit 1; }

# The dictation key (Fn / Right Ctrl) while the window is shown reaches the
# dictation, which answers that it has no speech model (the model host is a
# closed port).
xdotool key Control_R
wait_for 'hotkey event released in phase message(.*peech model'

# To the key page (Return twice), start the test (Space), press the key.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" Return
sleep 0.5
xdotool key --window "$window" Return
sleep 0.5
xdotool key --window "$window" space
# The key reaches the program by another road than the window's keys: it is
# pressed only once the test has started.
wait_for 'key check started'
xdotool key Control_R
wait_for 'key check passed'
stop

# The second start: no mark of a first start, and every right granted here.
"$exe" >"$home/out2.txt" 2>&1 &
app=$!
for _ in $(seq 3000); do [ "$(grep -c 'launch Talvenor' "$log")" -ge 2 ] && break; sleep 0.1; done
wait_for 'hotkey tap started=true'
sleep 2
second=$(awk '/launch Talvenor/{n++} n==2' "$log")
if grep -q 'welcome window shown' <<<"$second"; then
  echo "the welcome window opened again at the second start:"; grep permissions <<<"$second"; exit 1
fi
echo "welcome window at the first start only; the key reached the dictation and passed the key test"
