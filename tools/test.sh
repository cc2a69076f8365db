#!/usr/bin/env bash
# The one test command: installs what is missing, builds everything and runs every test,
# then builds the library and its tests again under AddressSanitizer and UBSan and runs them,
# and once more under ThreadSanitizer for the threaded tests labelled tsan.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash tools/install-deps.sh

# No test reaches the machine's own sound server: each starts a private one and
# points PULSE_SERVER at it; anything else finds no server here.
export PULSE_SERVER="unix:${top}/build/no-sound-server"

jobs="$(nproc)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHIX_SANITIZE=ON -DHIX_LIBRARY_ONLY=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -L lib --output-on-failure -j "$jobs" --timeout 900

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHIX_TSAN=ON -DHIX_LIBRARY_ONLY=ON
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan -L tsan --output-on-failure -j "$jobs" --timeout 900
