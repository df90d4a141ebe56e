#!/bin/sh
# The two 10 s 1080p30 clips of the benchmarks' 19 s timeline (a.webm, b.webm), made once, and the
# same pictures in H.264 for the seek figures: with the encoder's key-frame distance (a.mp4, b.mp4)
# and with a key frame every second (a-1s.mp4, b-1s.mp4).
#   bench/preview_media.sh <folder>
set -eu
media="$1"
mkdir -p "$media"
[ -f "$media/b-1s.mp4" ] && exit 0
for n in a b; do
  hue=0; [ "$n" = b ] && hue=120
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=10,hue=h=$hue" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -ac 2 -c:v libvpx-vp9 -b:v 4M -deadline realtime -cpu-used 8 -row-mt 1 -pix_fmt yuv420p -c:a libopus "$media/$n.webm"
  for keys in default 30; do
    out="$media/$n.mp4"; opts=""
    [ "$keys" = 30 ] && out="$media/$n-1s.mp4" && opts="-g 30"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=10,hue=h=$hue" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
      -ac 2 -c:v libx264 $opts -pix_fmt yuv420p -c:a aac "$out"
  done
done
