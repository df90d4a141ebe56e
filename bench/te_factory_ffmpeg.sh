#!/usr/bin/env bash
# Two 1080p25 VP9 recordings of 10 s dissolving for 9 s: the engine's first 250 frames (compiled
# with the node factory, each converted to 8-bit RGBA) against ffmpeg's xfade on the same files,
# first with every thread, then both held to one processor (ffmpeg with one decoder and one
# filter thread); and import's content hash of a 256 MiB file against sha256sum.
# Usage: bench/te_factory_ffmpeg.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in a b; do
  source=testsrc2
  [ $name = b ] && source=testsrc
  ffmpeg -nostdin -v error -f lavfi -i $source=size=1920x1080:rate=25:duration=10 -c:v libvpx-vp9 -b:v 4M \
    -deadline realtime -cpu-used 8 -row-mt 1 -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
    -pix_fmt yuv420p "file:$work/$name.webm"
done
frames=250

ffmpeg_fps() {  # prefix, then the options given before each input
  local prefix=$1 per_input=$2 begin end
  begin=$(date +%s.%N)
  $prefix ffmpeg -nostdin -v error $per_input -i "file:$work/a.webm" $per_input -i "file:$work/b.webm" \
    ${per_input:+-filter_threads 1} -filter_complex \
    "[0:v][1:v]xfade=transition=fade:duration=9:offset=0.48,format=rgba" -frames:v $frames -f null -
  end=$(date +%s.%N)
  echo "$frames / ($end - $begin)" | bc -l
}
engine_fps() {  # prefix
  TE_FACTORY_BENCH_DIR="$work" "$@" "$build/bin/te_factory_dissolve_bench" --benchmark_filter=DissolveInOrder \
    --benchmark_min_time=1 --benchmark_format=json |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["fps"])'
}
report() {  # label ffmpeg engine
  printf '%s: ffmpeg %.1f fps, engine %.1f fps, ratio engine/ffmpeg %.3f\n' "$1" "$2" "$3" "$(echo "$3 / $2" | bc -l)"
}
report "all threads" "$(ffmpeg_fps env "")" "$(engine_fps env)"
report "one processor" "$(ffmpeg_fps "taskset -c 0" "-threads 1")" "$(engine_fps taskset -c 0)"

head -c 268435456 /dev/urandom > "$work/hash.bin"
begin=$(date +%s.%N)
sha256sum "$work/hash.bin" > /dev/null
end=$(date +%s.%N)
sha_mbps=$(echo "268.435456 / ($end - $begin)" | bc -l)
hash_mbps=$(TE_FACTORY_BENCH_DIR="$work" TE_FACTORY_BENCH_HASH=hash.bin "$build/bin/te_factory_dissolve_bench" \
  --benchmark_filter=ContentHash --benchmark_min_time=1 --benchmark_format=json |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["MBps"])')
printf 'content hash: sha256sum %.0f MB/s, engine through the host %.0f MB/s, ratio engine/sha256sum %.3f\n' \
  "$sha_mbps" "$hash_mbps" "$(echo "$hash_mbps / $sha_mbps" | bc -l)"
