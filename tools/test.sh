#!/usr/bin/env bash
# The one test command: installs what is missing, builds everything and runs every test,
# then builds the library and its tests again under AddressSanitizer and UBSan and runs them,
# and once more under ThreadSanitizer for the threaded tests labelled tsan.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash tools/install-deps.sh

# No test reaches the machine's firewall, power or composition state: every
# program a test starts takes scripted services from HIX_SERVICE_SCRIPT, and the
# system bus is a private one of this run, so even a layer that asks for D-Bus
# finds only what a test puts there.
export HIX_SERVICE_SCRIPT="$top/tools/test-services.script"
bus_info="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)"
export DBUS_SYSTEM_BUS_ADDRESS="$(sed -n 1p <<<"$bus_info")"
bus_pid="$(sed -n 2p <<<"$bus_info")"
trap 'kill "$bus_pid" 2>/dev/null || true' EXIT

# No test reaches the machine's own sound server: each starts a private one and
# points PULSE_SERVER at it; anything else finds no server here.
export PULSE_SERVER="unix:${top}/build/no-sound-server"

jobs="$(nproc)"
# Tests on, also in a build folder that the run command configured without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHIX_SANITIZE=ON -DHIX_LIBRARY_ONLY=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -L lib --output-on-failure -j "$jobs" --timeout 900

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHIX_TSAN=ON -DHIX_LIBRARY_ONLY=ON
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs" --timeout 900
