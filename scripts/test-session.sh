#!/usr/bin/env bash
# Runs a command inside a private test session: a temporary home, Xvfb on a
# free display, a D-Bus session bus with the AT-SPI bus, and a PulseAudio
# server with the null sink "talvenor_test". Everything is stopped after.
set -uo pipefail
session=$(mktemp -d /tmp/talvenor-session.XXXXXX)
pids=()
cleanup() {
  [ -n "${PULSE_SERVER_STARTED:-}" ] && pulseaudio --kill >/dev/null 2>&1
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  rm -rf "$session"
}
trap cleanup EXIT

export HOME="$session/home" XDG_RUNTIME_DIR="$session/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

display=""
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
if command -v Xvfb >/dev/null && [ -n "$display" ]; then
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi
if command -v dbus-launch >/dev/null; then
  eval "$(dbus-launch --sh-syntax)"
fi
if command -v pulseaudio >/dev/null; then
  pulseaudio -D -n --exit-idle-time=-1 --disallow-exit=1 \
    --load="module-null-sink sink_name=talvenor_test" --load=module-native-protocol-unix \
    >/dev/null 2>&1 && PULSE_SERVER_STARTED=1
  # The null sink renders in blocks of up to two seconds until a stream on it
  # asks for less, and a recording from its monitor then waits that long for
  # its first audio (the program restarts the microphone after 1.5 s; a real
  # microphone delivers at once). A silent low-latency stream keeps its
  # blocks short.
  if [ -n "${PULSE_SERVER_STARTED:-}" ] && command -v pacat >/dev/null; then
    pacat --playback -d talvenor_test --latency-msec=20 --raw --format=s16le --rate=16000 --channels=1 \
      /dev/zero >/dev/null 2>&1 &
    pids+=($!)
  fi
fi
"$@"
