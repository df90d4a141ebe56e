#!/usr/bin/env bash
# Per-frame time of the text generators against FFmpeg's text filters on one thread, each timed
# by its bench filter on an rgba frame of the same size: title against drawtext with static
# text, timecode against drawtext's timecode, subtitles against the subtitles filter (libass),
# steady and across cue changes. Same font file, pixel size, colour, outline and shadow.
# The zero fill of our RGBA32F frame is printed apart, beside a memset of the same bytes.
# Usage: tools/bench_text_vs_ffmpeg.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
bench="$build/bin/te_text_gen_bench"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=200

# Our milliseconds per frame for one benchmark name.
ours() {
  "$bench" --benchmark_filter="^$1\$" --benchmark_min_time=1 --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"])'
}

# FFmpeg's average milliseconds per frame for one filter between the bench marks.
theirs() {  # size filter
  ffmpeg -nostdin -hide_banner -threads 1 -filter_threads 1 -f lavfi -i "color=black:s=$1:r=25,format=rgba" \
    -frames:v $frames -vf "bench=start,$2,bench=stop" -f null - 2>&1 |
    grep -o 'avg:[0-9.]*' | tail -1 | cut -d: -f2 | python3 -c 'import sys; print(float(sys.stdin.read())*1000)'
}

ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }

for size in 1920x1080 3840x2160; do
  w=${size%x*}
  h=${size#*x}
  px=$(python3 -c "print(round(0.08 * $h))")
  border=$(python3 -c "print(max(1, round(0.002 * $h)))")
  shadow=$(python3 -c "print(round(0.002 * $w))")
  look="fontfile=$font:fontsize=$px:fontcolor=white:borderw=$border:bordercolor=black:shadowx=$shadow:shadowy=$shadow:shadowcolor=black@0.5:x=(w-text_w)/2:y=(h-text_h)/2"
  # Subtitle files: one cue the whole time, or a new cue every frame (40 ms each).
  : > "$work/steady.srt"
  printf '1\n00:00:00,000 --> 00:01:00,000\nCue number 1 of the file\nsecond line\n' > "$work/steady.srt"
  : > "$work/change.srt"
  for k in $(seq 0 $((frames - 1))); do
    a=$((k * 40))
    b=$((a + 40))
    printf '%d\n00:00:%02d,%03d --> 00:00:%02d,%03d\nCue number %d of the file\nsecond line\n\n' \
      $((k + 1)) $((a / 1000)) $((a % 1000)) $((b / 1000)) $((b % 1000)) $((k + 1)) >> "$work/change.srt"
  done
  # libass sizes in the 288-line script space FFmpeg gives SubRip files.
  style="FontName=DejaVu Sans,Fontsize=$(python3 -c 'print(0.05 * 288)'),Outline=$(python3 -c 'print(0.002 * 288)'),Shadow=$(python3 -c 'print(0.002 * 288)')"
  echo "== $size"
  printf '%-18s %10s %10s %8s\n' case ours_ms ffmpeg_ms ratio
  row() {  # name ours theirs
    printf '%-18s %10.3f %10.3f %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"
  }
  row title "$(ours "TitleStatic/$w/$h")" "$(theirs $size "drawtext=$look:text='Talvo title text'")"
  row timecode "$(ours "TimecodeFrame/$w/$h")" \
    "$(theirs $size "drawtext=$look:timecode='00\:00\:00\:00':rate=25")"
  row subtitles_steady "$(ours "SubtitlesSteady/$w/$h")" \
    "$(theirs $size "subtitles=$work/steady.srt:fontsdir=$(dirname $font):force_style='$style'")"
  row subtitles_change "$(ours "SubtitlesChange/$w/$h")" \
    "$(theirs $size "subtitles=$work/change.srt:fontsdir=$(dirname $font):force_style='$style'")"
  printf '%-18s %10.3f (memset of the same bytes %.3f)\n' zero_fill "$(ours "ZeroFill/$w/$h")" "$(ours "Memset/$w/$h")"
  printf '%-18s %10.3f\n' title_reveal "$(ours "TitleReveal/$w/$h")"
done
