#!/usr/bin/env bash
# Runs a command inside a headless KWin (KDE Plasma's compositor) with
# Xwayland, on a session bus of its own, for the KDE insertion tests. KWin
# writes its configuration and caches, so the session gets private XDG
# folders; the keyboard layouts come from $XDG_CONFIG_HOME/kxkbrc, which
# the command may rewrite. DISPLAY names KWin's Xwayland. Exits 77 (the tests' "skipped") when KWin is not
# installed or cannot be started, saying why; else with the command's status.
set -uo pipefail

skip() { echo "kwin-session: $*; the KDE tests are skipped" >&2; exit 77; }

if [ -z "${TALVENOR_KWIN_BUS:-}" ]; then
  kwin=$(command -v kwin_wayland) || skip "kwin_wayland is not installed"
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
  session=$(mktemp -d /tmp/talvenor-kwin.XXXXXX)
  trap 'rm -rf "$session"' EXIT
  # The installed binary carries a file capability (cap_sys_resource) that
  # a sandbox may refuse to grant ("Operation not permitted"): a plain copy
  # has none.
  mkdir -p "$session/bin"
  cp "$kwin" "$session/bin/kwin_wayland" || skip "cannot copy $kwin"
  TALVENOR_KWIN_BUS=1 TALVENOR_KWIN_SESSION="$session" dbus-run-session -- bash "$0" "$@"
  exit $?
fi

session=$TALVENOR_KWIN_SESSION
mkdir -p "$session/run" "$session/home" "$session/config" "$session/cache" "$session/data"
chmod 700 "$session/run"
export HOME="$session/home" XDG_RUNTIME_DIR="$session/run"
export XDG_CONFIG_HOME="$session/config" XDG_CACHE_HOME="$session/cache" XDG_DATA_HOME="$session/data"
export XDG_STATE_HOME="$session/home/.local/state"
export NO_AT_BRIDGE=1 XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true
unset DISPLAY WAYLAND_DISPLAY
# Xwayland puts its socket here; KWin gives up when the folder is missing.
[ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
# Key repeat off (see mutter-session.sh): a late release must not repeat.
[ -f "$XDG_CONFIG_HOME/kcminputrc" ] || printf '[Keyboard]\nKeyRepeat=nothing\n' >"$XDG_CONFIG_HOME/kcminputrc"
[ -f "$XDG_CONFIG_HOME/kxkbrc" ] || printf '[Layout]\nUse=true\nLayoutList=us\nVariantList=\n' >"$XDG_CONFIG_HOME/kxkbrc"

socket="talvenor-kwin-$$"
"$session/bin/kwin_wayland" --virtual --width 1280 --height 800 --xwayland --no-lockscreen \
  --socket "$socket" >"$session/kwin.log" 2>&1 &
kwin_pid=$!

stop() {
  # Its children (Xwayland and what Xwayland starts) leave its process
  # group: noted first, ended by pid after KWin, which removes the X lock
  # only when stopped alone.
  local children
  children=$(ps -o pid= --ppid "$kwin_pid" 2>/dev/null)
  kill -TERM "$kwin_pid" 2>/dev/null
  wait "$kwin_pid" 2>/dev/null
  for pid in $children; do kill -TERM "$pid" 2>/dev/null; done
}
trap stop EXIT

for _ in $(seq 200); do
  [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
  kill -0 "$kwin_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; then
  tail -n 20 "$session/kwin.log" >&2
  skip "kwin_wayland did not start"
fi
export WAYLAND_DISPLAY="$socket"
# As in a Plasma session, X11 programs reach KWin's Xwayland through
# DISPLAY: its display number is on its command line.
for _ in $(seq 200); do
  xwayland=$(ps -o pid=,comm= --ppid "$kwin_pid" 2>/dev/null | awk '$2 == "Xwayland" {print $1}')
  [ -n "$xwayland" ] && break
  sleep 0.05
done
if [ -n "$xwayland" ]; then
  display=$(tr '\0' '\n' <"/proc/$xwayland/cmdline" | grep -m1 '^:[0-9]*$')
  [ -n "$display" ] && export DISPLAY="$display"
fi
"$@"
status=$?
[ $status -ne 0 ] && tail -n 30 "$session/kwin.log" >&2
exit $status
