#!/usr/bin/env bash
# Decode speed of the engine's video reader against the ffmpeg program on the same 1080p file, and
# encode speed of the engine's output writer against the ffmpeg program on the same pictures with
# the same encoder settings (VP9 and AV1 at constant quality 30, FFmpeg's own encoder defaults).
# Each side runs a short and a clip twice as long: the difference is the cost of the frames alone,
# and what is left of the short run is the fixed cost of starting (for ffmpeg, the program's own
# start as well). Every figure is printed as a time ratio, ours / ffmpeg: below 1 means we are faster.
# Usage: bench/te_media_ffmpeg.sh <build dir configured with -DTALVO_BENCH=ON> [runs]
set -euo pipefail
build=${1:?build directory}
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tools/bench_lib.sh
source "$(dirname "$0")/../tools/bench_lib.sh"
fastest_ms() { python3 -c "print($(fastest "$@") * 1000)"; }  # command... -> fastest wall time in ms
ours_ms() {  # benchmark filter, environment... -> milliseconds per iteration of the one benchmark, bytes written
  local filter=$1
  shift
  env "$@" "$build/bin/te_media_bench" --benchmark_filter="$filter" --benchmark_min_time=1 \
    --benchmark_repetitions="$runs" --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print(min(b["real_time"] for b in runs), int(runs[0].get("file_bytes", 0)))'
}
# label, frames of the short run, short and long times of ours, then of ffmpeg (ms)
report() {
  python3 - "$@" <<'PY'
import sys
label, n = sys.argv[1], int(sys.argv[2])
os_, ol, fs, fl = map(float, sys.argv[3:7])
of, ff = (ol - os_) / n, (fl - fs) / n
ostart, fstart = os_ - n * of, fs - n * ff
print(f"{label + ' per frame':<28} {of:10.3f} {ff:10.3f} {of / ff:8.2f}")
print(f"{label + ' start-up':<28} {ostart:10.3f} {fstart:10.3f} {ostart / fstart:8.2f}")
PY
}
printf '%-28s %10s %10s %8s\n' "" ours_ms ffmpeg_ms ratio

# Decoding: 5 and 10 seconds of 1080p FFV1.
short=150
for n in $short $((2 * short)); do
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v $n -c:v ffv1 -g 30 -pix_fmt yuv420p \
    "file:$work/decode$n.mkv"
done
read -r o_short _ < <(ours_ms DecodeSequential TE_MEDIA_BENCH_FILE="$work/decode$short.mkv")
read -r o_long _ < <(ours_ms DecodeSequential TE_MEDIA_BENCH_FILE="$work/decode$((2 * short)).mkv")
f_short=$(fastest_ms ffmpeg -nostdin -v error -i "file:$work/decode$short.mkv" -f null -)
f_long=$(fastest_ms ffmpeg -nostdin -v error -i "file:$work/decode$((2 * short)).mkv" -f null -)
report "decode FFV1 1080p" $short "$o_short" "$o_long" "$f_short" "$f_long"

# Encoding: the same raw pictures, the same encoders, constant quality 30, BT.709 tags, default threads.
size=640x360
short=60
sizes=
for n in $short $((2 * short)); do
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=$size:rate=25 -frames:v $n -f rawvideo -pix_fmt yuv420p \
    "file:$work/raw$n.yuv"
done
ffmpeg_encode() {  # frames codec container
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s $size -r 25 -i "file:$work/raw$1.yuv" -c:v "$2" -crf 30 \
    -b:v 0 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv -chroma_sample_location left \
    -f "$3" "file:$work/out$1.$3"
}
for pair in "Vp9 libvpx-vp9 webm" "Av1 libsvtav1 matroska"; do
  set -- $pair
  read -r o_short _ < <(ours_ms "Encode/$1" TE_MEDIA_BENCH_RAW="$work/raw$short.yuv" TE_MEDIA_BENCH_RAW_SIZE=$size)
  read -r o_long o_bytes < <(ours_ms "Encode/$1" TE_MEDIA_BENCH_RAW="$work/raw$((2 * short)).yuv" \
                               TE_MEDIA_BENCH_RAW_SIZE=$size)
  f_short=$(fastest_ms ffmpeg_encode $short "$2" "$3")
  f_long=$(fastest_ms ffmpeg_encode $((2 * short)) "$2" "$3")
  report "encode $1 $size" $short "$o_short" "$o_long" "$f_short" "$f_long"
  sizes="$sizes $1 ours $o_bytes ffmpeg $(stat -c %s "$work/out$((2 * short)).$3");"
done
# To see that both sides encoded alike: the bytes of the longer clip.
echo "file bytes:$sizes"
