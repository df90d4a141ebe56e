#!/usr/bin/env bash
# One export of the 19 s 1080p30 timeline (two clips, a 1 s dissolve) through te_render_start and
# through the application's render job (project session, ".part" file, release), beside melt (the same clips, a dissolve, its avformat consumer) and ffmpeg (xfade=fade and
# acrossfade), every one given the engine's encoder options, on the same two cores in one run.
# "encoder" is the encoder alone on ffmpeg's pictures of the same timeline, read back raw: what is
# left of each program's time beyond it is its decoding, mixing and conversions.
# Prints wall and CPU time (user + system), minor page faults, peak RSS, the ratios and how each
# file's packets interleave.
#   bench/te_export_peers.sh <build folder configured with -DTALVO_BENCH=ON> [vp9] [4k | 4k-only]
# "vp9" also times the engine's VP9 settings (crf 30, the encoder's defaults otherwise), which
# are bound by the encoder. "4k" also times AV1 at 3840x2160 on all cores (CORES_4K=0,1 for two):
# the same timeline made of two 3 s clips (5 s), generated here; "4k-only" times just that.
set -euo pipefail
build=${1:?build folder}
shift
here=$(dirname "$0")
media="$build/bench_preview_media"
sh "$here/preview_media.sh" "$media"
out=$(mktemp -d)
# The raw pictures for the encoder alone: 1.9 GB at either size, kept in memory where it can be.
raw_dir=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)")
trap 'rm -rf "$out" "$raw_dir"' EXIT

# wall user system peak-KiB minor-faults of one command, its output thrown away
measure() {
  /usr/bin/time -f "%e %U %S %M %R" -o "$out/time" "$@" > /dev/null 2> "$out/err" || { cat "$out/err" >&2; exit 1; }
  cat "$out/time"
}

# How the file's packets alternate: runs of one stream and the longest run, per stream.
interleave() {
  ffprobe -v error -show_entries packet=stream_index -of csv=p=0 "$1" | awk -F, 'BEGIN { last = -1 }
    $1 ~ /^[0-9]+$/ { if ($1 != last) { runs[$1]++; len = 0 } len++; if (len > longest[$1]) longest[$1] = len; count[$1]++; last = $1 }
    END { for (s in count) printf "stream %s: %d packets in %d runs, longest %d; ", s, count[s], runs[s], longest[s]; print "" }'
}

row() {  # name, "wall user sys kib faults"
  read -r wall user sys kib faults <<< "$2"
  printf '%-8s wall %7.2f s  cpu %7.2f s  faults %8d  peak RSS %5d MiB\n' "$1" "$wall" "$(echo "$user + $sys" | bc -l)" \
    "$faults" $((kib / 1024))
}

