#!/usr/bin/env bash
# The running program and the keyboard under the test session's X server:
# the trigger key held with xdotool (Right Ctrl, and a key the keymap calls
# XF86Fn) reaches the dictation core as a press and a release, a stored
# global shortcut runs its action, and a combination another client holds is
# reported. Skipped without an X server or xdotool.
set -u
exe=$1
helper=$2
[ -n "${DISPLAY:-}" ] || { echo "no X server"; exit 77; }
command -v xdotool >/dev/null || { echo "no xdotool"; exit 77; }
home=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
log="$XDG_STATE_HOME/Talvenor/talvenor.log"
fail() { echo "FAIL: $*"; cat "$log" 2>/dev/null; exit 1; }
wait_for() {  # pattern [count]
  for _ in $(seq 100); do
    n=$(grep -c -- "$1" "$log" 2>/dev/null)
    [ "${n:-0}" -ge "${2:-1}" ] && return 0
    sleep 0.1
  done
  return 1
}

# Ctrl+Alt+F toggles hands-free; Ctrl+Alt+J is taken by another program first.
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
# An earlier start of this same program: no welcome window holds the keys.
cat >"$XDG_CONFIG_HOME/Talvenor/settings.json" <<JSON
{"shortcuts": ["toggleHandsFree", {"keyCode": 3, "modifiers": 6144, "key": "F"},
               "quickAdd", {"keyCode": 38, "modifiers": 6144, "key": "J"}],
 "lastDesignatedRequirement": "sha256:$(sha256sum "$exe" | cut -d' ' -f1)"}
JSON
jcode=$(( 36 + 8 ))  # KEY_J
coproc GRAB { exec "$helper" grab "$jcode" $(( 4 | 8 )); }  # ControlMask | Mod1Mask
pids+=("$GRAB_PID")
read -r -t 5 ready <&"${GRAB[0]}" && [ "$ready" = grabbed ] || fail "the other client could not grab Ctrl+Alt+J"
fncode=$("$helper" bind XF86Fn) || fail "no free key code for XF86Fn"

"$exe" >"$home/out.txt" 2>&1 &
pids+=($!)
wait_for 'hotkey tap started=true' || fail "the tap did not start"
grep -q 'hotkey source x11' "$log" || fail "not the X11 source"
grep -q 'shortcut Ctrl+Alt+J for quickAdd not available (10)$' "$log" || fail "the taken combination was not reported"

# Right Ctrl by its key code: a keysym would make xdotool press Left Ctrl too.
xdotool keydown 105; sleep 0.4; xdotool keyup 105
wait_for 'hotkey event pressed(commandMode: false) in phase idle' || fail "Right Ctrl was not reported pressed"
wait_for 'hotkey event released in phase ' || fail "Right Ctrl was not reported released"

xdotool keydown "$fncode"; sleep 0.1; xdotool keyup "$fncode"
wait_for 'hotkey event pressed(commandMode: false) in phase ' 2 || fail "the XF86Fn key was not reported pressed"
wait_for 'hotkey event released in phase ' 2 || fail "the XF86Fn key was not reported released"

xdotool key ctrl+alt+f
wait_for 'hotkey event toggleHandsFree in phase ' || fail "the shortcut did not run its action"

echo "keys reached the program"
