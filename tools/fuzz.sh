#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly (seconds per target: $1, default 10).
# With a second argument, the targets of that already configured build folder are used; without, the fuzz
# preset's folder build/fuzz.
# clang 16 supports what libstdc++ 12 needs for std::expected but reports an older concepts level,
# so the level is raised by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
dir="${2:-}"
if [ -z "$dir" ]; then
  dir=build/fuzz
  components=""
  for d in engine/te_*/ host/; do
    if [ -f "$d/CMakeLists.txt" ]; then components="${components}$(basename "$d");"; fi
  done
  cmake --preset fuzz -DTALVO_COMPONENTS="${components}fuzz" >/dev/null
fi
targets=$(cmake --build "$dir" --target help | sed -n 's/^\([a-z0-9_]*_fuzz\):.*/\1/p')
# Every reader of outside input has a target; none built means the fuzz build itself is broken.
[ -n "$targets" ] || { echo "fuzz: no fuzz targets were configured" >&2; exit 1; }
cmake --build "$dir" --target $targets
mkdir -p "$dir/corpus"
# The container target starts from small MPEG transport and program streams made here.
seeds=$dir/corpus/te_media_container_fuzz
if [ ! -e "$seeds/seed.ts" ] && command -v ffmpeg >/dev/null; then
  mkdir -p "$seeds"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=32x32:rate=25:duration=0.2 -f lavfi -i sine=duration=0.2 \
    -c:v mpeg2video -c:a mp2 -f mpegts "$seeds/seed.ts" -c:v mpeg2video -c:a mp2 -f vob "$seeds/seed.mpg" || true
fi
# The font face target starts from the smallest installed font. The list is read to its end: a reader that
# stops at the first line can leave sort writing into a closed pipe, which fails the script (pipefail).
seeds=$dir/corpus/app_font_face_fuzz
if [ ! -d "$seeds" ]; then
  mkdir -p "$seeds"
  font=$(find /usr/share/fonts -name '*.ttf' -printf '%s %p\n' 2>/dev/null | sort -n | awk 'NR == 1' | cut -d' ' -f2-)
  [ -n "$font" ] && cp "$font" "$seeds/seed.ttf" || true
fi
# Inputs that once found a fault are kept under fuzz/seeds/<target> and read with the corpus; crashes
# and slow inputs are written under build/fuzz, not into the source tree. Targets run side by side, one per
# processor; each prints one line with its executions and coverage, and any failure fails the run.
run_one() {
  t=$1
  mkdir -p "$dir/corpus/$t"
  kept=""
  if [ -d "fuzz/seeds/$t" ]; then kept="fuzz/seeds/$t"; fi
  if $dir/bin/"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/$t-" "$dir/corpus/$t" $kept > "$dir/$t.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$t.log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' "$dir/$t.log" | tail -1)
    echo "fuzz: $t ${seconds}s, ${runs:-?} executions, ${cov:-cov: ?}${kept:+, with $kept}"
  else
    echo "fuzz: $t FAILED"
    tail -40 "$dir/$t.log"
    return 1
  fi
}
export -f run_one
export seconds dir
jobs=$(nproc)
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
