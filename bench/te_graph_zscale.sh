#!/usr/bin/env bash
# The colour node's BT.1886 to sRGB transfer against ffmpeg's zscale doing that transfer on
# gbrpf32le pictures of the same size, both on one frame at a time with the same thread count.
# Usage: bench/te_graph_zscale.sh <build dir configured with -DTALVO_BENCH=ON> [threads]
set -euo pipefail
build=${1:?build directory}
threads=${2:-8}
frames=100
for size in 1920x1080 3840x2160; do
  start=$(date +%s.%N)
  ffmpeg -nostdin -v error -threads "$threads" -filter_threads "$threads" -f lavfi \
    -i "color=c=gray:size=$size:rate=25,format=gbrpf32le" -frames:v $frames \
    -vf "zscale=transferin=bt709:transfer=iec61966-2-1:primariesin=bt709:primaries=bt709:rangein=full:range=full,format=gbrpf32le" \
    -f null -
  end=$(date +%s.%N)
  ffmpeg_fps=$(echo "$frames / ($end - $start)" | bc -l)
  arg=$([ "$size" = 1920x1080 ] && echo 0 || echo 1)
  json=$("$build/bin/te_graph_bench" --benchmark_filter="BM_ColourRender/$arg/$threads/" --benchmark_format=json)
  engine_fps=$(echo "$json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["fps"])')
  printf '%s: zscale %.1f fps (source included), colour node %.1f fps, ratio node/zscale %.2f\n' \
    "$size" "$ffmpeg_fps" "$engine_fps" "$(echo "$engine_fps / $ffmpeg_fps" | bc -l)"
done
