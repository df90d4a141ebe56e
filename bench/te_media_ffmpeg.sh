#!/usr/bin/env bash
# Decode throughput of the engine's video reader against the ffmpeg program on the same 1080p file.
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
