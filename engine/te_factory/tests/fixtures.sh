#!/bin/sh
# Small media made at test time for the factory's decode and sound tests.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tag="-colorspace bt709 -color_primaries bt709 -color_trc bt709"
# VP9 picture with Opus sound, and a lossless picture with FLAC sound for exact samples.
ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 \
   -ac 2 -c:v libvpx-vp9 -b:v 200k -deadline realtime -cpu-used 8 $tag -pix_fmt yuv420p -c:a libopus a.webm
ff -f lavfi -i smptehdbars=size=64x48:rate=25:duration=2 -f lavfi -i sine=frequency=300:sample_rate=48000:duration=2 \
   -ac 2 -c:v ffv1 $tag -pix_fmt yuv420p -c:a flac b.mkv
ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v ffv1 -pix_fmt yuv420p untagged.mkv
# The export's own encoding (BT.709, limited range), for pictures that pass through untouched.
ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v ffv1 $tag -color_range tv -pix_fmt yuv420p delivered.mkv
ff -i delivered.mkv -f rawvideo -pix_fmt yuv420p delivered.yuv
ff -f lavfi -i sine=frequency=500:sample_rate=44100:duration=1 -ac 1 -c:a flac mono44.mkv
ff -f lavfi -i sine=frequency=500:sample_rate=48000:duration=1 -ac 3 -c:a flac three.mkv
ff -i b.mkv -vn -f f32le -acodec pcm_f32le b.f32
head -c 4096 /dev/urandom > random.bin
head -c 400 b.mkv > truncated.mkv
# Analysis: a tone with two clean gaps and the silences FFmpeg finds in it; a pan across a
# still picture (the crop window moves 2 pixels a frame).
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=4" \
   -af "volume=enable='between(t,1,1.6)+between(t,2.4,3.2)':volume=0" -ac 1 -c:a flac gaps.mkv
ffmpeg -nostdin -hide_banner -i gaps.mkv -af silencedetect=n=-40dB:d=0.5 -f null - 2> gaps.silences.txt
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -frames:v 1 still.png
ff -loop 1 -framerate 25 -i still.png -t 1 -vf "crop=160:120:x='20+2*n':y=60" -c:v ffv1 -pix_fmt yuv420p pan.mkv
# fontconfig over the DejaVu faces only, with a cache of its own.
mkdir -p fontcache
cat > fonts.conf <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$out/fontcache</cachedir></fontconfig>
CONF
