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
: > empty.mp4
# Two 720p recordings: VP9 with Opus sound and AV1 with FLAC sound.
ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 \
   -ac 2 -c:v libvpx-vp9 -b:v 1M -deadline realtime -cpu-used 8 -row-mt 1 $tag -pix_fmt yuv420p -c:a libopus a.webm
# B moves too (testsrc2 upside down), so a wrong frame number shows; a flip keeps every colour
# inside the gamut, where 8-bit references can stand for the engine's float pictures.
SVT_LOG=1 ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=3,vflip \
   -f lavfi -i sine=frequency=300:sample_rate=48000:duration=3 \
   -ac 2 -c:v libsvtav1 -preset 12 -crf 30 -svtav1-params lp=2 $tag -pix_fmt yuv420p -c:a flac b.mkv
# References on each file's own clock, which starts at its first picture (an Opus track's first
# audible sample lies a few milliseconds before it): the file's picture N at frame slot N, the sound
# from the first picture's time on. The chroma is interpolated at its stated position instead of
# repeated, as the engine does.
chroma="scale=flags=bicubic+full_chroma_int+accurate_rnd:in_h_chr_pos=0:in_v_chr_pos=128"
shown() { ff -i "$1" -vf "select=eq(n\\,$2),$chroma,format=rgba" -fps_mode passthrough -frames:v 1 -f rawvideo "$3"; }
shown a.webm 62 a62.rgba
shown a.webm 25 a25.rgba
shown b.mkv 12 b12.rgba
for f in a.webm b.mkv; do
  start=$(ffprobe -v error -select_streams v -show_entries stream=start_time -of csv=p=0 $f)
  ff -copyts -i $f -vn -af "aresample=async=1:first_pts=0,atrim=start=$start,asetpts=PTS-STARTPTS" \
     -f f32le -acodec pcm_f32le "${f%.*}.f32"
done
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
# Music as people bring it: two seconds of 660 Hz in each common sound format; a file with
# neither picture nor sound (subtitles only).
for f in music44.wav music.flac music.mp3 music.ogg music.m4a; do
  ff -f lavfi -i sine=frequency=660:sample_rate=44100:duration=2 -ac 2 "$f"
done
printf '1\n00:00:00,000 --> 00:00:01,000\nwords\n' > words.srt
ff -i words.srt -c:s srt words.mkv
# Stills: a logo opaque red on its left half and transparent on its right, an RGB picture, a photo.
ff -f lavfi -i color=c=red:size=64x48 -vf "format=rgba,geq=r=255:g=0:b=0:a='if(lt(X\,32)\,255\,0)'" \
   -frames:v 1 logo.png
ff -f lavfi -i testsrc2=size=64x48 -frames:v 1 rgb.png
ff -f lavfi -i testsrc2=size=64x48 -frames:v 1 -q:v 3 photo.jpg
# Two channels apart in loudness and pitch, and their decoded samples for the peak checks.
ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=1 \
   -f lavfi -i 'aevalsrc=0.8*sin(2*PI*500*t)|0.2*sin(2*PI*300*t):s=48000:d=1' \
   -c:v libvpx-vp9 -b:v 100k -deadline realtime -cpu-used 8 $tag -pix_fmt yuv420p -c:a pcm_s16le stereo.mkv
ff -i stereo.mkv -vn -f f32le -acodec pcm_f32le stereo.f32
# Homes for the sound-device cases: no configuration (no card), and ALSA's null output.
mkdir -p home-none home-null
echo 'pcm.!default { type null }' > home-null/.asoundrc
# The daily round trip: VP9 with Opus and H.264 with AAC, moving pictures and a beep in each
# (A at 0.4 s, B at 0.8 s), small and short. The colour is softened so that at this size no
# choice of chroma interpolation enters a comparison.
beep() { echo "aevalsrc='if(between(t\\,$1\\,$1+0.04)\\,0.5*sin(2*PI*1000*t)\\,0)|if(between(t\\,$1\\,$1+0.04)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d=2"; }
ff -f lavfi -i testsrc2=size=128x72:rate=25:duration=2,format=yuv420p,boxblur=lr=0:cr=4 -f lavfi -i "$(beep 0.4)" \
   -c:v libvpx-vp9 -crf 10 -b:v 0 -deadline realtime -cpu-used 8 $tag -pix_fmt yuv420p -c:a libopus rt-a.webm
ff -f lavfi -i testsrc2=size=128x72:rate=25:duration=2,vflip,format=yuv420p,boxblur=lr=0:cr=4 -f lavfi -i "$(beep 0.8)" \
   -c:v libx264 -crf 10 -bf 2 $tag -pix_fmt yuv420p -c:a aac rt-b.mp4
# A tripod shot (one picture held) and a shaky pan over the same picture (a crop window that
# drifts right and jitters), for the stabiliser.
ff -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -frames:v 1 held.png
ff -loop 1 -framerate 25 -i held.png -t 2 -vf "crop=64:48:40:30" -c:v ffv1 -pix_fmt yuv420p tripod.mkv
ff -loop 1 -framerate 25 -i held.png -t 2 \
   -vf "crop=64:48:x='10+n+trunc(4*sin(n*1.9))':y='30+trunc(4*cos(n*2.3))'" -c:v ffv1 -pix_fmt yuv420p shaky.mkv
