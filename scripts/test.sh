#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# With --sanitize the build uses AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang, whose UBSan also checks enum values and pointer overflow.
# With --tsan a clang ThreadSanitizer build runs the tests of the library's
# threaded commands (the IO test engine and the drive tests), built alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  "$root/scripts/deps.sh" clang
  "$root/scripts/build.sh" "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQORDEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
elif [ "${1:-}" = "--tsan" ]; then
  dir="$root/build-tsan"
  "$root/scripts/deps.sh" clang
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQORDEX_TSAN=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target qordex_tests
else
  dir="$root/build"
  "$root/scripts/build.sh" "$dir"
fi
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
