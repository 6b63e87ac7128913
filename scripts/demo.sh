#!/usr/bin/env bash
# Installs what the program needs, builds the program alone (not the test
# suite) into build and runs it against the built-in simulated drives.
# No real drive is touched. QORDEX_JOBS sets how many compile jobs run at
# once (all cores when unset).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build"
"$root/scripts/deps.sh" --program
# A folder configured already is built as it is; a new one leaves the
# tests out.
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DQORDEX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target qordex -j "${QORDEX_JOBS:-$(nproc)}"
export QORDEX_VIRTUAL_DRIVES=builtin
# CLI.log and the run logs go to the program-data folder; a user who cannot
# write the system's one keeps them in the home folder.
if [ -z "${programdata:-}" ] && [ ! -w /var/lib ]; then
  export programdata="${XDG_DATA_HOME:-$HOME/.local/share}"
  echo "Program data (CLI.log, logs) in $programdata/vorlane/QORDEX"
fi
q="$dir/qordex"
set -x
"$q" version
"$q" -h
"$q" query all
"$q" identify 0
"$q" smart info 0 -j
