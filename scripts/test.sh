#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite, then the
# unit tests once more in a shuffled order.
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
    -DQORDEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQORDEX_BUILD_TESTS=ON
elif [ "${1:-}" = "--tsan" ]; then
  dir="$root/build-tsan"
  "$root/scripts/deps.sh" clang
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQORDEX_TSAN=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target qordex_tests
else
  dir="$root/build"
  "$root/scripts/build.sh" "$dir" -DQORDEX_BUILD_TESTS=ON
fi
cd "$dir"
ctest --output-on-failure -j "$(nproc)"

# The unit tests again, in an order shuffled by a fresh seed, in a few
# shards of one process each: a test that needs another to run first, or
# leaves behind what another trips over, fails here. The seed replays it:
# tests/qordex_tests --gtest_shuffle --gtest_random_seed=<seed>, with the
# shard's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX.
[ "$dir" = "$root/build" ] || exit 0
seed=$((RANDOM % 99999 + 1))
shards=$(nproc)
echo "Shuffled pass: seed $seed, $shards shards"
pids=()
for i in $(seq 0 $((shards - 1))); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i tests/qordex_tests --gtest_shuffle --gtest_random_seed="$seed" \
    --gtest_brief=1 > "shuffle-shard$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { failed=1; grep -E '^\[  FAILED  \]' "shuffle-shard$i.log" || tail -20 "shuffle-shard$i.log"; }
done
[ "$failed" -eq 0 ] || { echo "Shuffled pass failed: seed $seed, $shards shards (logs: $dir/shuffle-shard*.log)"; exit 1; }
echo "Shuffled pass: all tests passed"
