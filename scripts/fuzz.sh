#!/usr/bin/env bash
# Fuzzes every target of tests/fuzz (or those named) for a bounded time each,
# in the sanitizer build of scripts/asan-build.sh (build-asan: libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer), each target started from
# its seed corpus, as many targets at once as the machine has cores. Prints
# one line per target with the executions it ran; a crash, leak, timeout or
# sanitizer report fails the run and leaves the input in build-asan/artifacts.
#
# Every target runs at least $min_runs inputs: the targets whose inputs are
# whole internal logs take longer per input and get a budget of their own
# (budget_of below); a target that still ran fewer inputs in its time goes on
# for the rest of them.
# Usage: scripts/fuzz.sh [-t seconds-per-target] [name...]
# (QORDEX_JOBS: targets and compile jobs at once, all cores when unset)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${QORDEX_FUZZ_SECONDS:-5}
if [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi
dir="$root/build-asan"
"$root/scripts/asan-build.sh" qordex_fuzz_targets

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    base=${source##*/}
    names+=("${base%_fuzz.cpp}")
  done
fi

min_runs=1000

# Seconds for a target: the slow ones get a multiple of the budget, sized
# from their rate on a loaded machine (inputs a second under AddressSanitizer)
# so that they reach min_runs in it with room to spare.
budget_of() {
  case "$1" in
    hostile_drive) echo $((seconds * 144)) ;;  # whole runs over three drives an input: ~7 a second
    scsi_internal_log_split) echo $((seconds * 72)) ;;  # a whole 5 MB log an input: ~3 a second
    intlog_record_sections) echo $((seconds * 36)) ;;  # whole workload sections: ~9 a second
    sata_area1_split | scsi_fe_log) echo $((seconds * 24)) ;;  # ~13-15 a second
    intlog_sections) echo $((seconds * 12)) ;;  # ~30-56 a second
    tcg_method_reply) echo $((seconds * 8)) ;;  # ~28-50 a second
    intlog_file | decode_log | tcg_enterprise_reply | tcg_opal_reply | tcg_reply)
      echo $((seconds * 4)) ;;  # ~80-120 a second
    *) echo "$seconds" ;;
  esac
}

# Executions a libFuzzer log reports (0 when it reports none).
runs_in() {
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -1)
  echo "${runs:-0}"
}

artifacts="$dir/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fuzzes one target; its report line goes to $work/<name>.result, its
# libFuzzer log stays in $work/<name>.log.
fuzz_one() {
  local name=$1 log="$work/$1.log" budget runs more extra options limits
  mkdir -p "$work/$name"
  budget=$(budget_of "$name")
  options=(-timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
  # A target's own limits (tests/fuzz/<name>_fuzz.options) come after the
  # defaults, and libFuzzer takes the last value of a flag.
  if [ -f "$root/tests/fuzz/${name}_fuzz.options" ]; then
    read -r -a limits < "$root/tests/fuzz/${name}_fuzz.options"
    options+=("${limits[@]}")
  fi
  # New inputs go to the scratch folder; the seeds in the tree stay as they are.
  if "$dir/tests/fuzz/fuzz_$name" -max_total_time="$budget" "${options[@]}" \
      "$work/$name" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(runs_in "$log")
    extra=""
    if [ "$runs" -lt "$min_runs" ]; then
      more=$((min_runs - runs))
      if "$dir/tests/fuzz/fuzz_$name" -runs="$more" "${options[@]}" \
          "$work/$name" "$root/tests/fuzz/corpus/$name" >>"$log" 2>&1; then
        runs=$((runs + $(runs_in "$log")))
        extra=" (and $more more inputs past it)"
      else
        runs=-1
      fi
    fi
    if [ "$runs" -ge 0 ]; then
      echo "fuzz $name: $runs executions in ${budget}s$extra, no crash" > "$work/$name.result"
      return 0
    fi
  fi
  echo "fuzz $name: FAILED" > "$work/$name.result"
  return 1
}

# The targets run side by side, a core each; the slowest start first so
# that the run ends with the short ones.
jobs=${QORDEX_JOBS:-$(nproc)}
ordered=$(for name in "${names[@]}"; do echo "$(budget_of "$name") $name"; done | sort -rn | cut -d' ' -f2)
running=0
for name in $ordered; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait || true

failed=()
for name in "${names[@]}"; do
  cat "$work/$name.result" 2>/dev/null || echo "fuzz $name: FAILED (no result)"
  if ! grep -q 'no crash$' "$work/$name.result" 2>/dev/null; then
    tail -40 "$work/$name.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets failed: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
