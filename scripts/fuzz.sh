#!/usr/bin/env bash
# Fuzzes every target of tests/fuzz (or those named) for a bounded time each:
# the clang build with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# that the sanitizer tests use too (build-asan, scripts/build.sh --sanitize),
# each target started from its seed corpus. Prints one line per
# target with the executions it ran; a crash, leak, timeout or sanitizer
# report fails the run and leaves the input in build-asan/artifacts.
# Usage: scripts/fuzz.sh [-t seconds-per-target] [name...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${QORDEX_FUZZ_SECONDS:-5}
if [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi
dir="$root/build-asan"
"$root/scripts/build.sh" --sanitize "$dir" -DQORDEX_BUILD_TESTS=ON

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
  # New inputs go to the scratch folder; the seeds in the tree stay as they are.
  if "$dir/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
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
