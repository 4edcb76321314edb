#!/usr/bin/env bash
# Sets up the machine, checks the layer order of the includes and that every
# program starts with broken pipes turned into errors, builds Korvane in its normal and its sanitizer configuration,
# and runs the tests: all of them in the normal build, the unit tests under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# Every include points down the layer order.
./scripts/check-layers.sh
# Every program starts with broken pipes turned into errors.
./scripts/check-mains.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" -L unit --timeout 600)
