#!/usr/bin/env bash
# Configures and builds into the given build folder (default: build).
# Usage: scripts/build.sh [build-dir] [extra cmake options...]
# (QORDEX_JOBS: jobs at once, all cores when unset)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
"$root/scripts/deps.sh"
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "${QORDEX_JOBS:-$(nproc)}"
