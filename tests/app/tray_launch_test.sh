#!/usr/bin/env bash
# Starts talvenor next to a minimal tray host on the test session's X display
# and checks the launch, permission and start-up lines of the log and that
# the tray icon asked the host to dock it. Skipped without a display.
set -u
exe=$1
host=$2
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: skipped"; exit 77; }
home=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
# No model download from the public host: the model server is a closed local port.
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
# An earlier start of this same program: no welcome window in front.
printf '{"modelServerURL": "http://127.0.0.1:9/", "lastDesignatedRequirement": "sha256:%s"}' \
  "$(sha256sum "$exe" | cut -d' ' -f1)" >"$XDG_CONFIG_HOME/Talvenor/settings.json"
unset QT_QPA_PLATFORM

"$host" >"$home/host.txt" 2>&1 &
pids+=($!)
for _ in $(seq 3000); do grep -q ready "$home/host.txt" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$home/host.txt" || { echo "tray host did not start"; cat "$home/host.txt"; exit 1; }

"$exe" >"$home/out.txt" 2>&1 &
app=$!
pids+=($app)
log="$XDG_STATE_HOME/Talvenor/talvenor.log"
for _ in $(seq 3000); do
  grep -q 'permissions \[launch\]' "$log" 2>/dev/null && grep -q '^dock ' "$home/host.txt" && break
  sleep 0.1
done
fail() { echo "$1"; echo "--- log"; cat "$log" 2>/dev/null; echo "--- host"; cat "$home/host.txt"; echo "--- output"; cat "$home/out.txt"; exit 1; }
kill -0 "$app" 2>/dev/null || fail "talvenor exited early"

prefix='Df talvenor\[[0-9]+:[0-9]+\] \[com\.talvenor\.app:app\] '
grep -E -q "${prefix}launch Talvenor [0-9]+\.[0-9]+\.[0-9]+ \([0-9]+\)$" "$log" || fail "no launch line"
grep -E -q "${prefix}permissions \[launch\] mic=(true|false) accessibility=(true|false) inputMonitoring=(true|false) path=/.+$" "$log" \
  || fail "no permission line"
# The start sequence follows the launch line, in its order; the key tap and
# then the permission line follow the probe's answer, which nothing waits for.
order=$(grep -E -o "\] (launch Talvenor|permissions \[launch\]|thermal state [a-z]+$|hotkey tap started=)" "$log" | head -4 | tr '\n' '|')
[ "$(echo "$order" | sed -E 's/thermal state [a-z]+/thermal state X/')" = "] launch Talvenor|] thermal state X|] hotkey tap started=|] permissions [launch]|" ] \
  || fail "start-up lines out of order: $order"
grep -E -q '^dock 0x[0-9a-f]+ [^ ]*/Talvenor$' "$home/host.txt" || fail "the tray icon did not dock"

# SIGTERM ends the program through its own quit path.
kill "$app"
wait "$app"
status=$?
[ "$status" = 0 ] || fail "talvenor ended with status $status on SIGTERM"
echo "launch, permission and start-up lines logged; tray icon docked"
