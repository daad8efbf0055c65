#!/usr/bin/env bash
# Builds one configuration: "release" (the program) or "test" (tests and
# benchmarks, the project's own code with AddressSanitizer and UBSan).
# Installs the Debian packages and builds the engines first when needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}

bash "$root/scripts/install-packages.sh"
engines=$(bash "$root/scripts/build-engines.sh" | tail -n 1)

case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DTALVENOR_SANITIZE=OFF -DTALVENOR_TESTS=OFF -DTALVENOR_BENCH=OFF) ;;
  test) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DTALVENOR_SANITIZE=ON -DTALVENOR_TESTS=ON -DTALVENOR_BENCH=ON) ;;
  bench) flags=(-DCMAKE_BUILD_TYPE=Release -DTALVENOR_SANITIZE=OFF -DTALVENOR_TESTS=OFF -DTALVENOR_BENCH=ON) ;;
  *) echo "usage: $0 [release|test|bench]" >&2; exit 2 ;;
esac

build="${TALVENOR_BUILD_DIR:-$root/build/$config}"
# The engines' package files leave their paths in the CMake cache: start the
# configuration afresh when the engine build changed.
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/.engine-prefix" 2>/dev/null)" != "$engines" ]; then
  rm -f "$build/CMakeCache.txt"
fi
mkdir -p "$build" && printf '%s' "$engines" > "$build/.engine-prefix"
cmake -S "$root" -B "$build" -G Ninja -DTALVENOR_ENGINE_PREFIX="$engines" "${flags[@]}" >/dev/null
cmake --build "$build" -j "${TALVENOR_JOBS:-$(nproc)}"
