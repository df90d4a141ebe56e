#!/usr/bin/env bash
# Decode throughput of the engine's video reader against the ffmpeg program on the same 1080p file,
# and encode throughput of the engine's output writer against the ffmpeg program on the same pictures
# with the same encoder settings (VP9 and AV1 at constant quality 30, FFmpeg's own encoder defaults).
# Usage: bench/te_media_ffmpeg.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/bench1080.mkv"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=5 -c:v ffv1 -g 30 -pix_fmt yuv420p "file:$file"

start=$(date +%s.%N)
ffmpeg -nostdin -v error -i "file:$file" -f null -
ffmpeg_s=$(echo "$(date +%s.%N) - $start" | bc)
frames=150

json=$(TE_MEDIA_BENCH_FILE="$file" "$build/bin/te_media_bench" --benchmark_filter=DecodeSequential \
       --benchmark_min_time=1 --benchmark_format=json)
engine_fps=$(echo "$json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["fps"])')
ffmpeg_fps=$(echo "$frames / $ffmpeg_s" | bc -l)
printf 'ffmpeg decode: %.1f fps\nengine decode: %.1f fps\nratio engine/ffmpeg: %.3f\n' \
  "$ffmpeg_fps" "$engine_fps" "$(echo "$engine_fps / $ffmpeg_fps" | bc -l)"

# Encoding: the same raw pictures, the same encoders, constant quality 30, BT.709 tags, default threads.
raw="$work/bench360.yuv"
size=640x360
enc_frames=60
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=$size:rate=25 -frames:v $enc_frames -f rawvideo -pix_fmt yuv420p \
  "file:$raw"
ffmpeg_encode_fps() {  # codec container extra-args...
  local codec=$1 container=$2
  shift 2
  local begin end
  begin=$(date +%s.%N)
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s $size -r 25 -i "file:$raw" -c:v "$codec" -crf 30 -b:v 0 \
    -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv -chroma_sample_location left \
    "$@" -f "$container" "file:$work/out.$container"
  end=$(date +%s.%N)
  echo "$enc_frames / ($end - $begin)" | bc -l
}
vp9_ffmpeg=$(ffmpeg_encode_fps libvpx-vp9 webm)
av1_ffmpeg=$(ffmpeg_encode_fps libsvtav1 matroska)
json=$(TE_MEDIA_BENCH_RAW="$raw" TE_MEDIA_BENCH_RAW_SIZE=$size "$build/bin/te_media_bench" --benchmark_filter='Encode/' \
       --benchmark_min_time=1 --benchmark_format=json)
read -r vp9_engine av1_engine vp9_bytes av1_bytes < <(echo "$json" | python3 -c '
import json, sys
b = {x["name"].split("/")[1]: x for x in json.load(sys.stdin)["benchmarks"]}
print(b["Vp9"]["fps"], b["Av1"]["fps"], int(b["Vp9"]["file_bytes"]), int(b["Av1"]["file_bytes"]))')
echo "file sizes VP9: ffmpeg $(stat -c %s "$work/out.webm") engine $vp9_bytes; AV1: ffmpeg $(stat -c %s "$work/out.matroska") engine $av1_bytes"
printf 'ffmpeg encode VP9: %.1f fps\nengine encode VP9: %.1f fps\nratio engine/ffmpeg VP9: %.3f\n' \
  "$vp9_ffmpeg" "$vp9_engine" "$(echo "$vp9_engine / $vp9_ffmpeg" | bc -l)"
printf 'ffmpeg encode AV1: %.1f fps\nengine encode AV1: %.1f fps\nratio engine/ffmpeg AV1: %.3f\n' \
  "$av1_ffmpeg" "$av1_engine" "$(echo "$av1_engine / $av1_ffmpeg" | bc -l)"
