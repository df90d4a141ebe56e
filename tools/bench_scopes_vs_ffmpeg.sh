#!/usr/bin/env bash
# Times te_scopes' answer (all four scopes from one measuring pass, written out as blocks) beside
# FFmpeg's histogram, waveform and vectorscope filters on the same frame size, in one run. FFmpeg
# needs one filter per scope, so its figure is the sum of the three.
# Usage: tools/bench_scopes_vs_ffmpeg.sh [build-dir] [repetitions]   (the build needs -DTALVO_BENCH=ON)
set -euo pipefail
build=${1:-build/scopes-bench}
reps=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ ! -x "$build/bin/te_scopes_bench" ]; then
  cmake --preset release -B "$build" -DTALVO_BENCH=ON -DTALVO_TESTS=OFF \
    -DTALVO_COMPONENTS="te_time;te_types;te_image;te_timeline;te_io;te_media;te_audio;te_audio_out;te_text;te_fx;te_transitions;te_graph;te_factory;te_sched;te_preview;te_present;te_render;te_export;te_ffi;bench" >/dev/null
  cmake --build "$build" --target te_scopes_bench >/dev/null
fi
frames=20
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bin/te_scopes_bench" --benchmark_format=json --benchmark_repetitions="$reps" >"$json" 2>/dev/null
# shellcheck source=tools/bench_lib.sh
source "$root/tools/bench_lib.sh"
# The scope filters make new frames, which lose the bench filter's start mark, so FFmpeg is timed
# whole: the run with the scope filter minus the same run without it, per frame, fastest of $reps.
run_s() {  # size, format, filter chain -> seconds of the fastest run
  local best= t
  for _ in $(seq "$reps"); do
    t=$(ffmpeg -nostdin -benchmark -f lavfi -i "testsrc2=s=$1:r=25" -frames:v $frames -vf "format=$2$3" -f null - 2>&1 |
          grep -o 'rtime=[0-9.]*' | cut -d= -f2)
    best=$(python3 -c "print(min(float('$t'), float('${best:-$t}')))")
  done
  echo "$best"
}
scope_ms() {  # size, format, filter -> ms per frame the filter adds
  local with without
  with=$(run_s "$1" "$2" ",$3")
  without=$(run_s "$1" "$2" "")
  python3 -c "print(max($with - $without, 0) / $frames * 1000)"
}
printf '%-10s %10s %10s %10s %10s %10s %8s\n' size ours_ms histogram waveform vectorscope ffmpeg_ms ratio
for size in 1920x1080 3840x2160; do
  a=$(ours "BM_ScopeAnswer/${size/x//}/real_time")
  h=$(scope_ms "$size" gbrp histogram)
  w=$(scope_ms "$size" gbrp waveform)
  v=$(scope_ms "$size" yuv444p vectorscope)
  sum=$(python3 -c "print($h + $w + $v)")
  printf '%-10s %10.2f %10.2f %10.2f %10.2f %10.2f %s\n' "$size" "$a" "$h" "$w" "$v" "$sum" "$(ratio "$a" "$sum")"
done
