#!/usr/bin/env bash
# Sets up the machine, builds the korvane program and converts the sample
# presentation examples/sample-deck.fodp into an MP4 video by recording its
# slide show (transitions, animations and sound). Prints where the video is.
# Add --no-animations for still pictures of the slides instead.
#
#   ./scripts/convert-sample.sh [OUTPUT_FOLDER] [extra korvane convert options]
#
# The video goes to OUTPUT_FOLDER (default: build/sample-output).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

output="${1:-build/sample-output}"
shift || true
mkdir -p "$output"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target korvane

video=$(./build/src/cli/korvane convert --format mp4 --output "$output" "$@" \
          examples/sample-deck.fodp)
echo "The video is at: $(realpath "$video")"
