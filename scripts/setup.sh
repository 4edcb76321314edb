#!/usr/bin/env bash
# Installs every Debian package that Korvane needs to build, run and test.
# Idempotent and non-interactive; uses sudo only when not already root.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
  # libraries
  libfmt-dev libpugixml-dev libcli11-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libx11-dev libxext-dev libxcomposite-dev libpulse-dev
  # speaker notes read aloud (eSpeak NG's library and its voices)
  libespeak-ng-dev espeak-ng-data
  # the crash-report sender: zip archives, and its window
  libarchive-dev qt6-base-dev
  # batch conversion: manifests (CSV, JSON Lines), records, content hashes
  libcsv-dev nlohmann-json3-dev libssl-dev
  # the desktop window (Qt 6 Widgets, SVG pictures, D-Bus to the file manager),
  # its X platform plugin, the icon theme, and opening files and pages
  qt6-svg-dev qt6-qpa-plugins libqt6svg6 adwaita-icon-theme xdg-utils
  # real components driven by the program
  ffmpeg libreoffice-impress libreoffice-dev
  # fonts the office renders slides with, and the media framework it plays a
  # slide's sounds and movies with (its own packages only recommend them)
  fonts-dejavu-core fonts-liberation2
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-x
  xvfb x11-utils xauth pulseaudio pulseaudio-utils dvdauthor xorriso
  # tools the tests and benchmarks use; dpkg-dev for the package's library dependencies
  poppler-utils sox espeak-ng dpkg-dev
  # the private single-node Slurm of the batch's job-array test (scripts/slurm-private.sh)
  slurm-wlm munge
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo -E); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
