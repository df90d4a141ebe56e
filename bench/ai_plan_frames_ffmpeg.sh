#!/usr/bin/env bash
# The assistant's frame picking (policy of 24 frames) over two 1080p files beside a bash script
# that runs the same ffmpeg argument lists (each file's score pass, then its grabs four at a
# time), both under hyperfine in one run; prints the ratio ours/script (goal: at most 1.1).
# Usage: bench/ai_plan_frames_ffmpeg.sh <build dir configured with -DTALVO_BENCH=ON> [minutes]
# The files are 2 minutes long unless told: at 10 minutes each run decodes 20 minutes of 1080p.
set -euo pipefail
build=${1:?build directory}
minutes=${2:-2}
run="$build/bin/ai_plan_frames_run"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=$((minutes * 60))
# As a camera writes them: H.264 at 30 fps with AAC sound; two different pictures.
for source in testsrc2 testsrc; do
  ffmpeg -nostdin -v error -f lavfi -i "$source=size=1920x1080:rate=30:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac -b:a 128k "file:$work/$source.mp4"
done
files=("$work/testsrc2.mp4:$seconds" "$work/testsrc.mp4:$seconds")
mkdir "$work/out"
"$run" --script "$work/out" "${files[@]}" > "$work/same.sh"
echo "the script: $(grep -c -- '-frames:v' "$work/same.sh") grabs after $(grep -c 'metadata=print' "$work/same.sh") score passes"
hyperfine --style basic --warmup 1 --runs "${RUNS:-3}" --export-json "$work/times.json" \
  --prepare "rm -rf '$work/out' && mkdir '$work/out'" \
  -n ours "$run ${files[*]}" -n script "bash '$work/same.sh'"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ours, script = r["ours"]["mean"], r["script"]["mean"]
print(f"sampleTimelineFrames: {ours:.3f} s, the same ffmpeg lists by script: {script:.3f} s, ratio ours/script: {ours / script:.3f}")
PY
