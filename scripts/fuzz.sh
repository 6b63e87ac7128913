#!/usr/bin/env bash
# Fuzzes every target of tests/fuzz (or those named) for a bounded time each:
# a clang build with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz, each target started from its seed corpus. Prints one line per
# target with the executions it ran; a crash, leak, timeout or sanitizer
# report fails the run and leaves the input in build-fuzz/artifacts.
# Usage: scripts/fuzz.sh [-t seconds-per-target] [name...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${QORDEX_FUZZ_SECONDS:-5}
if [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi
"$root/scripts/deps.sh" clang
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQORDEX_SANITIZE=ON -DQORDEX_FUZZ=ON -DQORDEX_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target qordex_fuzz_targets

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    base=${source##*/}
    names+=("${base%_fuzz.cpp}")
  done
fi

artifacts="$dir/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for name in "${names[@]}"; do
  mkdir -p "$work/$name"
  log="$work/$name.log"
  # A target's own limits (tests/fuzz/<name>_fuzz.options) come after the
  # defaults, and libFuzzer takes the last value of a flag.
  limits=()
  if [ -f "$root/tests/fuzz/${name}_fuzz.options" ]; then
    read -r -a limits < "$root/tests/fuzz/${name}_fuzz.options"
  fi
  # New inputs go to the scratch folder; the seeds in the tree stay as they are.
  if "$dir/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 "${limits[@]}" \
      -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
      "$work/$name" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: ${runs:-?} executions in ${seconds}s, no crash"
  else
    echo "fuzz $name: FAILED"
    tail -40 "$log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets failed: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
