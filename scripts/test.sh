#!/usr/bin/env bash
# Builds the tests and runs them in a private desktop session (X server,
# D-Bus with the accessibility bus, a PulseAudio server with a null sink).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" test
exec bash "$root/scripts/test-session.sh" \
  ctest --test-dir "${TALVENOR_BUILD_DIR:-$root/build/test}" --output-on-failure -j "${TALVENOR_TEST_JOBS:-$(nproc)}" "$@"
