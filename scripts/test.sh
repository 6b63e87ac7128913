#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# With --sanitize the build uses AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang, whose UBSan also checks enum values and pointer overflow
# (the build the fuzz targets share: scripts/build.sh --sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  "$root/scripts/build.sh" --sanitize "$dir" -DQORDEX_BUILD_TESTS=ON
else
  dir="$root/build"
  "$root/scripts/build.sh" "$dir" -DQORDEX_BUILD_TESTS=ON
fi
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
