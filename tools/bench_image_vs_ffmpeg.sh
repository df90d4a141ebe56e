#!/usr/bin/env bash
# Times the image library's hot paths and FFmpeg's own filters on this machine in one run and
# prints per-frame ratios (ours / FFmpeg; below 1 means we are faster), then the row-parallel
# conversions against a threaded copy of the same number of bytes (the memory-bandwidth bound).
# Blur, warp and deinterlacing run on the caller's thread (several frames go through them at once
# on different threads), so they are also compared with FFmpeg's filter on one thread. Every row
# states the threads each side was given (ours: the row pool's, all cores, or the caller's one).
# Each FFmpeg filter is fed a format it takes as it is, so no conversion runs inside its timed
# window: its blur gets planar float (ours reads and writes 8-bit RGBA, converting to float and back
# inside our time), and the deinterlacer is yadif without its spatial check (mode 2), which still
# reads the frames before and after for its motion test where ours looks within the one frame.
# Every figure is the fastest of several runs, since the machine may be busy with other work.
# Usage: tools/bench_image_vs_ffmpeg.sh [build-dir] [repetitions] [baseline-build-dir]
#   (the build needs -DTALVO_BENCH=ON; a release build gives the meaningful numbers). With a
#   baseline build (say, of an earlier commit) its times and ratios are printed beside ours.
set -euo pipefail
build=${1:-build/image-bench}
reps=${2:-5}
baseline=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ ! -x "$build/bin/te_image_bench" ]; then
  cmake --preset release -B "$build" -DTALVO_COMPONENTS="te_time;te_types;te_image;bench" -DTALVO_BENCH=ON >/dev/null
  cmake --build "$build" --target te_image_bench >/dev/null
fi
frames=40
json=$(mktemp)
base_json=$(mktemp)
trap 'rm -f "$json" "$base_json"' EXIT
run_bench() {  # binary, output file
  "$1" --benchmark_format=json --benchmark_min_time=0.05 --benchmark_repetitions="$reps" >"$2" 2>/dev/null
}
run_bench "$build/bin/te_image_bench" "$json"
[ -n "$baseline" ] && run_bench "$baseline/bin/te_image_bench" "$base_json"

# shellcheck source=tools/bench_lib.sh
source "$root/tools/bench_lib.sh"
before() {  # benchmark name, reference ms -> baseline ms and ratio columns, when there is a baseline
  [ -z "$baseline" ] && return 0
  local c
  c=$(ours "$1" "$base_json")
  printf ' %12.3f %s' "$c" "$(ratio "$c" "$2")"
}
head_extra=
[ -n "$baseline" ] && head_extra=$(printf ' %12s %8s' before_ms before)
cores=$(nproc)
printf '%-40s %12s %4s %12s %4s %8s %12s %8s%s\n' operation ours_ms thr ffmpeg_ms thr ratio ffmpeg_1t_ms ratio_1t \
  "$head_extra"
