#!/usr/bin/env bash
# Runs a command inside a headless GNOME compositor (mutter), for the GNOME
# insertion tests:
#   mutter-session.sh [--locale1 PROGRAM LAYOUT VARIANT OPTIONS] -- COMMAND...
# ("-" for an empty variant or options)
# The session has a private 0700 XDG_RUNTIME_DIR, its own session bus, a
# virtual monitor (without one no client gets focus) and XWayland on demand.
# With --locale1, PROGRAM stands in for systemd-localed on a private system
# bus and gives mutter its keyboard layout. Exits with the command's status;
# 77 (the tests' "skipped") when mutter is not installed.
set -uo pipefail

skip() { echo "mutter-session: $*; the GNOME tests are skipped" >&2; exit 77; }
command -v mutter >/dev/null || skip "mutter is not installed"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"

locale1=()
if [ "${1:-}" = "--locale1" ]; then
  locale1=("$2" "$3" "${4#-}" "${5#-}")
  shift 5
fi
[ "${1:-}" = "--" ] && shift
[ "$#" -gt 0 ] || { echo "usage: mutter-session.sh [--locale1 PROGRAM LAYOUT VARIANT OPTIONS] -- COMMAND..." >&2; exit 2; }

session=$(mktemp -d /tmp/talvenor-mutter.XXXXXX)
system_bus_pid=""
locale1_pid=""
cleanup() {
  [ -n "$locale1_pid" ] && kill "$locale1_pid" 2>/dev/null && wait "$locale1_pid" 2>/dev/null
  [ -n "$system_bus_pid" ] && kill "$system_bus_pid" 2>/dev/null
  rm -rf "$session"
}
trap cleanup EXIT
mkdir -p "$session/home" "$session/run"
chmod 700 "$session/run"
export HOME="$session/home" XDG_RUNTIME_DIR="$session/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
# GTK applications join the accessibility bus, as in a GNOME session: the
# session bus starts it (at-spi-bus-launcher) when it is first asked.
export GSETTINGS_BACKEND=keyfile
unset NO_AT_BRIDGE
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# Key repeat off: a Wayland client repeats a key itself while it sees it
# down, and on a loaded machine a test key's release can come late.
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
printf '[org/gnome/desktop/peripherals/keyboard]\nrepeat=false\n' >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"

if [ "${#locale1[@]}" -gt 0 ]; then
  # A bus of our own in place of the system bus: mutter asks it for the layout.
  address_file="$session/system-bus-address"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$session/system_bus" \
    --print-address=3 3>"$address_file" >/dev/null 2>&1 &
  system_bus_pid=$!
  for _ in $(seq 200); do [ -s "$address_file" ] && break; sleep 0.05; done
  [ -s "$address_file" ] || { echo "mutter-session: the private system bus did not start" >&2; exit 1; }
  export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$address_file")
  mkfifo "$session/locale1-ready"
  "${locale1[0]}" "${locale1[1]}" "${locale1[2]}" "${locale1[3]}" >"$session/locale1-ready" &
  locale1_pid=$!
  read -r -t 20 answer <"$session/locale1-ready"
  [ "${answer:-}" = "ready" ] || { echo "mutter-session: the locale1 stand-in did not start" >&2; exit 1; }
fi

# mutter runs the command and ends with it; its status goes through a file.
status_file="$session/status"
inner="$session/inner.sh"
# The command runs in a process group of its own: should mutter end first
# (XWayland died), what is left of it is ended below, rather than holding
# the test runner's output open until its time limit.
cat >"$inner" <<'INNER'
setsid "$@" 2>"$TALVENOR_MUTTER_STATUS.err" &
command_pid=$!
echo "$command_pid" >"$TALVENOR_MUTTER_STATUS.pid"
wait "$command_pid"
status=$?
# What it left running (the text fields of a test program that crashed)
# ends with it.
kill -TERM -- "-$command_pid" 2>/dev/null
echo "$status" >"$TALVENOR_MUTTER_STATUS"
INNER
export TALVENOR_MUTTER_STATUS="$status_file" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
display_name="talvenor-mutter-$$"
dbus-run-session -- mutter --headless --wayland --virtual-monitor 1280x800 --wayland-display "$display_name" \
  -- bash "$inner" "$@" 2>"$session/mutter.log"
mutter_status=$?
command_pid=$(cat "$status_file.pid" 2>/dev/null)
if [ -n "$command_pid" ] && kill -0 "$command_pid" 2>/dev/null; then
  echo "mutter-session: mutter ended before the command; the command is ended" >&2
  kill -TERM -- "-$command_pid" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$command_pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL -- "-$command_pid" 2>/dev/null
fi
cat "$status_file.err" >&2 2>/dev/null
if [ ! -s "$status_file" ]; then
  tail -n 30 "$session/mutter.log" >&2
  echo "mutter-session: the command did not run to its end (mutter exited with $mutter_status)" >&2
  exit 1
fi
status=$(cat "$status_file")
if [ "$status" != 0 ] && [ "$status" != 77 ]; then
  # What mutter and XWayland (whose output goes to mutter's) said, for the failure.
  echo "mutter-session: the command exited with $status, mutter with $mutter_status; mutter's log ends:" >&2
  tail -n 60 "$session/mutter.log" >&2
fi
exit "$status"
