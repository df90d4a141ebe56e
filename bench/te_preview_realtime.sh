#!/bin/sh
# The real-time preview beside ffmpeg's decode and xfade of the same clips, both on cores 0 and 1.
#   bench/te_preview_realtime.sh <build folder>   (configured with -DTALVO_BENCH=ON)
set -eu
build="$1"
media="$build/bench_preview_media"
sh "$(dirname "$0")/preview_media.sh" "$media"
run="taskset -c 0,1"
$run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so"
$run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so" paced
# The same frames rendered back to back, without the real-time pacing (the dissolve apart).
$run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so" order
start=$(date +%s.%N)
$run ffmpeg -nostdin -hide_banner -loglevel error -threads 2 -i "$media/a.webm" -i "$media/b.webm" \
  -filter_complex "[0:v][1:v]xfade=transition=fade:duration=1:offset=9,format=rgba" -f null -
end=$(date +%s.%N)
echo "ffmpeg decode + xfade of the 19 s: $(echo "$end - $start" | bc) s wall on the same 2 cores (real time is 19 s)"
# One single frame at 1080p: te_frame_copy on a warm graph against one ffmpeg run per frame.
engine=$($run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so" copy)
start=$(date +%s.%N)
for i in $(seq 0 19); do
  $run ffmpeg -nostdin -hide_banner -loglevel error -ss "$(printf %.3f "$(echo "$i * 13 / 30" | bc -l)")" -i "$media/a.webm" \
    -frames:v 1 -pix_fmt rgba -f rawvideo -y /dev/null
done
end=$(date +%s.%N)
ffmpeg_ms=$(echo "($end - $start) * 1000 / 20" | bc -l)
echo "te_frame_copy 1080p: $engine ms a frame; ffmpeg -ss: $(printf %.2f "$ffmpeg_ms") ms; ratio ffmpeg/engine $(echo "$ffmpeg_ms / $engine" | bc -l | cut -c1-5)"
