#!/usr/bin/env bash
# Resampling and time-stretch speed beside sox in one run: one minute of 44.1 kHz stereo through
# sox's rate and tempo effects (file reading and writing included), and the te_audio_bench figures
# of the same moment (stretch measured at 48 kHz in 2048-frame blocks).
# Usage: bench/te_audio_sox.sh [path/to/te_audio_bench]
set -euo pipefail
bench=${1:-build/release/bin/te_audio_bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 2 -b 32 -e floating-point "$tmp/in.wav" synth 60 sine 1000
start=$(date +%s.%N); sox "$tmp/in.wav" "$tmp/rate.wav" rate -v 48000; mid=$(date +%s.%N)
sox "$tmp/in.wav" "$tmp/tempo.wav" tempo 1.5; end=$(date +%s.%N)
"$bench" --benchmark_filter='BM_Resample$|BM_Stretch/2048$' --benchmark_format=csv 2>/dev/null >"$tmp/ours.csv"
awk -F, -v a="$start" -v b="$mid" -v c="$end" '
  /BM_Resample"/ { rate = $NF }
  /BM_Stretch\/2048"/ { tempo = $NF }
  END {
    sr = 60 / (b - a); st = 60 / (c - b)
    printf "%-28s %10s %10s %8s\n", "", "te_audio", "sox", "ratio"
    printf "%-28s %9.1fx %9.1fx %8.2f\n", "resample 44100 -> 48000", rate, sr, rate / sr
    printf "%-28s %9.1fx %9.1fx %8.2f\n", "stretch at speed 1.5", tempo, st, tempo / st
  }' "$tmp/ours.csv"
