#!/bin/sh
# Small media made at test time for the frame and preview tests.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tag="-colorspace bt709 -color_primaries bt709 -color_trc bt709"
# Lossless picture (full chroma, so no upsampling choice enters a comparison) and sound, 25 fps.
ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 \
   -ac 2 -c:v ffv1 $tag -pix_fmt yuv444p -c:a pcm_s16le one.mkv
# Frame 7 of it as ffmpeg converts it to RGBA.
ff -i one.mkv -vf 'select=eq(n\,7),scale=in_range=tv:in_color_matrix=bt709,format=rgba' -frames:v 1 -f rawvideo one_7.rgba
# VP9 with Opus at 30000/1001.
ff -f lavfi -i testsrc2=size=64x48:rate=30000/1001:duration=2 -f lavfi -i sine=frequency=300:sample_rate=48000:duration=2 \
   -ac 2 -c:v libvpx-vp9 -b:v 200k -deadline realtime -cpu-used 8 $tag -pix_fmt yuv420p -c:a libopus ntsc.webm
# Sound alone.
ff -f lavfi -i sine=frequency=500:sample_rate=48000:duration=1 -ac 2 tone.wav
