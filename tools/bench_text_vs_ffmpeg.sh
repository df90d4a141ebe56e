#!/usr/bin/env bash
# Times the text library against FFmpeg on this machine in one run and prints the ratios
# (ours / FFmpeg; below 1 means we are faster):
#   - one "00:00:00:00" timecode frame at 86.4 px: our render-form layout, engraving and paint,
#     against drawtext with the same font, size and colour on a 1920x1080 RGBA frame, both on one
#     thread, FFmpeg's side timed by its bench filter;
#   - reading an 8 MiB SubRip file: te-text-tool subs against ffmpeg -i x.srt -f null -.
# Every figure is the fastest of several runs, since the machine may be busy with other work.
# Usage: tools/bench_text_vs_ffmpeg.sh [build-dir] [repetitions]
set -euo pipefail
build=${1:-build/text-bench}
reps=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ ! -x "$build/bin/te_text_bench" ] || [ ! -x "$build/bin/te-text-tool" ]; then
  cmake --preset release -B "$build" -DTALVO_COMPONENTS="te_time;te_types;te_image;te_text;bench" -DTALVO_BENCH=ON >/dev/null
  cmake --build "$build" --target te_text_bench te-text-tool >/dev/null
fi
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours_ms=$("$build/bin/te_text_bench" --benchmark_filter='^BM_TimecodeFrame$' --benchmark_format=json \
  --benchmark_repetitions="$reps" 2>/dev/null | python3 -c '
import json, sys
data = json.load(sys.stdin)
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
print(min(b["real_time"] * scale[b["time_unit"]] for b in data["benchmarks"] if b.get("run_type") == "iteration"))')

best=
for _ in $(seq "$reps"); do
  t=$(ffmpeg -nostdin -v info -threads 1 -filter_threads 1 -f lavfi -i "color=c=black@0:s=1920x1080:r=25" \
        -frames:v 100 -vf "format=rgba,bench=start,drawtext=fontfile=$font:text='00\:00\:00\:00':fontsize=86.4:fontcolor=white,bench=stop" \
        -f null - 2>&1 | grep -o 'min:[0-9.e-]*' | tail -1 | cut -d: -f2)
  best=$(python3 -c "print(min(float('$t'), float('${best:-$t}')))")
done
ffmpeg_ms=$(python3 -c "print($best * 1000)")

# An 8 MiB SubRip file of about 100000 cues.
python3 - "$work/x.srt" <<'PY'
import sys
out, i = [], 0
size = 0
while size < 8 * 1024 * 1024 - 512:
    s, e = i * 80, i * 80 + 70
    c = lambda t: "%02d:%02d:%02d,%03d" % (t // 36000, t // 600 % 60, t // 10 % 60, t % 10 * 100)
    block = "%d\n%s --> %s\n<i>Line number %d</i> of the file\nsecond line\n\n" % (i + 1, c(s), c(e), i)
    out.append(block)
    size += len(block.encode())
    i += 1
open(sys.argv[1], "w").write("".join(out))
PY
seconds() {  # command... -> fastest wall time in ms over $reps runs
  local best= t0 t1 t
  for _ in $(seq "$reps"); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    t=$(( (t1 - t0) / 1000 ))
    best=$(( ${best:-$t} < t ? ${best:-$t} : t ))
  done
  python3 -c "print($best / 1000)"
}
ours_srt=$(seconds "$build/bin/te-text-tool" subs "$work/x.srt")
ffmpeg_srt=$(seconds ffmpeg -nostdin -v error -i "$work/x.srt" -f null -)

printf '%-44s %10s %10s %8s\n' "case" "ours ms" "FFmpeg ms" "ratio"
printf '%-44s %10.3f %10.3f %8.2f\n' "timecode frame 86.4 px (render, engrave, paint)" "$ours_ms" "$ffmpeg_ms" \
  "$(python3 -c "print($ours_ms / $ffmpeg_ms)")"
printf '%-44s %10.3f %10.3f %8.2f\n' "8 MiB SubRip (whole program)" "$ours_srt" "$ffmpeg_srt" \
  "$(python3 -c "print($ours_srt / $ffmpeg_srt)")"
