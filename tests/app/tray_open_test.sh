#!/usr/bin/env bash
# The running program's tray menu: a right click on the docked icon, then
# "Open Talvenor …" by keyboard, opens the main window at the overview.
# Skipped without a display.
set -u
exe=$1
host=$2
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "no xdotool: skipped"; exit 77; }
home=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
# An earlier start of this same program: no welcome window in front.
printf '{"modelServerURL": "http://127.0.0.1:9/", "lastDesignatedRequirement": "sha256:%s"}' \
  "$(sha256sum "$exe" | cut -d' ' -f1)" >"$XDG_CONFIG_HOME/Talvenor/settings.json"
unset QT_QPA_PLATFORM
fail() { echo "$1"; echo "--- host"; cat "$home/host.txt"; echo "--- output"; cat "$home/out.txt"; exit 1; }

"$host" --embed >"$home/host.txt" 2>&1 &
pids+=($!)
for _ in $(seq 3000); do grep -q ready "$home/host.txt" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$home/host.txt" || fail "tray host did not start"

"$exe" >"$home/out.txt" 2>&1 &
app=$!
pids+=($app)
# Other tests' programs may dock into this host too: take the icon of our own process.
icon=
for _ in $(seq 3000); do
  for w in $(sed -n 's/^dock \(0x[0-9a-f]*\) .*/\1/p' "$home/host.txt"); do
    [ "$(xdotool getwindowpid "$((w))" 2>/dev/null)" = "$app" ] && { icon=$w; break; }
  done
  [ -n "$icon" ] && break
  sleep 0.1
done
[ -n "$icon" ] || fail "the tray icon did not dock"
kill -0 "$app" 2>/dev/null || fail "talvenor exited early"
# Only this program's windows count: other tests' programs share the display
# and may show their own main window meanwhile.
our_overview() {
  for w in $(xdotool search --onlyvisible --name '^Overview( |$)' 2>/dev/null); do
    [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$app" ] && echo "$w"
  done
}
[ -z "$(our_overview)" ] || fail "a main window was open before the menu was used"

# The menu opens on a right click; "Open Talvenor …" is chosen by its first
# letter once the menu is on screen. Each step waits for what it needs to
# see (a loaded machine may take long), not for a fixed time.
overview_shown() { [ -n "$(our_overview)" ]; }
menu_shown() {  # a window of our process besides its icon and the main window is mapped
  local main
  main=$(our_overview)
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    [ "$w" != "$((icon))" ] && ! grep -qx "$w" <<<"$main" && return 0
  done
  return 1
}
chosen() { overview_shown || ! menu_shown; }
wait_for() {  # a condition, polled until it holds or the test's own time-out ends the run
  for _ in $(seq 3000); do "$@" && return 0; sleep 0.1; done
  return 1
}
opened=
for _ in $(seq 5); do
  xdotool mousemove --window "$((icon))" 8 8 click 3
  wait_for menu_shown || continue
  xdotool key o
  # The menu closes when the key chose the entry; the window follows.
  wait_for chosen && wait_for overview_shown && { opened=1; break; }
  xdotool key Escape
done
[ -n "$opened" ] || fail "Open Talvenor … did not open the main window"
echo "the tray menu's Open Talvenor … opened the main window at the overview"
