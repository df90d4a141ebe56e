#!/usr/bin/env bash
# Times every effect kernel and FFmpeg's nearest filter on this machine in one run and prints per-
# frame ratios (ours / FFmpeg; below 1 means we are faster). Each filter gets its widest native
# format (the first of a list, widest first, that FFmpeg feeds it without inserting a
# conversion), printed beside it. Our kernels run on the calling thread (the grade on the
# pool), so every filter runs on one thread, and eq also on eight against the grade on eight.
# For a filter with only 8-bit forms the per-byte ratio counts the frame bytes each side moves
# (RGBA32F 16 per pixel, yuv444p 3); that is the figure to hold against 1 there.
# Every figure is the fastest of several runs, since the machine may be busy with other work.
# Usage: tools/bench_fx_vs_ffmpeg.sh [build-dir] [repetitions] [size]
#   (the build needs -DTALVO_BENCH=ON; a release build gives the meaningful numbers).
set -euo pipefail
build=${1:-build/fx-bench}
reps=${2:-3}
size=${3:-1920x1080}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ ! -x "$build/bin/te_fx_bench" ]; then
  cmake --preset release -B "$build" -DTALVO_COMPONENTS="te_time;te_types;te_image;te_fx;bench" -DTALVO_BENCH=ON \
    -DTALVO_TESTS=OFF >/dev/null
  cmake --build "$build" --target te_fx_bench >/dev/null
fi
frames=20
w=${size%x*}
json=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$json" "$work"' EXIT
"$build/bin/te_fx_bench" --benchmark_format=json --benchmark_min_time=0.05 --benchmark_repetitions="$reps" \
  --benchmark_filter="BM_Fx/.*/$w/f32|BM_Grade" >"$json" 2>/dev/null
# shellcheck source=tools/bench_lib.sh
source "$root/tools/bench_lib.sh"

formats="gbrpf32le gbrapf32le rgba64le gbrap16le gbrp16le yuva444p16le yuv444p16le rgba gbrap gbrp yuva444p yuv444p yuv420p"
declare -A bytes=([gbrpf32le]=12 [gbrapf32le]=16 [rgba64le]=8 [gbrap16le]=8 [gbrp16le]=6 [yuva444p16le]=8
                  [yuv444p16le]=6 [rgba]=4 [gbrap]=4 [gbrp]=3 [yuva444p]=4 [yuv444p]=3 [yuv420p]=1.5)
widest() {  # filter -> the first format FFmpeg hands the filter unconverted
  local f
  for f in $formats; do
    if ffmpeg -nostdin -v debug -f lavfi -i "testsrc2=s=64x64:r=25" -frames:v 1 -vf "format=$f,$1" -f null - 2>&1 |
        grep -q "between the filter 'Parsed_format_0'"; then
      continue
    fi
    echo "$f"
    return
  done
  echo yuv420p
}

printf '%-34s %-40s %-12s %10s %10s %8s %9s\n' kernel filter format ours_ms ffmpeg_ms ratio per_byte
compare() {  # kernel, our benchmark name, ffmpeg filter [filter threads]
  local fmt a b
  fmt=$(widest "$3")
  a=$(ours "$2")
  b=$(ffmpeg_ms "$size" "$fmt" "$3" "${4:-1}")
  local per_byte
  per_byte=$(python3 -c "print(f'{($a / 16) / ($b / ${bytes[$fmt]}):9.2f}')")
  printf '%-34s %-40s %-12s %10.3f %10.3f %s %s\n' "$1" "${3:0:40}" "$fmt" "$a" "$b" "$(ratio "$a" "$b")" "$per_byte"
}
fx() { echo "BM_Fx/$1/$w/f32/real_time"; }

# A camera path for vidstabtransform, detected once on the same source.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=$size:r=25" -frames:v $frames \
  -vf "vidstabdetect=result=$work/path.trf" -f null -

compare "grade (1 thread)" BM_GradeThreads/1/real_time "eq=contrast=1.2:brightness=0.05:gamma=0.8:saturation=1.3"
compare "grade (8 threads)" BM_GradeThreads/8/real_time "eq=contrast=1.2:brightness=0.05:gamma=0.8:saturation=1.3" 8
compare "lift_gamma_gain" "$(fx talvo.colour.lift_gamma_gain)" "colorlevels=rimin=0.05:gimax=0.9"
compare "balance" "$(fx talvo.colour.balance)" "colorbalance=rs=0.05:gm=0.03:bh=-0.04"
compare "curves" "$(fx talvo.colour.curves)" "curves=master='0/0 0.5/0.7 1/1':green='0/0 0.5/0.7 1/1'"
compare "channel_mixer" "$(fx talvo.colour.channel_mixer)" "colorchannelmixer=rr=0.8:rg=0.2:gr=0.1:gg=0.9:bg=0.1:bb=0.9"
compare "temperature" "$(fx talvo.colour.temperature)" "colortemperature=temperature=5000"
compare "hue" "$(fx talvo.colour.hue)" "hue=h=40"
compare "greyscale" "$(fx talvo.colour.greyscale)" "hue=s=0"
compare "invert" "$(fx talvo.colour.invert)" "negate"
python3 - "$work/x.cube" <<'PY'
import sys
n = 33
with open(sys.argv[1], "w") as f:
    f.write(f"LUT_3D_SIZE {n}\n")
    for b in range(n):
        for g in range(n):
            for r in range(n):
                f.write(f"{(r / (n - 1)) ** 2:.6f} {g / (n - 1):.6f} {(b / (n - 1)) ** 0.5:.6f}\n")
PY
compare "lut3d" "$(fx talvo.colour.lut3d)" "lut3d=file=$work/x.cube:interp=tetrahedral"
compare "ocio (baked table)" "$(fx talvo.colour.ocio)" "lut3d=file=$work/x.cube"
compare "vignette" "$(fx talvo.colour.vignette)" "vignette"
compare "grain" "$(fx talvo.colour.grain)" "noise=alls=20:allf=t"
compare "luma key" "$(fx talvo.key.luma)" "lumakey=threshold=0.1:tolerance=0.05:softness=0.05"
compare "chroma key" "$(fx talvo.key.chroma)" "chromakey=color=green:similarity=0.3:blend=0.1,despill"
compare "gaussian blur" "$(fx talvo.spatial.gaussian_blur)" "gblur=sigma=$(python3 -c "print(0.02 * $w / 3)")"
compare "box blur" "$(fx talvo.spatial.box_blur)" "avgblur=sizeX=$(python3 -c "print(round(0.02 * $w))")"
compare "unsharp" "$(fx talvo.spatial.unsharp)" "unsharp=13:13:0.8"
compare "transform" "$(fx talvo.geometry.transform)" "rotate=7*PI/180:bilinear=0"
compare "crop" "$(fx talvo.geometry.crop)" "crop=iw*0.85:ih*0.88"
compare "flip_h" "$(fx talvo.geometry.flip_h)" "hflip"
compare "flip_v" "$(fx talvo.geometry.flip_v)" "vflip"
compare "rotate_90" "$(fx talvo.geometry.rotate_90)" "transpose=clock"
compare "stabilise" "$(fx talvo.geometry.stabilise)" "vidstabtransform=input=$work/path.trf"

printf '\nthe grade'"'"'s per-pixel stage against its frame kernel, one thread:\n'
printf '%-34s %10.3f %10.3f %s\n' "stage / frame kernel" "$(ours BM_GradeStage/real_time)" \
  "$(ours BM_GradeThreads/1/real_time)" "$(ratio "$(ours BM_GradeStage/real_time)" "$(ours BM_GradeThreads/1/real_time)")"
