#!/usr/bin/env bash
# Configures and builds into the given build folder (default: build).
# With --sanitize: the clang build the sanitizer tests and the fuzz targets
# share (default folder build-asan): AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer's coverage feedback, optimised but
# with assertions on, since that is where fuzzing finds them.
# Usage: scripts/build.sh [--sanitize] [build-dir] [extra cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
options=()
default="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
  shift
  default="$root/build-asan"
  "$root/scripts/deps.sh" clang
  options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQORDEX_SANITIZE=ON -DQORDEX_FUZZ=ON
           -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g"
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g")
fi
dir=${1:-"$default"}
shift || true
"$root/scripts/deps.sh"
cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
