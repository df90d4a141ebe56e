#!/bin/sh
# The shapes cameras, phones and screen recorders write, made once per build by ffmpeg: one-second
# clips, small unless the size is the point. The rows' names are the files' names; corpus_test.cpp
# holds what each must do. Runs again only when this script changes.
set -eu
out="$1"
here=$(cd "$(dirname "$0")" && pwd)
stamp=$(md5sum "$here/make.sh" | cut -d' ' -f1)
mkdir -p "$out"
cd "$out"
[ -f stamp ] && [ "$(cat stamp)" = "$stamp" ] && exit 0
rm -f stamp
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tag="-colorspace bt709 -color_primaries bt709 -color_trc bt709"
# Moving pictures whose colour is softened, so that no choice of chroma interpolation enters a
# comparison while a wrong frame, row or column still shows in the sharp luma.
src() { # size rate [seconds]
  echo "testsrc2=size=$1:rate=$2:duration=${3:-1},format=yuv444p,boxblur=lr=0:cr=${4:-4}"
}
tone="sine=frequency=440:sample_rate=48000:duration=1"
fast264="-c:v libx264 -preset ultrafast"

# Sizes.
ff -f lavfi -i "$(src 720x405 25)" -c:v mpeg2video -q:v 3 $tag -pix_fmt yuv420p odd-height-mpeg2.mpg
ff -f lavfi -i "$(src 641x361 25)" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 30 -b:v 0 $tag -pix_fmt yuv420p odd-vp9.webm
ff -f lavfi -i "$(src 721x405 25)" -c:v mpeg4 -q:v 3 $tag -pix_fmt yuv420p odd-width-mpeg4.avi
ff -f lavfi -i "$(src 1279x719 25 0.4)" -c:v ffv1 $tag -pix_fmt yuv420p odd-ffv1.mkv
ff -f lavfi -i "$(src 16x16 25 1 2)" $fast264 $tag -pix_fmt yuv420p tiny-16.mp4
ff -f lavfi -i "$(src 2x2 25 1 0)" -c:v ffv1 $tag -pix_fmt yuv420p tiny-2.mkv
ff -f lavfi -i "$(src 3840x160 25 0.4)" $fast264 $tag -pix_fmt yuv420p wide.mp4

# Codecs and containers.
ff -f lavfi -i "$(src 96x64 25)" -c:v libx264 -profile:v high -bf 3 -b_strategy 2 -x264-params b-pyramid=normal $tag -pix_fmt yuv420p h264-high.mp4
ff -f lavfi -i "$(src 96x64 25)" -c:v libx264 -profile:v main -bf 2 $tag -pix_fmt yuv420p h264-main.mkv
ff -f lavfi -i "$(src 96x64 25)" -c:v libx264 -profile:v baseline $tag -pix_fmt yuv420p h264-baseline.mp4
ff -f lavfi -i "$(src 96x64 25)" -c:v libx264 -bf 2 -x264-params open-gop=1:keyint=10:min-keyint=10 $tag -pix_fmt yuv420p h264-open-gop.mp4
ff -f lavfi -i "$(src 96x64 25)" -c:v libx265 -preset ultrafast -x265-params log-level=error $tag -pix_fmt yuv420p hevc.mp4
ff -f lavfi -i "$(src 96x64 25)" -c:v libx265 -preset ultrafast -x265-params log-level=error $tag -pix_fmt yuv420p10le hevc-10.mkv
ff -f lavfi -i "$(src 96x64 25)" -c:v mpeg2video -q:v 3 $tag -pix_fmt yuv420p mpeg2.ts
ff -f lavfi -i "$(src 96x64 25)" -c:v libvpx -deadline realtime -cpu-used 8 -crf 10 -b:v 1M $tag -pix_fmt yuv420p vp8.webm
ff -f lavfi -i "$(src 96x64 25)" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 30 -b:v 0 $tag -pix_fmt yuv420p10le vp9-10.webm
SVT_LOG=1 ff -f lavfi -i "$(src 128x72 25)" -c:v libsvtav1 -preset 12 -crf 30 -svtav1-params lp=2 $tag -pix_fmt yuv420p av1.webm
ff -f lavfi -i "$(src 96x64 25)" -c:v prores_ks -profile:v 3 $tag -pix_fmt yuv422p10le prores-hq.mov
ff -f lavfi -i "$(src 256x144 25)" -c:v dnxhd -profile:v dnxhr_sq $tag -pix_fmt yuv422p dnxhr.mov
ff -f lavfi -i "$(src 96x64 25)" -c:v mjpeg -q:v 2 $tag -pix_fmt yuvj420p mjpeg.avi
ff -f lavfi -i "$(src 96x64 25)" -c:v libtheora -q:v 8 $tag -pix_fmt yuv420p theora.ogv
ff -f lavfi -i "$(src 96x64 25)" -c:v libx264 -profile:v high422 $tag -pix_fmt yuv422p h264-422.mp4
ff -f lavfi -i "$(src 96x64 25)" -c:v ffv1 $tag -pix_fmt yuv444p ffv1-444.mkv
ff -f lavfi -i "$(src 96x64 25)" -c:v ffv1 $tag -pix_fmt yuv422p10le ffv1-422-10.mkv
ff -f lavfi -i "$(src 96x64 25)" -c:v ffv1 -pix_fmt gray gray.mkv
ff -f lavfi -i "$(src 96x64 25)" -c:v qtrle -pix_fmt rgb24 qtrle.mov
ff -f lavfi -i "$(src 96x64 25)" -c:v png -pix_fmt rgba png.mov

