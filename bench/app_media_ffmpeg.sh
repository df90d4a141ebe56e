#!/usr/bin/env bash
# The media tools beside the programs they stand next to, in one run:
# - the peak envelope of a 10-minute file end to end beside the bare decode it runs
#   (ffmpeg -v error -i x -ac 1 -ar 4000 -f s16le -y /dev/null), and its peak memory for a 1-minute
#   and a 10-minute file (it should not grow with the length);
# - the font scan of /usr/share/fonts beside fc-scan of the same folder;
# - the envelopes of one hour of PCM beside a memcpy, and a one-hour scores file.
# Usage: bench/app_media_ffmpeg.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
bench="$build/bin/app_media_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for minutes in 1 10; do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x240:rate=25:duration=$((minutes * 60))" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$((minutes * 60))" -c:v mpeg4 -q:v 31 -c:a aac \
    "file:$work/m$minutes.mkv"
done
seconds() { local begin; begin=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $begin" | bc -l; }
best() {  # runs -> fastest of three
  local b= t
  for _ in 1 2 3; do t=$(seconds "$@"); b=$(python3 -c "print(min($t, ${b:-$t}))"); done
  echo "$b"
}

ffmpeg_s=$(best ffmpeg -nostdin -v error -i "file:$work/m10.mkv" -ac 1 -ar 4000 -f s16le -y /dev/null)
json=$(TALVO_MEDIA_BENCH_FILE="$work/m10.mkv" "$bench" --benchmark_filter='^PeaksEndToEnd' \
       --benchmark_repetitions=3 --benchmark_format=json)
ours_s=$(echo "$json" | python3 -c '
import json, sys
b = [x for x in json.load(sys.stdin)["benchmarks"] if x.get("run_type") == "iteration"]
print(min(x["real_time"] for x in b) / 1000)')
printf 'ffmpeg decode of 10 min to 4 kHz mono: %.3f s\npeaks() end to end, 10 min: %.3f s\nratio ours/ffmpeg: %.3f\n' \
  "$ffmpeg_s" "$ours_s" "$(echo "$ours_s / $ffmpeg_s" | bc -l)"
for minutes in 1 10; do
  kb=$( { TALVO_MEDIA_BENCH_FILE="$work/m$minutes.mkv" /usr/bin/time -f '%M' "$bench" \
          --benchmark_filter='^PeaksEndToEnd' --benchmark_min_time=0.01 >/dev/null; } 2>&1 | tail -1)
  echo "peak memory of the benchmark process, $minutes min: $kb kB"
done

fc_s=$(best fc-scan /usr/share/fonts)
json=$("$bench" --benchmark_filter='^ScanSystemFonts$' --benchmark_repetitions=3 --benchmark_format=json)
scan_s=$(echo "$json" | python3 -c '
import json, sys
b = [x for x in json.load(sys.stdin)["benchmarks"] if x.get("run_type") == "iteration"]
print(min(x["real_time"] for x in b) / 1000)')
printf 'fc-scan /usr/share/fonts: %.4f s\nscanFontDirs /usr/share/fonts: %.4f s\nratio ours/fc-scan: %.3f\n' \
  "$fc_s" "$scan_s" "$(echo "$scan_s / $fc_s" | bc -l)"

"$bench" --benchmark_filter='Hour' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_median'
