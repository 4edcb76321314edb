#!/usr/bin/env bash
# Converts every presentation of a folder by slide-show capture, one after the
# other, and prints a line per deck: how the run ended, how long it took, how
# long the show should be by its slide times, how long the video is, how many
# frames it has, and whether every slide was reached.
#
#   scripts/capture-sweep.sh FOLDER [korvane convert options...]
#   (default options: --transition 2 -f mp4 --width 640 --height 480)
#
# Not part of the tests: real decks take minutes, and the figures depend on the
# machine's load. Each deck runs with its own settings and log folder, so the
# user's settings and log stay untouched; the videos and logs are kept in the
# folder printed at the end. KORVANE (the program, default: the build tree's)
# and SWEEP_TIMEOUT (seconds per deck, default 900) may be set.
#
# Columns:
#   exit      the program's exit status (124: killed by SWEEP_TIMEOUT)
#   wall      seconds the conversion took
#   expected  seconds the slides' times add up to, as the capture read them
#             ("-" when a slide has no time of its own, or no show started)
#   video     seconds of the video (ffprobe), "-" when none was made
#   frames    frames of the video's picture stream
#   steady    pictures that stand for half a second or more (after dropping
#             frames that repeat the one before): the slides and effect steps
#             seen; at least the slide count when no slide was lost
#   slides    slides the show reached / slides of the deck (from the log)
#   lost      "yes" when the show did not reach every slide
#   warn      warnings the run gave (lines with "warning:" on its stderr)
set -u

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 FOLDER [korvane convert options...]" >&2
    exit 2
fi
folder=$1
shift
options=("$@")
[ ${#options[@]} -eq 0 ] && options=(--transition 2 -f mp4 --width 640 --height 480)

here=$(cd "$(dirname "$0")/.." && pwd)
korvane=${KORVANE:-$here/build/src/cli/korvane}
timeout_s=${SWEEP_TIMEOUT:-900}
if [ ! -x "$korvane" ]; then
    echo "$0: no program at $korvane (build it, or set KORVANE)" >&2
    exit 2
fi
for tool in ffprobe ffmpeg iconv timeout; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

out=$(mktemp -d "${TMPDIR:-/tmp}/korvane-sweep-XXXXXX")

# The log of a run as UTF-8 (the program writes UTF-16).
read_log() {
    local log=$1/data/Korvane/Korvane_cli_log.txt
    [ -f "$log" ] && iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null | tr -d '\r'
}

printf '%-44s %4s %6s %8s %7s %6s %6s %7s %4s %4s\n' deck exit wall expected video frames steady slides lost warn
shopt -s nullglob nocaseglob
for deck in "$folder"/*.pptx "$folder"/*.ppt "$folder"/*.pps "$folder"/*.ppsx "$folder"/*.odp "$folder"/*.fodp; do
    name=$(basename "$deck")
    run="$out/${name%.*}"
    mkdir -p "$run/videos" "$run/config" "$run/data"
    start=$(date +%s.%N)
    XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" \
        timeout -k 30 "$timeout_s" "$korvane" convert --overwrite "${options[@]}" -o "$run/videos" "$deck" \
        >"$run/stdout" 2>"$run/stderr" </dev/null
    status=$?
    end=$(date +%s.%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')

    log=$(read_log "$run")
    printf '%s\n' "$log" >"$run/log.txt"
    expected=$(printf '%s\n' "$log" | sed -n "s/.*The slides' times add up to \([0-9]*\) ms.*/\1/p" | tail -1)
    if [ -n "$expected" ] && [ "$expected" != 0 ]; then
        expected=$(awk -v ms="$expected" 'BEGIN { printf "%.1f", ms / 1000 }')
    else
        expected=-
    fi
    count=$(printf '%s\n' "$log" | sed -n 's/^.*- \tSlides: \([0-9]*\)$/\1/p' | tail -1)
    # Positions the show reached before its closing blank slide.
    reached=$(printf '%s\n' "$log" | sed -n 's/.*OnSlideShowNextSlide \([0-9]*\)\/\([0-9]*\).*/\1 \2/p' |
        awk '$1 < $2 { seen[$1] = 1 } END { n = 0; for (k in seen) n++; print n }')
    lost=-
    if [ -n "$count" ]; then
        [ "${reached:-0}" -lt "$count" ] && lost=yes || lost=no
    fi

    video=$(find "$run/videos" -type f | head -1)
    length=- frames=- steady=-
    if [ -n "$video" ]; then
        seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video")
        length=$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s }')
        frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
            -of csv=p=0 "$video")
        # Times of the frames that differ from the one before; a gap of half a
        # second or more after one is a picture that stood.
        steady=$(ffmpeg -nostdin -v info -i "$video" -an -vf "scale=160:-2,mpdecimate,showinfo" -f null - 2>&1 |
            sed -n 's/.*pts_time:\([0-9.]*\).*/\1/p' |
            awk -v len="$seconds" 'NR > 1 && $1 - prev >= 0.5 { n++ } { prev = $1 }
                                   END { if (NR && len - prev >= 0.5) n++; print n + 0 }')
    fi
    warnings=$(grep -c 'warning:' "$run/stderr")
    printf '%-44s %4s %6s %8s %7s %6s %6s %7s %4s %4s\n' "${name:0:44}" "$status" "$wall" "$expected" "$length" \
        "$frames" "$steady" "${reached:-0}/${count:--}" "$lost" "$warnings"
done
echo "videos, logs and each run's output: $out"
