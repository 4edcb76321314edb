#!/usr/bin/env bash
# Starts the desktop window on a private X server (Xvfb), loads the sample
# presentation, converts it to MP4 and saves PNG pictures of the main window, of
# the pages of the presentation options and of the video settings (one page of
# each kind), and of the conversion window while it runs and at its end, so that
# the windows can be looked at without a desktop.
#
#   ./scripts/desktop-screenshots.sh [PICTURE_FOLDER]   (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

pictures="$(realpath -m "${1:-build/screenshots}")"
mkdir -p "$pictures"
cmake --build build --target desktop-screenshots >/dev/null

scratch="$(mktemp -d /tmp/korvane-screenshots-XXXXXX)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the pipe.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$fd" display_number
exec {fd}>&-

# Settings, log and output of this run only.
export DISPLAY=":$display_number" QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
unset WAYLAND_DISPLAY
mkdir -p "$scratch/output"
./build/tools/desktop-screenshots/desktop-screenshots examples/sample-deck.fodp "$scratch/output" "$pictures"
echo "The pictures are in $pictures"
