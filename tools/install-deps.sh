#!/usr/bin/env bash
# Installs whatever the build and the tests need and the machine lacks (Debian 12).
# The package lists live in tools/deps/: every "<area>.run" holds what building and running
# need, every "<area>.test" what the tests add. With --run only the ".run" lists are read.
set -euo pipefail
deps="$(cd "$(dirname "$0")" && pwd)/deps"

kinds=(run test)
if [ "${1:-}" = "--run" ]; then kinds=(run); fi

packages=()
for kind in "${kinds[@]}"; do
  for list in "$deps"/*."$kind"; do
    [ -e "$list" ] || continue
    # shellcheck disable=SC2207
    packages+=($(sed -e 's/#.*//' "$list"))
  done
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
# Parallel builds on one machine may meet at the package lock: wait for it rather than fail.
$sudo apt-get update -qq -o DPkg::Lock::Timeout=600
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}"
