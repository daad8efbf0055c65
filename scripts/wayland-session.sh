#!/usr/bin/env bash
# Runs a command inside a headless Sway session, for the Wayland tests.
# Sway refuses to run as root, so as root the session belongs to an
# unprivileged user made for it ("talvenor-wayland"), with its own home and
# XDG_RUNTIME_DIR; the command runs as that user too. Exits 77 (the tests'
# "skipped") when Sway cannot be started, saying why.
set -uo pipefail

skip() { echo "wayland-session: $*; the Wayland tests are skipped" >&2; exit 77; }
command -v sway >/dev/null || skip "sway is not installed"

user_name=talvenor-wayland
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id "$user_name" >/dev/null 2>&1; then
    # Another test run may make it at the same moment.
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user_name" 2>/dev/null ||
      id "$user_name" >/dev/null 2>&1 || skip "cannot create the user $user_name"
  fi
  uid=$(id -u "$user_name")
  gid=$(id -g "$user_name")
  as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
else
  uid=$(id -u)
  gid=$(id -g)
fi

session=$(mktemp -d /tmp/talvenor-wayland.XXXXXX)
sway_pid=""
cleanup() {
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  rm -rf "$session"
}
trap cleanup EXIT
chmod 755 "$session"
mkdir -p "$session/home" "$session/run"
chown -R "$uid:$gid" "$session/home" "$session/run"
chmod 700 "$session/run"

cat >"$session/config" <<'CONFIG'
output HEADLESS-1 resolution 1280x720
default_border none
focus_on_window_activation focus
CONFIG
chmod 644 "$session/config"

export HOME="$session/home" XDG_RUNTIME_DIR="$session/run" USER="$user_name"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
unset DISPLAY WAYLAND_DISPLAY
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_user[@]}" sway -c "$session/config" >"$session/sway.log" 2>&1 &
sway_pid=$!

socket=""
for _ in $(seq 100); do
  for s in "$XDG_RUNTIME_DIR"/wayland-*; do
    case "$s" in *.lock) ;; *) [ -S "$s" ] && socket=$(basename "$s") ;; esac
  done
  [ -n "$socket" ] && break
  kill -0 "$sway_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$socket" ]; then
  tail -n 20 "$session/sway.log" >&2
  skip "sway did not start"
fi
export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
"${as_user[@]}" "$@"
