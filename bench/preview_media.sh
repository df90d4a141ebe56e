#!/bin/sh
# The two 10 s 1080p30 clips of the benchmarks' 19 s timeline (a.webm, b.webm), made once.
#   bench/preview_media.sh <folder>
set -eu
media="$1"
mkdir -p "$media"
[ -f "$media/b.webm" ] && exit 0
for n in a b; do
  hue=0; [ "$n" = b ] && hue=120
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=10,hue=h=$hue" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -ac 2 -c:v libvpx-vp9 -b:v 4M -deadline realtime -cpu-used 8 -row-mt 1 -pix_fmt yuv420p -c:a libopus "$media/$n.webm"
done