# Fields, aspect, rotation, rates, starts.
ff -f lavfi -i "$(src 720x576 25)" -c:v mpeg2video -q:v 3 -flags +ildct+ilme -top 1 $tag -pix_fmt yuv420p interlaced-tff.mpg
ff -f lavfi -i "$(src 720x576 25)" -c:v mpeg2video -q:v 3 -flags +ildct+ilme -top 0 $tag -pix_fmt yuv420p interlaced-bff.mpg
ff -f lavfi -i "$(src 320x240 25)" -vf setfield=tff $fast264 -flags +ildct -x264-params interlaced=1:tff=1 $tag -pix_fmt yuv420p interlaced-h264.mp4
ff -f lavfi -i "$(src 720x576 25)" -vf setsar=64/45 -c:v dvvideo $tag -pix_fmt yuv420p dv.dv
ff -f lavfi -i "$(src 96x64 25)" -vf setsar=32/27 $fast264 $tag -pix_fmt yuv420p anamorphic.mp4
# A phone's quarter turn is a display matrix in the track header; this ffmpeg writes one from the
# rotate tag only when the stream is copied.
ff -f lavfi -i "$(src 96x64 25)" $fast264 $tag -pix_fmt yuv420p upright.mp4
ff -i upright.mp4 -c copy -metadata:s:v:0 rotate=90 rotated-90.mp4
rm -f upright.mp4
ff -f lavfi -i "$(src 96x64 24000/1001)" $fast264 $tag -pix_fmt yuv420p rate-23976.mp4
ff -f lavfi -i "$(src 96x64 30000/1001)" $fast264 $tag -pix_fmt yuv420p rate-2997.mp4
ff -f lavfi -i "$(src 96x64 60000/1001)" $fast264 $tag -pix_fmt yuv420p rate-5994.mp4
# Jittered times as a phone writes them: a fine time base, each picture up to 0.3 of a frame off.
ff -f lavfi -i "$(src 96x64 30),settb=1/30000,setpts='(N+0.3*sin(N))/30/TB'" -fps_mode passthrough $fast264 $tag \
   -pix_fmt yuv420p vfr.mp4
ff -f lavfi -i "$(src 96x64 25)" -output_ts_offset 10 $fast264 $tag -pix_fmt yuv420p late-start.mkv
ff -f lavfi -i "$(src 96x64 25)" -f lavfi -i "testsrc=size=64x48:rate=25:duration=1" -map 0 -map 1 $fast264 $tag -pix_fmt yuv420p two-video.mkv
ff -f lavfi -i "color=red:size=32x32" -frames:v 1 cover.jpg
ff -f lavfi -i "$(src 96x64 25)" -f lavfi -i "$tone" -i cover.jpg -map 0 -map 1 -map 2 \
   $fast264 $tag -pix_fmt:v:0 yuv420p -c:v:1 copy -disposition:v:1 attached_pic -c:a aac cover-art.mp4

# Sound.
ff -f lavfi -i "$(src 96x64 25)" -f lavfi -i "$tone" $fast264 $tag -pix_fmt yuv420p -ac 1 -c:a aac sound-mono-aac.mp4
ff -f lavfi -i "$(src 96x64 25)" -f lavfi -i "$tone" $fast264 $tag -pix_fmt yuv420p -ac 6 -c:a ac3 sound-51-ac3.mkv
ff -f lavfi -i "$tone" -ac 8 -c:a flac sound-71.flac
ff -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=1" -c:a pcm_u8 sound-u8-22k.wav
ff -f lavfi -i "sine=frequency=440:sample_rate=96000:duration=1" -c:a pcm_s24le sound-s24-96k.wav
ff -f lavfi -i "$tone" -c:a pcm_f32le sound-f32.wav
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -ac 2 -c:a libmp3lame sound.mp3
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -i cover.jpg -map 0 -map 1 \
   -ac 2 -c:a libmp3lame -c:v copy -disposition:v attached_pic -id3v2_version 3 sound-cover.mp3
ff -f lavfi -i "$tone" -ac 2 -c:a libopus sound.opus
ff -f lavfi -i "$tone" -ac 2 -c:a libvorbis sound.ogg
ff -f lavfi -i "$(src 96x64 25)" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" $fast264 $tag -pix_fmt yuv420p -c:a aac sound-longer.mp4
ff -f lavfi -i "$(src 96x64 25)" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" $fast264 $tag -pix_fmt yuv420p -c:a aac sound-shorter.mp4

# Damaged.
ff -f lavfi -i "$(src 96x64 25 2)" $fast264 -g 10 $tag -pix_fmt yuv420p -movflags +faststart whole-faststart.mp4
head -c $(( $(stat -c %s whole-faststart.mp4) * 6 / 10 )) whole-faststart.mp4 > truncated-index-first.mp4
ff -f lavfi -i "$(src 96x64 25 2)" $fast264 -g 10 $tag -pix_fmt yuv420p whole.mp4
head -c $(( $(stat -c %s whole.mp4) * 6 / 10 )) whole.mp4 > truncated-index-last.mp4
ff -f lavfi -i "$(src 96x64 25 2)" $fast264 -g 10 $tag -pix_fmt yuv420p -f h264 whole.h264
size=$(stat -c %s whole.h264)
{ head -c $((size / 2)) whole.h264; head -c 64 /dev/zero | tr '\0' '\377'; tail -c +$((size / 2 + 65)) whole.h264; } > bad-nal.h264
ff -f h264 -r 25 -i bad-nal.h264 -c copy bad-nal.mkv 2>/dev/null || true
rm -f whole.h264 bad-nal.h264
ff -f lavfi -i "$(src 96x64 25)" -frames:v 1 -q:v 3 still.jpg
head -c 338 still.jpg > still-short.jpg
ff -f lavfi -i "testsrc2=size=4096x4096" -frames:v 1 -q:v 5 still-4096.jpg
rm -f whole-faststart.mp4 whole.mp4
echo "$stamp" > stamp
