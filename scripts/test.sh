#!/usr/bin/env bash
# Builds the tests and runs them in a private desktop session (X server,
# D-Bus with the accessibility bus, a PulseAudio server with a null sink).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" test
# The rooms of src/ include only what lies beneath them; the check names any
# include that points up, before a test runs.
python3 "$root/scripts/check-layers.py" "$root/src"
# A test that never ends fails on its own after 20 minutes (its name in the
# summary) instead of holding up the whole run; tests that may take longer
# set their own limit.
exec bash "$root/scripts/test-session.sh" \
  ctest --test-dir "${TALVENOR_BUILD_DIR:-$root/build/test}" --output-on-failure --timeout 1200 \
  -j "${TALVENOR_TEST_JOBS:-$(nproc)}" "$@"
