#!/usr/bin/env bash
# Resampling and time-stretch speed beside sox in one run, both counted in seconds of input audio
# per second of work and printed as a time ratio (ours / sox; below 1 means we are faster).
# sox runs one minute of stereo float through its rate and tempo effects into its null output; the
# time of the same read into the null output without the effect is taken off, so its file reading,
# its start-up and its conversion to its own samples do not count (fastest of several runs each).
# Our figures are te_audio_bench's: resampling 44.1 kHz -> 48 kHz, and stretching at speed 1.5 at
# 48 kHz in 2048-frame blocks, whose rate counts output seconds (each took 1.5 input seconds).
# Usage: bench/te_audio_sox.sh [path/to/te_audio_bench] [runs]
set -euo pipefail
bench=${1:-build/release/bin/te_audio_bench}
runs=${2:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
seconds=60
sox -n -r 44100 -c 2 -b 32 -e floating-point "$tmp/in44.wav" synth $seconds sine 1000
sox -n -r 48000 -c 2 -b 32 -e floating-point "$tmp/in48.wav" synth $seconds sine 1000
# shellcheck source=tools/bench_lib.sh
source "$(dirname "$0")/../tools/bench_lib.sh"
read_44=$(fastest sox "$tmp/in44.wav" -n)
rate=$(fastest sox "$tmp/in44.wav" -n rate -v 48000)
read_48=$(fastest sox "$tmp/in48.wav" -n)
tempo=$(fastest sox "$tmp/in48.wav" -n tempo 1.5)
"$bench" --benchmark_filter='BM_Resample$|BM_Stretch/2048$' --benchmark_format=json 2>/dev/null >"$tmp/ours.json"
python3 - "$tmp/ours.json" "$seconds" "$read_44" "$rate" "$read_48" "$tempo" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
seconds = float(sys.argv[2])
read_44, rate, read_48, tempo = map(float, sys.argv[3:7])
rows = [
    # label, our input seconds per second, sox's effect time without its reading
    ("resample 44100 -> 48000", runs["BM_Resample"]["rtf"], rate - read_44),
    ("stretch at speed 1.5, 48 kHz", runs["BM_Stretch/2048"]["rtf"] * 1.5, tempo - read_48),
]
print(f"{'input seconds per second':<30} {'te_audio':>10} {'sox':>10} {'ratio':>8}")
for label, ours, sox_s in rows:
    theirs = seconds / sox_s
    print(f"{label:<30} {ours:9.1f}x {theirs:9.1f}x {theirs / ours:8.2f}")
PY
