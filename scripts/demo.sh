#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program against the built-in
# simulated drives. No real drive is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" >/dev/null
export QORDEX_VIRTUAL_DRIVES=builtin
q="$root/build/qordex"
set -x
"$q" version
"$q" -h
"$q" query all
"$q" identify 0
"$q" smart info 0 -j
