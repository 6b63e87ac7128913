#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build (scripts/asan-build.sh:
# clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs the whole
# test suite in it: the unit tests in a few processes of one shard each, in
# an order shuffled by a fresh seed, so that a test that needs another to run
# first, or leaves behind what another trips over, fails; then the fuzz
# corpus replays, each benchmark once and the install test.
# The seed replays an order: QORDEX_TEST_SEED=<seed> scripts/test.sh, or
# build-asan/tests/qordex_tests --gtest_shuffle --gtest_random_seed=<seed>
# with the shard's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX.
# Then the same unit tests, the fuzz corpus replays and the install test
# run in a build with GCC (build-gcc), the compiler the demo builds with and
# at its optimisation, so that a behaviour that differs between compilers (an
# order of evaluation the language leaves open, say) fails here; the test
# files alone are compiled unoptimised there, as in the sanitizer build.
# --gcc runs that build's tests alone.
# With --tsan a clang ThreadSanitizer build runs the tests of the library's
# threaded commands (the IO test engine and the drive tests) and a parallel
# run of the program beside drives that never become ready, built alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Compile jobs and test processes at once: QORDEX_JOBS, or every core.
jobs=${QORDEX_JOBS:-$(nproc)}
export QORDEX_JOBS=$jobs
if [ "${1:-}" = "--tsan" ]; then
  dir="$root/build-tsan"
  "$root/scripts/deps.sh" clang libclang-rt-dev
  flags="-O1 -gline-tables-only"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQORDEX_TSAN=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
  cmake --build "$dir" -j "$jobs" --target qordex_tests
  cd "$dir"
  ctest --output-on-failure -j "$jobs"
  exit 0
fi
# The build users make with the demo: GCC, -O2 without assertions (the
# default build type's code without its debug information). The unit tests
# run in shards, as in the sanitizer build: on two cores a process a test
# takes a fifth longer.
gcc_tests() {
  local dir="$root/build-gcc" flags="-O2 -DNDEBUG"
  "$root/scripts/deps.sh"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DQORDEX_BUILD_TESTS=ON -DQORDEX_TESTS_UNOPTIMISED=ON -DQORDEX_TEST_SHARDS=16 >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "Tests of the GCC build"
  (cd "$dir" && ctest --output-on-failure -j "$jobs") || { echo "Tests of the GCC build failed"; exit 1; }
}
if [ "${1:-}" = "--gcc" ]; then
  gcc_tests
  exit 0
fi
dir="$root/build-asan"
"$root/scripts/asan-build.sh"
cd "$dir"
seed=${QORDEX_TEST_SEED:-$((RANDOM % 99999 + 1))}
echo "Unit tests in shuffled shards: seed $seed"
GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed ctest --output-on-failure -j "$jobs" ||
  { echo "Tests failed (shuffle seed $seed)"; exit 1; }
gcc_tests
