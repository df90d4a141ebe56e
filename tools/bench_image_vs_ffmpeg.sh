#!/usr/bin/env bash
# Times the image library's hot paths and FFmpeg's own filters on this machine in one run and
# prints per-frame ratios (ours / FFmpeg; below 1 means we are faster).
# Usage: tools/bench_image_vs_ffmpeg.sh [build-dir]   (the build needs -DTALVO_BENCH=ON)
set -euo pipefail
build=${1:-build/image-bench}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ ! -x "$build/bin/te_image_bench" ]; then
  cmake --preset dev -B "$build" -DTALVO_COMPONENTS="te_time;te_types;te_image;bench" -DTALVO_BENCH=ON >/dev/null
  cmake --build "$build" --target te_image_bench >/dev/null
fi
frames=60
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bin/te_image_bench" --benchmark_format=json --benchmark_min_time=0.2 >"$json" 2>/dev/null

ours() {  # benchmark name -> milliseconds per frame
  python3 - "$json" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b["name"] == sys.argv[2]:
        t = b["real_time"]
        unit = b.get("time_unit", "ns")
        print(t * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]); break
PY
}

ffmpeg_ms() {  # size, filter -> milliseconds per frame (source generation subtracted)
  local size=$1 vf=$2 base with
  base=$( { /usr/bin/time -f %e ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=$size:r=25" -frames:v $frames \
            -vf format=rgba -f null - -benchmark; } 2>&1 | tail -1)
  with=$( { /usr/bin/time -f %e ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=$size:r=25" -frames:v $frames \
            -vf "format=rgba,$vf" -f null - -benchmark; } 2>&1 | tail -1)
  python3 -c "print(max(($with - $base) * 1000 / $frames, 0.001))"
}

printf '%-40s %12s %12s %8s\n' operation ours_ms ffmpeg_ms ratio
compare() {  # label, our benchmark name, size, ffmpeg filter
  local a b
  a=$(ours "$2")
  b=$(ffmpeg_ms "$3" "$4")
  printf '%-40s %12.3f %12.3f %8.2f\n' "$1" "$a" "$b" "$(python3 -c "print($a / $b)")"
}
for s in 1920x1080 3840x2160; do
  w=${s%x*}; h=${s#*x}
  compare "scale triangle $s" "BM_Scale/triangle/$w/$h/real_time" "$s" "scale=$((w / 2 + 3)):$((h / 2 + 1)):flags=bilinear"
  compare "scale lanczos3 $s" "BM_Scale/lanczos3/$w/$h/real_time" "$s" "scale=$((w / 2 + 3)):$((h / 2 + 1)):flags=lanczos"
  compare "pack rgba32f->yuv420p $s" "BM_Pack/rgba32f_to_yuv420p/$w/$h/real_time" "$s" "format=yuv420p"
  compare "unpack yuv420p->rgba32f $s" "BM_Unpack/yuv420p_to_rgba32f/$w/$h/real_time" "$s" "format=yuv420p,format=gbrpf32le"
  compare "deinterlace adaptive $s" "BM_Deinterlace/$w/$h/real_time" "$s" "format=yuv420p,yadif=mode=0"
  for r in 1 8 64; do
    compare "blur gaussian r$r $s" "BM_Blur/$w/$h/$r/real_time" "$s" "gblur=sigma=$(python3 -c "print($r / 3)")"
  done
done
printf '\nconversions against memcpy of one RGBA32F frame:\n'
for s in 1920/1080 3840/2160; do
  m=$(ours "BM_Memcpy/$s/real_time")
  for b in BM_Unpack/nv12_to_rgba32f BM_Pack/rgba32f_to_nv12 BM_ToFormat/rgba8_to_rgba32f; do
    a=$(ours "$b/$s/real_time")
    printf '%-40s %12.3f %12.3f %8.2f\n' "$b $s" "$a" "$m" "$(python3 -c "print($a / $m)")"
  done
done
