#!/usr/bin/env bash
# Times one minute of 48 kHz stereo through sox's rate and tempo effects, to set beside the
# te_audio_bench figures (BM_Resample, BM_Stretch) of the same run.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 2 -b 32 -e floating-point "$tmp/in.wav" synth 60 sine 1000
start=$(date +%s.%N); sox "$tmp/in.wav" "$tmp/rate.wav" rate -v 48000; mid=$(date +%s.%N)
sox "$tmp/in.wav" "$tmp/tempo.wav" tempo 1.5; end=$(date +%s.%N)
awk -v a="$start" -v b="$mid" -v c="$end" 'BEGIN {
  printf "sox rate 44100->48000: %.1fx real time\n", 60 / (b - a)
  printf "sox tempo 1.5:         %.1fx real time\n", 60 / (c - b) }'
