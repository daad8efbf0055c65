#!/usr/bin/env bash
# Builds Talvenor and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" release
exec "$root/build/release/src/app/talvenor" "$@"
