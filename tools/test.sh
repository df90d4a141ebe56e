#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test:
# the dev build (all components), then the sanitizer build of the engine and host libraries, then the
# fuzz targets over instrumented libraries, each run briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
start=$(date +%s)

cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev -j "$jobs"

engine=""
for d in engine/te_*/; do
  if [ -f "$d/CMakeLists.txt" ]; then engine="${engine}$(basename "$d");"; fi
done
cmake --preset asan -DTALVO_COMPONENTS="${engine}host" >/dev/null
cmake --build --preset asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs"

# Every reader of outside input has a libFuzzer target; each runs on every run, TALVO_FUZZ_SECONDS
# (at least 10) on its seeds and kept inputs.
seconds=${TALVO_FUZZ_SECONDS:-10}
[ "$seconds" -ge 10 ] 2>/dev/null || seconds=10
bash tools/fuzz.sh "$seconds"
echo "build and tests took $(( $(date +%s) - start ))s in all"
