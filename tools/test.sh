#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test:
# the dev build (all components), then the sanitizer build of the engine and host libraries.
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

# Every reader of outside input has a libFuzzer target; each runs briefly, when the run still has time
# (a 2-core machine must finish the whole run well within its limit).
elapsed=$(( $(date +%s) - start ))
if [ "$elapsed" -lt "${TALVO_FUZZ_BUDGET_START:-1800}" ]; then
  bash tools/fuzz.sh "${TALVO_FUZZ_SECONDS:-10}"
else
  echo "fuzzing skipped: ${elapsed}s already spent on build and tests"
fi
