#!/usr/bin/env bash
# The analysis jobs against the ffmpeg program's filters on one 1080p25 file with 48 kHz stereo
# sound, decoding included on both sides, timed side by side in one run:
#   peaks vs astats, silences vs silencedetect, thumbnails (every second, cells 64 and 160) vs
#   fps/scale/tile, camera motion vs vidstabdetect (when this ffmpeg has it).
# The file (10 minutes unless TAP_BENCH_SECONDS says otherwise) is made once and kept in the build
# directory.
# Usage: bench/te_tap_ffmpeg.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
seconds=${TAP_BENCH_SECONDS:-600}
tool="$build/bin/te_tap_jobs"
dir="$build/bench_media"
file="$dir/tap_${seconds}s.webm"
mkdir -p "$dir"
if [ ! -f "$file" ]; then
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
    -c:v libvpx-vp9 -b:v 4M -g 50 -deadline realtime -cpu-used 8 -row-mt 1 -pix_fmt yuv420p -c:a libopus \
    "file:$file.part.webm"
  mv "$file.part.webm" "$file"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

elapsed() {
  local start
  start=$(date +%s.%N)
  "$@" > /dev/null
  echo "$(date +%s.%N) - $start" | bc -l
}

row() {  # name, engine seconds, ffmpeg seconds
  printf '%-12s engine %8.2f s (%6.1fx real time)   ffmpeg %8.2f s (%6.1fx)   engine/ffmpeg time %.3f\n' \
    "$1" "$2" "$(echo "$seconds / $2" | bc -l)" "$3" "$(echo "$seconds / $3" | bc -l)" "$(echo "$2 / $3" | bc -l)"
}

ff() { ffmpeg -nostdin -v error -i "file:$file" "$@"; }

row peaks "$("$tool" "$file" "$seconds" 25 peaks)" "$(elapsed ff -vn -af astats -f null -)"
row silences "$("$tool" "$file" "$seconds" 25 silences)" \
  "$(elapsed ff -vn -af silencedetect=n=-40dB:d=0.5 -f null -)"
tiles=$((seconds < 600 ? seconds : 600))
for cell in 64 160; do
  row "thumbs $cell" "$("$tool" "$file" "$seconds" 25 "thumbs$cell")" \
    "$(elapsed ff -an -vf "fps=1,scale=$cell:-1,tile=1x$tiles" -f null -)"
done
filters=$(ffmpeg -hide_banner -filters 2>/dev/null || true)
if grep -q vidstabdetect <<< "$filters"; then
  row motion "$("$tool" "$file" "$seconds" 25 motion)" \
    "$(elapsed ff -an -vf "vidstabdetect=result=$scratch/motion.trf" -f null -)"
else
  echo "motion: this ffmpeg has no vidstabdetect; engine $("$tool" "$file" "$seconds" 25 motion) s"
fi
