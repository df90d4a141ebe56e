#!/bin/sh
# Media made at test time for import, probe, single frames, previews and the end-to-end picture and sound checks.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tag="-colorspace bt709 -color_primaries bt709 -color_trc bt709"
# Small files for import and probe.
ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 \
   -ac 2 -c:v libvpx-vp9 -b:v 200k -deadline realtime -cpu-used 8 $tag -pix_fmt yuv420p -c:a libopus small.webm
cp small.webm copy.webm
ff -f lavfi -i sine=frequency=500:sample_rate=44100:duration=1 -ac 1 -c:a flac sound.mka
ff -f lavfi -i smptehdbars=size=64x48:rate=30000/1001:duration=1 -c:v ffv1 -pix_fmt yuv420p picture.mkv
head -c 4096 /dev/urandom > random.bin
head -c 600 small.webm > truncated.webm
# Two 720p recordings: VP9 with Opus sound and AV1 with FLAC sound.
ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 \
   -ac 2 -c:v libvpx-vp9 -b:v 1M -deadline realtime -cpu-used 8 -row-mt 1 $tag -pix_fmt yuv420p -c:a libopus a.webm
# B moves too (a turned testsrc2), so a wrong frame number shows.
SVT_LOG=1 ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=3,hue=h=120 \
   -f lavfi -i sine=frequency=300:sample_rate=48000:duration=3 \
   -ac 2 -c:v libsvtav1 -preset 12 -crf 30 -svtav1-params lp=2 $tag -pix_fmt yuv420p -c:a flac b.mkv
# References: decoded pictures as RGBA and the sound as 32-bit float samples.
ff -i a.webm -vf "select=eq(n\,62),format=rgba" -frames:v 1 -f rawvideo a62.rgba
ff -i a.webm -vf "select=eq(n\,25),format=rgba" -frames:v 1 -f rawvideo a25.rgba
ff -i b.mkv -vf "select=eq(n\,12),format=rgba" -frames:v 1 -f rawvideo b12.rgba
ff -i a.webm -vn -f f32le -acodec pcm_f32le a.f32
ff -i b.mkv -vn -f f32le -acodec pcm_f32le b.f32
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
