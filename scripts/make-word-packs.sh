#!/usr/bin/env bash
# Signs the project's own word packs (resources/packs/source/*.json) and their
# catalogue into resources/packs/signed/, as the pack service serves them.
#
#   scripts/make-word-packs.sh KEY.pem [KEY-ID]
#
# KEY.pem is the maker's Ed25519 private key (openssl genpkey -algorithm
# ed25519). It never belongs in this repository. The key id defaults to
# "p1", the program's built-in key; the tool prints the public half, which
# must equal the built-in table's entry for the program to accept the packs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
key=${1:?usage: $0 KEY.pem [KEY-ID]}
key_id=${2:-p1}
build="${TALVENOR_BUILD_DIR:-$root/build/tools}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVENOR_TESTS=OFF -DTALVENOR_BENCH=OFF \
  -DTALVENOR_ENGINE_PREFIX="$(bash "$root/scripts/build-engines.sh" | tail -n 1)" >/dev/null
cmake --build "$build" --target talvenor-pack-tool -j "${TALVENOR_JOBS:-3}" >/dev/null
mkdir -p "$root/resources/packs/signed"
"$build/src/packs/talvenor-pack-tool" --key "$key" --key-id "$key_id" --out "$root/resources/packs/signed" \
  "$root"/resources/packs/source/*.json
