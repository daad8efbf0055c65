#!/usr/bin/env bash
# "talvenor --show-help TOPIC" opens the guide at the topic: in the preview
# the guide is the window photographed, 920 by 660, and a chapter, the
# practice tour and an unknown topic each give their own picture.
set -u
exe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export QT_QPA_PLATFORM=offscreen TALVENOR_SNAPSHOT_DELAY=0.3 LANGUAGE=en LANG=en_US.UTF-8
mkdir -p "$XDG_CONFIG_HOME/Talvenor"
printf '{"modelServerURL": "http://127.0.0.1:9/"}' >"$XDG_CONFIG_HOME/Talvenor/settings.json"
fail() { echo "$1"; cat "$home"/*.txt 2>/dev/null; exit 1; }
size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$1"; }

for topic in 02-dictation tour no-such-topic; do
  TALVENOR_SNAPSHOT="$home/$topic.png" timeout 600 "$exe" --preview overview --show-help "$topic" >"$home/$topic.txt" 2>&1
  status=$?
  [ "$status" = 0 ] || fail "--show-help $topic ended with status $status"
  [ -s "$home/$topic.png" ] || fail "no picture for --show-help $topic"
  [ "$(size "$home/$topic.png")" = "920 660" ] || fail "--show-help $topic: $(size "$home/$topic.png"), not the guide's 920 660"
done
cmp -s "$home/02-dictation.png" "$home/tour.png" && fail "the chapter and the tour look the same"
cmp -s "$home/02-dictation.png" "$home/no-such-topic.png" && fail "the chapter and an unknown topic look the same"
echo "--show-help opens the guide at the chapter, the tour and the placeholder"
