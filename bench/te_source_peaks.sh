#!/usr/bin/env bash
# Waveform peaks of an hour of sound (a WebM with a tiny picture, made once) through the analysis
# exports, beside ffmpeg's astats over the same file, both on cores 0 and 1.
#   bench/te_source_peaks.sh <build folder configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build folder}
seconds=${PEAKS_BENCH_SECONDS:-3600}
media="$build/bench_media"
file="hour_${seconds}s.webm"
mkdir -p "$media"
if [ ! -f "$media/$file" ]; then
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=16x16:rate=1:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
    -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p -c:a libopus "file:$media/$file.part.webm"
  mv "$media/$file.part.webm" "$media/$file"
fi
cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
run="taskset -c 0,1"
$run "$build/bin/te_source_peaks" "$media" "$file" "$build/bin/lib/libtalvo_host.so" "$cache" "$seconds"
start=$(date +%s.%N)
$run ffmpeg -nostdin -v error -i "file:$media/$file" -vn -af astats -f null -
took=$(echo "$(date +%s.%N) - $start" | bc -l)
printf 'ffmpeg astats %.2f s (%.0fx real time)\n' "$took" "$(echo "$seconds / $took" | bc -l)"
