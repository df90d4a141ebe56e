#!/bin/sh
# The 19 s 1080p30 timeline played through the application's preview session on a 33 ms GLib
# timer, re-armed after each take, periodic and kept to its schedule, beside the engine's own preview loop (no sound
# device), all on cores 0 and 1 in one run (the goal: below 1% of due frames late or never shown).
#   bench/engine_preview_realtime.sh <build folder>   (configured with -DTALVO_BENCH=ON)
set -eu
build="$1"
media="$build/bench_preview_media"
sh "$(dirname "$0")/preview_media.sh" "$media"
run="taskset -c 0,1"
$run "$build/bin/te_preview_realtime" "$media" "$build/bin/lib/libtalvo_host.so" 2>/dev/null | head -1
$run "$build/bin/engine_preview_realtime" "$media" 2>/dev/null
for timer in periodic scheduled; do $run "$build/bin/engine_preview_realtime" "$media" $timer 2>/dev/null; done
