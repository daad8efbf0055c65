#!/usr/bin/env bash
# The layer check passes on the project's own src/ and names the line of an
# include that points up, or of a folder the order does not know.
set -u
root=${1:?usage: layers_test.sh SOURCE_DIR}
check="$root/scripts/check-layers.py"
fail() { echo "FAIL: $*"; exit 1; }

out=$(python3 "$check" "$root/src") || fail "the project's own includes: $out"

tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/text" "$tmp/src/core/base" "$tmp/src/ui/kit" "$tmp/src/ui/window"
printf '#include "core/base/log.h"\n' > "$tmp/src/ui/kit/a.h"
printf '#pragma once\n' > "$tmp/src/core/base/log.h"
out=$(python3 "$check" "$tmp/src") || fail "includes that point down were refused: $out"

printf '#pragma once\n\n#include "ui/kit/a.h"\n' > "$tmp/src/core/base/clock.h"
out=$(python3 "$check" "$tmp/src") && fail "an include from core/base into ui/kit passed"
grep -q 'src/core/base/clock.h:3: core/base includes "ui/kit/a.h" of ui/kit' <<<"$out" || fail "the line was not named: $out"
rm "$tmp/src/core/base/clock.h"

printf '#include "ui/window/w.h"\n' > "$tmp/src/ui/kit/b.cpp"
printf '#pragma once\n' > "$tmp/src/ui/window/w.h"
out=$(python3 "$check" "$tmp/src") && fail "an include from ui/kit into ui/window passed"
grep -q 'src/ui/kit/b.cpp:1:' <<<"$out" || fail "the line was not named: $out"
rm "$tmp/src/ui/kit/b.cpp"

mkdir -p "$tmp/src/gadgets"; printf 'int x;\n' > "$tmp/src/gadgets/g.cpp"
out=$(python3 "$check" "$tmp/src") && fail "a folder without a room passed"
grep -q 'src/gadgets/g.cpp: its folder has no room' <<<"$out" || fail "the folder was not named: $out"
echo "layer check: passes the project, names an upward include and an unknown folder"
