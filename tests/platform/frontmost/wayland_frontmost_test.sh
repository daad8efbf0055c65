#!/usr/bin/env bash
# The application in front and its selection on Wayland, where only the
# accessibility bus tells them: a headless Sway, a Qt text field on Wayland
# and the probe, all as an unprivileged user (Sway refuses to run as root),
# each in one private D-Bus session. Skips (77) without root or Sway.
set -u
probe=$1 field=$2
[ "$(id -u)" = 0 ] || { echo "needs root to create the test user"; exit 77; }
for tool in sway dbus-run-session su useradd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 77; }
done
user=talvenor-wl
id "$user" >/dev/null 2>&1 || useradd --system --create-home --shell /bin/bash "$user" || exit 77
run=$(mktemp -d /tmp/talvenor-wl.XXXXXX)
trap 'rm -rf "$run"' EXIT
chmod 755 "$run"
mkdir -m 700 "$run/xdg" && chown "$user" "$run/xdg"
echo 'output HEADLESS-1 resolution 1280x800' > "$run/sway.conf"
cat > "$run/inner.sh" <<'INNER'
set -u
run=$1 probe=$2 field=$3
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman XDG_SESSION_TYPE=wayland
export ASAN_OPTIONS=detect_leaks=0
sway -c "$run/sway.conf" >"$run/xdg/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/wayland-1" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/wayland-1" ] || { echo "sway did not start"; cat "$run/xdg/sway.log"; kill "$sway_pid"; exit 77; }
export WAYLAND_DISPLAY=wayland-1
unset DISPLAY
"$probe" 12 >"$run/xdg/probe.out" 2>"$run/xdg/probe.err" &
probe_pid=$!
sleep 1
QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$field" --title Befund \
  --text "Der Befund ist unauffällig." --select 4 6 >"$run/xdg/field.out" 2>&1 &
field_pid=$!
for _ in $(seq 100); do grep -q ready "$run/xdg/field.out" && break; sleep 0.1; done
grep -q ready "$run/xdg/field.out" || {
  echo "the field did not come up"; cat "$run/xdg/field.out"; kill "$probe_pid" "$field_pid" "$sway_pid"; exit 1; }
sleep 3
kill "$probe_pid" "$field_pid" 2>/dev/null
wait "$probe_pid" "$field_pid" 2>/dev/null
kill "$sway_pid" 2>/dev/null
wait "$sway_pid" 2>/dev/null
echo "field pid $field_pid"
cat "$run/xdg/probe.out"
grep -q "^session=wayland" "$run/xdg/probe.out" || { echo "the probe did not see a Wayland session"; exit 1; }
grep -q "^pid=$field_pid .* selection=Befund$" "$run/xdg/probe.out" || {
  echo "the field was not seen in front with its selection"; cat "$run/xdg/probe.err"; exit 1; }
echo "the field in front and its selection were read over the accessibility bus"
INNER
su "$user" -s /bin/bash -c "env -i HOME=/home/$user XDG_RUNTIME_DIR=$run/xdg PATH=/usr/bin:/bin LANG=C.UTF-8 \
  dbus-run-session -- bash $run/inner.sh $run $probe $field"