rows() {  # "name figures" pairs
  while [ $# -gt 1 ]; do row "$1" "$2"; shift 2; done
}

cpu() { read -r _ user sys _ <<< "$1"; echo "$user + $sys" | bc -l; }
ratio() { echo "$1 / $2" | bc -l | cut -c1-5; }

# The encoder alone on the timeline's pictures as ffmpeg mixes them, written raw beforehand.
# Arguments: the run prefix, the two clips, the dissolve's offset in s, the size, ffmpeg's video options.
encoder_alone() {
  local run=$1 a=$2 b=$3 offset=$4 size=$5 ffv=$6
  ffmpeg -nostdin -v error -y -i "$a" -i "$b" -filter_complex "[0:v][1:v]xfade=transition=fade:duration=1:offset=$offset" \
    -f rawvideo -pix_fmt yuv420p "$raw_dir/frames.yuv"
  measure $run ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s "$size" -r 30 -i "$raw_dir/frames.yuv" $ffv "$out/encoder.webm"
  rm -f "$raw_dir/frames.yuv"
}

# The figures beyond the encoder's own: each program's CPU less the encoder alone's, per frame.
beyond_encoder() {  # frames, encoder figures, then "name figures" pairs
  local frames=$1 enc
  enc=$(cpu "$2")
  shift 2
  local ffmpeg_extra
  ffmpeg_extra=$(echo "$(cpu "$(eval echo "\$$#")") - $enc" | bc -l)
  while [ $# -gt 1 ]; do
    local extra
    extra=$(echo "$(cpu "$2") - $enc" | bc -l)
    printf '%-8s beyond the encoder %7.2f s, %6.1f ms a frame, / ffmpeg %s\n' "$1" "$extra" \
      "$(echo "1000 * $extra / $frames" | bc -l)" "$(ratio "$extra" "$ffmpeg_extra")"
    shift 2
  done
}

# melt and ffmpeg making the timeline of media folder $2: the run prefix, then melt's profile and
# each clip's last frame, or ffmpeg's dissolve offset in s; the video options last.
melt_export() {
  measure $1 melt -silent -profile "$3" "$2/a.webm" out="$4" "$2/b.webm" out="$4" -mix 30 \
    -mixer luma -mixer mix:-1 -consumer "avformat:$out/melt.webm" f=webm $5 acodec=libopus real_time=-2
}
ffmpeg_export() {
  measure $1 ffmpeg -nostdin -v error -y -i "$2/a.webm" -i "$2/b.webm" -filter_complex \
    "[0:v][1:v]xfade=transition=fade:duration=1:offset=$3[v];[0:a][1:a]acrossfade=d=1[a]" \
    -map "[v]" -map "[a]" $4 -c:a libopus "$out/ffmpeg.webm"
}

export_all() {  # codec name, engine options, ffmpeg video options, melt video options
  local codec=$1 options=$2 ffv=$3 meltv=$4 run="taskset -c 0,1"
  local e s m f x
  e=$(measure $run "$build/bin/te_render_export" "$media" "$build/bin/lib/libtalvo_host.so" "$out/engine.webm" "$options")
  s=$(measure $run "$build/bin/engine_render_job" "$media" "$out/session.webm" "$options")
  m=$(melt_export "$run" "$media" atsc_1080p_30 299 "$meltv")
  f=$(ffmpeg_export "$run" "$media" 9 "$ffv")
  x=$(encoder_alone "$run" "$media/a.webm" "$media/b.webm" 9 1920x1080 "$ffv")
  echo "== $codec + Opus, 19 s 1080p30, on cores 0 and 1"
  rows engine "$e" session "$s" melt "$m" ffmpeg "$f" encoder "$x"
  read -r ew _ _ _ <<< "$e"
  read -r mw _ _ _ <<< "$m"
  read -r sw _ _ _ <<< "$s"
  echo "engine wall / melt wall $(ratio "$ew" "$mw"); engine cpu / ffmpeg cpu $(ratio "$(cpu "$e")" "$(cpu "$f")")"
  echo "session wall / melt wall $(ratio "$sw" "$mw"); session cpu / ffmpeg cpu $(ratio "$(cpu "$s")" "$(cpu "$f")")"
  beyond_encoder 570 "$x" engine "$e" session "$s" melt "$m" ffmpeg "$f"
  for n in engine session melt ffmpeg; do
    printf '%-8s %s frames; ' "$n" "$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$out/$n.webm")"
    interleave "$out/$n.webm"
  done
}

# The 4K timeline: two 3 s clips at 3840x2160, the second from 2 s with the 1 s dissolve, all cores.
export_4k() {
  local options='{"container":"webm","video":{"codec":"av1","quality":30},"audio":{"codec":"opus"}}'
  local ffv="-c:v libsvtav1 -crf 30" meltv="vcodec=libsvtav1 crf=30" media4k="$build/bench_4k_media"
  mkdir -p "$media4k"
  for n in a b; do
    [ -f "$media4k/$n.webm" ] && continue
    local hue=0; [ "$n" = b ] && hue=120
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i "testsrc2=size=3840x2160:rate=30:duration=3,hue=h=$hue" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 \
      -ac 2 -c:v libvpx-vp9 -b:v 16M -deadline realtime -cpu-used 8 -row-mt 1 -pix_fmt yuv420p -c:a libopus "$media4k/$n.webm"
  done
  local e m f x run="" where="all $(nproc) cores"
  if [ -n "${CORES_4K:-}" ]; then run="taskset -c $CORES_4K" where="cores $CORES_4K"; fi
  echo "load before the 4K runs: $(cut -d' ' -f1-3 /proc/loadavg)"
  e=$(measure $run "$build/bin/te_render_export" "$media4k" "$build/bin/lib/libtalvo_host.so" "$out/engine.webm" "$options" 3840 2160 90)
  m=$(melt_export "$run" "$media4k" uhd_2160p_30 89 "$meltv")
  f=$(ffmpeg_export "$run" "$media4k" 2 "$ffv")
  x=$(encoder_alone "$run" "$media4k/a.webm" "$media4k/b.webm" 2 3840x2160 "$ffv")
  echo "== AV1 + Opus, 5 s 3840x2160p30, on $where"
  rows engine "$e" melt "$m" ffmpeg "$f" encoder "$x"
  read -r ew _ _ _ <<< "$e"
  read -r mw _ _ _ <<< "$m"
  echo "engine wall / melt wall $(ratio "$ew" "$mw"); engine cpu / ffmpeg cpu $(ratio "$(cpu "$e")" "$(cpu "$f")");" \
    "engine cpu / melt cpu $(ratio "$(cpu "$e")" "$(cpu "$m")")"
  beyond_encoder 150 "$x" engine "$e" melt "$m" ffmpeg "$f"
}

vp9=false four_k=false hd=true
for a in "$@"; do
  case $a in vp9) vp9=true ;; 4k) four_k=true ;; 4k-only) four_k=true hd=false ;; *) echo "unknown argument $a" >&2; exit 2 ;; esac
done
$hd && export_all AV1 '{"container":"webm","video":{"codec":"av1","quality":30},"audio":{"codec":"opus"}}' \
  "-c:v libsvtav1 -crf 30" "vcodec=libsvtav1 crf=30"
if $hd && $vp9; then
  export_all VP9 '{"container":"webm","video":{"codec":"vp9","quality":30},"audio":{"codec":"opus"}}' \
    "-c:v libvpx-vp9 -crf 30 -b:v 0" "vcodec=libvpx-vp9 crf=30 vb=0"
fi
if $four_k; then export_4k; fi
