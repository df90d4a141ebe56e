#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly (seconds per target: $1, default 10).
# clang 16 supports what libstdc++ 12 needs for std::expected but reports an older concepts level,
# so the level is raised by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
components=""
for d in engine/te_*/ host/; do
  if [ -f "$d/CMakeLists.txt" ]; then components="${components}$(basename "$d");"; fi
done
CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DTALVO_FUZZ=ON -DTALVO_TESTS=OFF -DTALVO_COMPONENTS="${components}fuzz" >/dev/null
targets=$(cmake --build build/fuzz --target help | sed -n 's/^\([a-z0-9_]*_fuzz\):.*/\1/p')
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build build/fuzz --target $targets
mkdir -p build/fuzz/corpus
# The container target starts from small MPEG transport and program streams made here.
seeds=build/fuzz/corpus/te_media_container_fuzz
if [ ! -e "$seeds/seed.ts" ] && command -v ffmpeg >/dev/null; then
  mkdir -p "$seeds"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=32x32:rate=25:duration=0.2 -f lavfi -i sine=duration=0.2 \
    -c:v mpeg2video -c:a mp2 -f mpegts "$seeds/seed.ts" -c:v mpeg2video -c:a mp2 -f vob "$seeds/seed.mpg" || true
fi
# The font face target starts from the smallest installed font. The list is read to its end: a reader that
# stops at the first line can leave sort writing into a closed pipe, which fails the script (pipefail).
seeds=build/fuzz/corpus/app_font_face_fuzz
if [ ! -d "$seeds" ]; then
  mkdir -p "$seeds"
  font=$(find /usr/share/fonts -name '*.ttf' -printf '%s %p\n' 2>/dev/null | sort -n | awk 'NR == 1' | cut -d' ' -f2-)
  [ -n "$font" ] && cp "$font" "$seeds/seed.ttf" || true
fi
# Inputs that once found a fault are kept under fuzz/seeds/<target> and read with the corpus; crashes
# and slow inputs are written under build/fuzz, not into the source tree.
for t in $targets; do
  echo "fuzzing $t for ${seconds}s"
  mkdir -p "build/fuzz/corpus/$t"
  kept=""
  if [ -d "fuzz/seeds/$t" ]; then kept="fuzz/seeds/$t"; fi
  build/fuzz/bin/"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix=build/fuzz/ "build/fuzz/corpus/$t" $kept > "build/fuzz/$t.log" 2>&1 ||
    { tail -40 "build/fuzz/$t.log"; exit 1; }
done
