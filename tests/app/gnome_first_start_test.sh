#!/usr/bin/env bash
# A new home in a headless GNOME session (mutter, Wayland, no X server):
# accessibility is found on the session bus's AT-SPI bus, so neither the
# first start nor the next asks "Switch on accessibility?". Run inside
# scripts/mutter-session.sh (the test's command does that); 77 without mutter.
set -u
exe=$1
if [ -z "${TALVENOR_MUTTER_STATUS:-}" ]; then
  exec bash "$(dirname "$0")/../../scripts/mutter-session.sh" -- bash "$0" "$@"
fi
export LANGUAGE=en LANG=en_US.UTF-8 QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
printf '{"modelServerURL": "http://127.0.0.1:9/", "packServiceURL": "http://127.0.0.1:9/v1/", "updateServiceURL": "http://127.0.0.1:9/"}' \
  >"$XDG_CONFIG_HOME/Talvenor/settings.json"
log="$XDG_STATE_HOME/Talvenor/talvenor.log"
fail() { echo "$1"; echo "--- log"; cat "$log" 2>/dev/null; exit 1; }
wait_for() {
  for _ in $(seq 3000); do
    n=$(grep -c -- "$1" "$log" 2>/dev/null)
    [ "${n:-0}" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "no line \"$1\" (number $2) in the log"
}
for start in 1 2; do
  "$exe" >/dev/null 2>&1 &
  app=$!
  # The start is done once the tray's availability is logged.
  wait_for "permissions \[launch\]" "$start"
  wait_for "system tray available" "$start"
  kill -TERM "$app"
  wait "$app"
  line=$(grep "permissions \[launch\]" "$log" | tail -1)
  [[ "$line" == *"accessibility=true"* ]] || fail "start $start: accessibility not found: $line"
done
grep -q "accessibility request" "$log" && fail "the accessibility question was asked"
# What the starts found, for the test's output.
grep -E "permissions \[launch\]|welcome window" "$log"
echo "two starts on GNOME Wayland, accessibility found, no question"
