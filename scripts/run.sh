#!/usr/bin/env bash
# Builds Talvenor and starts it, as the user who runs the desktop: the
# Debian packages it needs are installed through sudo (scripts/install-packages.sh
# asks for it), the program itself never runs as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -eq 0 ] && [ -z "${TALVENOR_RUN_AS_ROOT:-}" ]; then
  echo "scripts/run.sh: do not start Talvenor as root." >&2
  if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "Run it as $SUDO_USER, without sudo: it asks sudo for the Debian packages itself." >&2
  else
    echo "Run it as the user of the desktop session: it asks sudo for the Debian packages itself." >&2
  fi
  exit 1
fi
bash "$root/scripts/build.sh" release
exec "$root/build/release/src/app/talvenor" "$@"
