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
ff -f lavfi -i sine=frequency=500:sample_rate=44100:duration=1 -ac 1 -c:a flac mono44.mkv
ff -f lavfi -i sine=frequency=500:sample_rate=48000:duration=1 -ac 3 -c:a flac three.mkv
ff -i b.mkv -vn -f f32le -acodec pcm_f32le b.f32
head -c 4096 /dev/urandom > random.bin
head -c 400 b.mkv > truncated.mkv
# fontconfig over the DejaVu faces only, with a cache of its own.
mkdir -p fontcache
cat > fonts.conf <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$out/fontcache</cachedir></fontconfig>
CONF
