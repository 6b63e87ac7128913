#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing,
# and any further packages named as arguments. With --program, only what
# building the program needs (the demo).
# Usage: scripts/deps.sh [--program] [package...]
set -euo pipefail
program=(cmake ninja-build g++ pkg-config rapidjson-dev libarchive-dev)
tests=(libgtest-dev libbenchmark-dev python3 libxml2-utils)
if [ "${1:-}" = "--program" ]; then
  shift
  packages=("${program[@]}" "$@")
else
  packages=("${program[@]}" "${tests[@]}" "$@")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "This user is not root and has no sudo: install them as root, then run this again:" >&2
      echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
