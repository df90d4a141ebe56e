#!/bin/sh
# The real-time preview beside ffmpeg's decode and xfade of the same clips, both on cores 0 and 1.
# CORES (default 0,1) picks the cores, e.g. CORES=0-7 for eight.
#   bench/te_preview_realtime.sh <build folder>   (configured with -DTALVO_BENCH=ON)
set -eu
build="$1"
media="$build/bench_preview_media"
sh "$(dirname "$0")/preview_media.sh" "$media"
run="taskset -c ${CORES:-0,1}"
echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
$run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so"
$run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so" paced
# H.264 with the encoder's key-frame distance (250) and with a key frame every second, RUNS times each.
for keys in "" -1s; do
  for _ in $(seq "${RUNS:-1}"); do
    printf 'H.264 (%s), load %s: ' "${keys:-default keys}" "$(cut -d' ' -f1 /proc/loadavg)"
    $run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so" play "a$keys.mp4" "b$keys.mp4"
  done
done
[ -n "${PLAY_ONLY:-}" ] && exit 0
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
# Paused seeks: the first picture after open and after seven seeks, with a key frame every second and
# with the encoder's own distance, beside ffmpeg's accurate seek to the same frame on the same cores
# (both clips' frames, blended, for a frame in the dissolve).
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for keys in -1s ""; do
  lines=$($run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so" seek "a$keys.mp4" "b$keys.mp4")
  echo "$lines" | sed -n 's/^open \([^ ]*\) \(.*\)/engine ('"${keys:-default keys}"'): first picture after open \1 ms (\2 ms CPU)/p'
  : >"$media/seeks"
  echo "$lines" | grep '^seek ' | while read -r _ frame wall cpu; do
    at() { printf %.4f "$(echo "($1 + 0.5) / 30" | bc -l)"; }
    start=$(date +%s.%N)
    if [ "$frame" -lt 270 ]; then
      $run ffmpeg -nostdin -hide_banner -loglevel error -ss "$(at "$frame")" -i "$media/a$keys.mp4" -frames:v 1 -f null -
    elif [ "$frame" -ge 300 ]; then
      $run ffmpeg -nostdin -hide_banner -loglevel error -ss "$(at $((frame - 270)))" -i "$media/b$keys.mp4" -frames:v 1 -f null -
    else
      $run ffmpeg -nostdin -hide_banner -loglevel error -ss "$(at "$frame")" -i "$media/a$keys.mp4" \
        -ss "$(at $((frame - 270)))" -i "$media/b$keys.mp4" -filter_complex "[0:v][1:v]blend=all_mode=average" -frames:v 1 -f null -
    fi
    end=$(date +%s.%N)
    ff=$(echo "($end - $start) * 1000" | bc -l)
    printf 'seek to frame %s: engine %s ms (%s ms CPU), ffmpeg -ss %.1f ms\n' "$frame" "$wall" "$cpu" "$ff"
    printf '%s %s\n' "$wall" "$ff" >>"$media/seeks"
  done
  engine=$(cut -d' ' -f1 "$media/seeks" | median); ff=$(cut -d' ' -f2 "$media/seeks" | median)
  worst=$(cut -d' ' -f1 "$media/seeks" | sort -n | tail -1); ffworst=$(cut -d' ' -f2 "$media/seeks" | sort -n | tail -1)
  echo "seeks (${keys:-default keys}): engine median $engine ms, worst $worst ms; ffmpeg median $(printf %.1f "$ff") ms," \
    "worst $(printf %.1f "$ffworst") ms; ratio engine/ffmpeg $(echo "$engine / $ff" | bc -l | cut -c1-5)"
done
