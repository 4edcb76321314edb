#!/usr/bin/env bash
# Draws the DVD menu background (720 x 473, PNG) that is built into the program:
# a dark blue diagonal gradient with a soft light band. Run it again to redraw
# src/dvd/resources/menu-background.png.
set -euo pipefail
out="${1:-$(dirname "$0")/../src/dvd/resources/menu-background.png}"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "gradients=s=720x473:c0=0x0a1a3a:c1=0x1d4e89:x0=0:y0=0:x1=720:y1=473:nb_colors=2:seed=1" \
  -vf "geq=r='r(X,Y)+18*exp(-pow((Y-0.62*H+0.25*X)/40,2))':g='g(X,Y)+22*exp(-pow((Y-0.62*H+0.25*X)/40,2))':b='b(X,Y)+30*exp(-pow((Y-0.62*H+0.25*X)/40,2))',format=rgb24" \
  -frames:v 1 -pix_fmt rgb24 "$out"
