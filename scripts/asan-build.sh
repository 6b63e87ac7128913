#!/usr/bin/env bash
# Configures and builds the sanitizer build: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (whose clang form also checks enum values and
# pointer overflow), every object instrumented for libFuzzer's coverage and
# the fuzz targets linked as libFuzzer programs. The test suite
# (scripts/test.sh), the fuzzing (scripts/fuzz.sh) and the integration stage
# share this one configuration; CI builds the integration stage in this same
# folder, so only the files that read its settings compile again.
#
# The benchmarks are built here too, and the test suite runs each once with
# its smallest size (CTest "bench.<name>"), so that a change that breaks one
# fails the suite.
#
# -O1 with line tables: the sanitizers' reports still name files and lines,
# assertions stay on, and tests and fuzzers run several times faster than
# unoptimised. The unit tests run as a few processes of many tests each
# (QORDEX_TEST_SHARDS): a sanitizer process takes half a second to start.
#
# Usage: scripts/asan-build.sh [-B folder] [-DNAME=VALUE...] [target...]
# (QORDEX_JOBS: jobs at once, all cores when unset)
#   -B folder   the build folder (default: build-asan)
#   -D...       further CMake settings (the filter's access code is reset to
#               none unless given, so that a folder the integration stage
#               configured runs the unit tests with the defaults again)
#   target      what to build (default: everything)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-asan"
settings=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    -B) dir=$2; shift 2 ;;
    -D*) settings+=("$1"); shift ;;
    *) targets+=(--target "$1"); shift ;;
  esac
done
"$root/scripts/deps.sh" clang libclang-rt-dev
flags="-O1 -gline-tables-only"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DQORDEX_SANITIZE=ON -DQORDEX_FUZZ=ON -DQORDEX_BUILD_TESTS=ON -DQORDEX_BUILD_BENCH=ON -DQORDEX_TEST_SHARDS=16 \
  -DQORDEX_FILTER_ACCESS_CODE= ${settings[@]+"${settings[@]}"} >/dev/null
cmake --build "$dir" -j "${QORDEX_JOBS:-$(nproc)}" ${targets[@]+"${targets[@]}"}
