#!/usr/bin/env bash
# The session documents beside reference readers, on the same files in one run:
# - a 10,000-clip project with 50,000 transcript words: our encode and decode steps against
#   python3 -c 'import json,sys; json.load(open(sys.argv[1]))';
# - 10,000 subtitle cues: parseSrt and toSrt against ffmpeg -i x.srt -f srt -y /dev/null;
# - the transcript document rebuild against a std::sort of as many entries, and the karaoke lookup.
# Usage: bench/session_documents_compare.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
bench="$build/bin/session_documents_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-project="$work/project.apv" --write-srt="$work/cues.srt"

best_ms() {  # the best of five runs of a command, in milliseconds
  local best=
  for _ in 1 2 3 4 5; do
    local start end ms
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    ms=$(echo "($end - $start) * 1000" | bc -l)
    if [[ -z $best ]] || (( $(echo "$ms < $best" | bc -l) )); then best=$ms; fi
  done
  echo "$best"
}
python_ms=$(best_ms python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/project.apv")
# The same load timed inside the interpreter, without its start-up.
python_load_ms=$(python3 -c 'import json,sys,time
best=None
for _ in range(5):
    t=time.perf_counter(); json.load(open(sys.argv[1])); ms=(time.perf_counter()-t)*1000
    best=ms if best is None or ms<best else best
print(best)' "$work/project.apv")
ffmpeg_ms=$(best_ms ffmpeg -nostdin -v error -i "$work/cues.srt" -f srt -y /dev/null)

json=$("$bench" --benchmark_min_time=0.5 --benchmark_format=json)
ms() { echo "$json" | python3 -c "import json,sys
b={x['name']:x for x in json.load(sys.stdin)['benchmarks']}[sys.argv[1]]
scale={'ms':1,'us':1e-3,'ns':1e-6}[b['time_unit']]
print('%.6f' % (b['real_time']*scale))" "$1"; }
encode=$(ms ProjectEncode); decode=$(ms ProjectDecode); parse=$(ms ProjectParse); tree=$(ms ProjectTree); from=$(ms ProjectFromJson)
srt_parse=$(ms ParseSrt); srt_write=$(ms ToSrt)
build_doc=$(ms BuildTranscriptDocument); rebuild=$(ms RebuildAfterTimelineChange); floor=$(ms SortFloor)
karaoke=$(ms KaraokeAt)
size=$(stat -c %s "$work/project.apv")
printf 'project document: %.1f MB\n' "$(echo "$size / 1000000" | bc -l)"
printf '  python3 -c json.load (process included): %.1f ms; json.load alone: %.1f ms\n' "$python_ms" "$python_load_ms"
printf '  decode step (worker round trip): %.1f ms, ratio python command/ours %.2f\n' "$decode" "$(echo "$python_ms / $decode" | bc -l)"
printf '  parse alone: %.1f ms, ratio json.load alone/ours %.2f\n' "$parse" "$(echo "$python_load_ms / $parse" | bc -l)"
printf '  encode (tree + text): %.1f ms, ratio python/ours %.2f\n' "$encode" "$(echo "$python_ms / $encode" | bc -l)"
printf '  UI thread: tree %.1f ms, fromJson %.1f ms\n' "$tree" "$from"
printf 'SRT, 10,000 cues: ffmpeg %.1f ms; parseSrt %.2f ms (ratio %.1f), toSrt %.2f ms (ratio %.1f)\n' \
  "$ffmpeg_ms" "$srt_parse" "$(echo "$ffmpeg_ms / $srt_parse" | bc -l)" "$srt_write" "$(echo "$ffmpeg_ms / $srt_write" | bc -l)"
printf 'transcript document, 20,000 words: build %.2f ms, holder rebuild %.2f ms, std::sort floor %.2f ms (rebuild/floor %.1f)\n' \
  "$build_doc" "$rebuild" "$floor" "$(echo "$rebuild / $floor" | bc -l)"
python3 -c 'import sys; print("karaokeAt: %.3f us per playhead change" % (float(sys.argv[1]) * 1000))' "$karaoke"