compare() {  # label, our benchmark name, our threads, size, source format, ffmpeg filter [one-thread too]
  local a b one=
  a=$(ours "$2")
  b=$(ffmpeg_ms "$4" "$5" "$6" "$cores")
  if [ -n "${7:-}" ]; then
    local c
    c=$(ffmpeg_ms "$4" "$5" "$6" 1)
    one=$(printf ' %12.3f %s' "$c" "$(ratio "$a" "$c")")
  else
    one=$(printf ' %12s %8s' - -)
  fi
  printf '%-40s %12.3f %4s %12.3f %4s %s%s%s\n' "$1" "$a" "$3" "$b" "$cores" "$(ratio "$a" "$b")" "$one" \
    "$(before "$2" "$b")"
}
for s in 1920x1080 3840x2160; do
  w=${s%x*}; h=${s#*x}
  half="$((w / 2 + 3)):$((h / 2 + 1))"
  compare "scale nearest $s" "BM_Scale/nearest/$w/$h/real_time" "$cores" "$s" rgba "scale=$half:flags=neighbor"
  compare "scale triangle $s" "BM_Scale/triangle/$w/$h/real_time" "$cores" "$s" rgba "scale=$half:flags=bilinear"
  compare "scale catmull-rom $s" "BM_Scale/catmull_rom/$w/$h/real_time" "$cores" "$s" rgba \
    "scale=$half:flags=bicubic:param0=0:param1=0.5"
  compare "scale lanczos3 $s" "BM_Scale/lanczos3/$w/$h/real_time" "$cores" "$s" rgba \
    "scale=$half:flags=lanczos:param0=3"
  compare "warp triangle $s" "BM_Warp/$w/$h/real_time" 1 "$s" rgba "rotate=0.17:bilinear=1" one
  compare "pack rgba32f->yuv420p $s" "BM_Pack/rgba32f_to_yuv420p/$w/$h/real_time" "$cores" "$s" gbrpf32le \
    "format=yuv420p"
  compare "unpack yuv420p->rgba32f $s" "BM_Unpack/yuv420p_to_rgba32f/$w/$h/real_time" "$cores" "$s" yuv420p \
    "format=gbrpf32le"
  compare "deinterlace adaptive (yadif 2) $s" "BM_Deinterlace/$w/$h/real_time" 1 "$s" yuv420p "yadif=mode=2" one
  for r in 1 8 64; do
    compare "blur gaussian r$r (float) $s" "BM_Blur/$w/$h/$r/real_time" 1 "$s" gbrapf32le \
      "gblur=sigma=$(python3 -c "print($r / 3)")" one
  done
done

printf '\nrow-parallel conversions against a threaded copy of the same bytes (read + written):\n'
printf '%-40s %12s %12s %8s%s\n' conversion ours_ms copy_ms ratio "$head_extra"
for s in 1920/1080 3840/2160; do
  for pair in "BM_Unpack/yuv420p_to_rgba32f yuv420_and_rgba32f" "BM_Unpack/nv12_to_rgba32f yuv420_and_rgba32f" \
              "BM_Pack/rgba32f_to_yuv420p yuv420_and_rgba32f" "BM_Pack/rgba32f_to_nv12 yuv420_and_rgba32f" \
              "BM_ToFormat/rgba8_to_rgba32f rgba8_and_rgba32f" "BM_ToFormat/rgba32f_to_rgba8 rgba8_and_rgba32f"; do
    set -- $pair
    a=$(ours "$1/$s/real_time")
    m=$(ours "BM_Copy/$2/$s/real_time")
    printf '%-40s %12.3f %12.3f %s%s\n' "$1 $s" "$a" "$m" "$(ratio "$a" "$m")" "$(before "$1/$s/real_time" "$m")"
  done
done

# Pack must also write its two full-resolution float chroma planes and read them back: 16 bytes
# per pixel of source, 1.5 of output and 2 x 2 x 4 of chroma planes, against the copy's 17.5.
printf '\npack against the copy, counting the bytes its two passes must move (33.5 per pixel, copy 17.5):\n'
printf '%-40s %12s %12s %8s\n' conversion ours_ms copy_ms ratio
for s in 1920/1080 3840/2160; do
  for b in BM_Pack/rgba32f_to_yuv420p BM_Pack/rgba32f_to_nv12; do
    a=$(ours "$b/$s/real_time")
    m=$(ours "BM_Copy/yuv420_and_rgba32f/$s/real_time")
    printf '%-40s %12.3f %12.3f %s\n' "$b $s" "$a" "$m" "$(python3 -c "print(f'{$a / $m * 17.5 / 33.5:8.2f}')")"
  done
done

printf '\nwithout an FFmpeg counterpart here:\n'
for b in BM_Scopes BM_PolygonMask; do
  for s in 1920/1080 3840/2160; do
    printf '%-40s %12.3f' "$b $s" "$(ours "$b/$s/real_time")"
    [ -n "$baseline" ] && printf ' %12s %8s %12.3f' '' '' "$(ours "$b/$s/real_time" "$base_json")"
    printf '\n'
  done
done
