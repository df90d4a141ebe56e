#!/usr/bin/env bash
# Times the picture transitions beside FFmpeg's xfade (one filter thread, gbrapf32le, every frame
# inside the transition) and the crossfade beside acrossfade, in one run, and prints the ratios
# (ours / FFmpeg; below 1 means we are faster). Our kernels run on the calling thread.
# Usage: tools/bench_transitions_vs_ffmpeg.sh [build-dir] [repetitions]
#   (the build needs -DTALVO_BENCH=ON; a release build gives the meaningful numbers).
set -euo pipefail
build=${1:-build/transitions-bench}
reps=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ ! -x "$build/bin/te_transitions_bench" ]; then
  cmake --preset release -B "$build" -DTALVO_COMPONENTS="te_time;te_types;te_image;te_audio;te_fx;te_transitions;bench" \
    -DTALVO_BENCH=ON -DTALVO_TESTS=OFF >/dev/null
  cmake --build "$build" --target te_transitions_bench >/dev/null
fi
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bin/te_transitions_bench" --benchmark_format=json --benchmark_min_time=0.1 --benchmark_repetitions="$reps" \
  --benchmark_filter='1920/1080/0(/[0-9]+)*/real_time|BM_Crossfade/8192/0' >"$json" 2>/dev/null
# shellcheck source=tools/bench_lib.sh
source "$root/tools/bench_lib.sh"

xfade_ms() {  # transition -> mean ms per frame through xfade, fastest of $reps runs
  local best= t
  for _ in $(seq "$reps"); do
    t=$(ffmpeg -nostdin -v info -filter_threads 1 -f lavfi -i "testsrc2=s=1920x1080:r=25:d=2" \
          -f lavfi -i "testsrc2=s=1920x1080:r=25:d=2" -filter_complex \
          "[0]format=gbrapf32le,bench=start[a];[1]format=gbrapf32le[b];[a][b]xfade=transition=$1:duration=1.9:offset=0,bench=stop" \
          -frames:v 45 -f null - 2>&1 | grep -o 'avg:[0-9.e-]*' | tail -1 | cut -d: -f2)
    best=$(python3 -c "print(min(float('$t'), float('${best:-$t}')))")
  done
  python3 -c "print($best * 1000)"
}

printf '%-22s %-12s %10s %10s %8s\n' ours xfade ours_ms ffmpeg_ms ratio
compare() {  # label, our benchmark, xfade transition
  local a b
  a=$(ours "$2")
  b=$(xfade_ms "$3")
  printf '%-22s %-12s %10.3f %10.3f %s\n' "$1" "$3" "$a" "$b" "$(ratio "$a" "$b")"
}
compare dissolve BM_Dissolve/1920/1080/0/real_time fade
compare dip BM_Dip/1920/1080/0/real_time fadeblack
compare wipe BM_Wipe/1920/1080/0/0/0/real_time wipeleft
compare iris_circle BM_Wipe/1920/1080/0/1/0/real_time circleopen
compare iris_box BM_Wipe/1920/1080/0/2/0/real_time rectcrop
compare clock BM_Wipe/1920/1080/0/5/0/real_time radial
compare barn BM_Wipe/1920/1080/0/6/0/real_time horzopen
compare slide BM_Slide/1920/1080/0/0/real_time slideleft
compare push BM_Slide/1920/1080/0/1/real_time slideleft

# The crossfade on 8192-frame stereo blocks against acrossfade over 60 s of 48 kHz stereo.
ours_block=$(ours BM_Crossfade/8192/0)
best=
for _ in $(seq "$reps"); do
  s=$(date +%s.%N)
  ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:r=48000:d=60" -f lavfi -i "sine=f=550:r=48000:d=60" \
    -filter_complex "[0]aformat=fltp:channel_layouts=stereo[a];[1]aformat=fltp:channel_layouts=stereo[b];[a][b]acrossfade=d=59:c1=qsin:c2=qsin" \
    -f null - 2>/dev/null
  e=$(date +%s.%N)
  t=$(python3 -c "print(($e - $s) * 1000)")
  best=$(python3 -c "print(min(float('$t'), float('${best:-$t}')))")
done
per_block=$(python3 -c "print($best / (60 * 48000 / 8192))")
printf '%-22s %-12s %10.3f %10.3f %s  (ms per 8192-frame block; ffmpeg includes decoding the sines)\n' \
  crossfade acrossfade "$ours_block" "$per_block" "$(ratio "$ours_block" "$per_block")"
