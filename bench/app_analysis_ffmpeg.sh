#!/usr/bin/env bash
# Silence detection over 2 hours of audio: ffmpeg's silencedetect filter on 4 kHz mono s16le
# (no decoding: the samples are fed raw) against detectSilences on the 2-hour envelope of
# 20 ms windows (360,000 values) that the waveform service makes from the same audio.
# Usage: bench/app_analysis_ffmpeg.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pcm="$work/two_hours.s16"
# Noise bursts of 3.5 s with 1.5 s of silence between them.
ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=sample_rate=4000:amplitude=0.3:duration=7200:nb_samples=80" \
  -af "volume='if(lt(mod(t,5),3.5),1,0)':eval=frame" -ac 1 -ar 4000 -f s16le "file:$pcm"

start=$(date +%s.%N)
ffmpeg -nostdin -v error -f s16le -ar 4000 -ac 1 -i "file:$pcm" -af silencedetect=noise=0.02:d=0.5 -f null -
ffmpeg_ms=$(echo "($(date +%s.%N) - $start) * 1000" | bc -l)

json=$("$build/bin/app_analysis_bench" --benchmark_filter='^DetectSilences$' --benchmark_min_time=1 --benchmark_format=json)
ours_ms=$(echo "$json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["real_time"])')
printf 'ffmpeg silencedetect, 2 h at 4 kHz: %.1f ms\ndetectSilences, 2 h envelope: %.3f ms\nratio ffmpeg/ours: %.0f\n' \
  "$ffmpeg_ms" "$ours_ms" "$(echo "$ffmpeg_ms / $ours_ms" | bc -l)"
