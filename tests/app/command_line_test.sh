#!/usr/bin/env bash
# The command line without a display: "--version" and "--help" print and end,
# a typo or an unknown section is named with the usage and status 2, and none
# of them touches the home. "--preview" leaves the user's folders as they were.
set -u
exe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home/home" XDG_CONFIG_HOME="" XDG_DATA_HOME="" XDG_STATE_HOME="" XDG_CACHE_HOME=""
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
fail() { echo "$1"; echo "--- output"; cat "$home/out.txt" "$home/err.txt"; find "$HOME" | head -50; exit 1; }
run() { timeout 600 "$exe" "$@" >"$home/out.txt" 2>"$home/err.txt"; }

run --version
status=$?
[ "$status" = 0 ] || fail "--version ended with status $status"
grep -Eq '^Talvenor [0-9]' "$home/out.txt" || fail "--version printed no version"
run --help
[ $? = 0 ] || fail "--help failed"
grep -q -- '--show-settings SECTION' "$home/out.txt" || fail "--help printed no usage"
for wrong in "--show-setting keyboard|--show-setting" "--show-settings bogus|bogus" "--preview x stray|stray"; do
  IFS='|' read -r arguments named <<<"$wrong"
  # shellcheck disable=SC2086
  run $arguments
  status=$?
  [ "$status" = 2 ] || fail "'$arguments' ended with status $status, not 2"
  grep -q -- "$named" "$home/err.txt" || fail "'$arguments' did not name $named"
  grep -q -- '--show-settings SECTION' "$home/err.txt" || fail "'$arguments' printed no usage"
  [ ! -s "$home/out.txt" ] || fail "'$arguments' printed on standard output"
done
[ -z "$(find "$HOME" -mindepth 1)" ] || fail "the home is no longer empty"

# The preview over a home with settings and data: the window shows them, and
# afterwards every file is as it was and nothing was added.
mkdir -p "$HOME/.config/Talvenor" "$HOME/.local/share/Talvenor"
printf '{"modelServerURL": "http://127.0.0.1:9/", "packServiceURL": "http://127.0.0.1:9/v1/", "updateServiceURL": "http://127.0.0.1:9/"}' \
  >"$HOME/.config/Talvenor/settings.json"
listing() { find "$HOME" -printf '%p %s %T@\n' | sort; }
before=$(listing)
mkdir -p "$home/tmp"
TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen TALVENOR_SNAPSHOT="$home/ai.png" TALVENOR_SNAPSHOT_DELAY=0.2 run --preview ai
status=$?
[ "$status" = 0 ] || fail "the preview ended with status $status"
[ -s "$home/ai.png" ] || fail "the preview wrote no snapshot"
after=$(listing)
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after"); fail "the preview changed the home"; }
[ -z "$(find "$home/tmp" -maxdepth 1 -name 'talvenor-preview-*')" ] || fail "the preview left its scratch folder behind"
echo "--version, --help and wrong options end without a display and leave the home alone; the preview too"
