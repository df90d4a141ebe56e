#!/usr/bin/env bash
# The engine's font list (te_font_catalog) beside `fc-list : family style weight`, on the same
# fontconfig configuration, in one run.
# Usage: bench/te_ffi_fonts.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
runs=20
start=$(date +%s.%N)
for _ in $(seq $runs); do fc-list : family style weight >/dev/null; done
fc_ms=$(echo "($(date +%s.%N) - $start) * 1000 / $runs" | bc -l)
json=$("$build/bin/te_ffi_bench" --benchmark_filter=BM_FontCatalog --benchmark_format=json)
ours_ms=$(echo "$json" | python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"])')
printf 'fc-list: %.2f ms\nte_font_catalog: %.2f ms\nratio engine/fc-list: %.3f\n' "$fc_ms" "$ours_ms" \
  "$(echo "$ours_ms / $fc_ms" | bc -l)"
