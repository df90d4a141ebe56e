#!/usr/bin/env bash
# One export of the 19 s 1080p30 timeline (two clips, a 1 s dissolve) through te_render_start and
# through the application's render job (project session, ".part" file, release), beside melt (the same clips, a dissolve, its avformat consumer) and ffmpeg (xfade=fade and
# acrossfade), every one given the engine's encoder options, on the same two cores in one run.
# Prints wall and CPU time (user + system), peak RSS, the ratios and how each file's packets
# interleave.
#   bench/te_export_peers.sh <build folder configured with -DTALVO_BENCH=ON> [vp9]
# "vp9" also times the engine's VP9 settings (crf 30, the encoder's defaults otherwise), which
# are bound by the encoder.
set -euo pipefail
build=${1:?build folder}
here=$(dirname "$0")
media="$build/bench_preview_media"
sh "$here/preview_media.sh" "$media"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run="taskset -c 0,1"

# wall user system peak-KiB of one command, its output thrown away
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$out/time" "$@" > /dev/null 2> "$out/err" || { cat "$out/err" >&2; exit 1; }
  cat "$out/time"
}

# How the file's packets alternate: runs of one stream and the longest run, per stream.
interleave() {
  ffprobe -v error -show_entries packet=stream_index -of csv=p=0 "$1" | awk -F, 'BEGIN { last = -1 }
    $1 ~ /^[0-9]+$/ { if ($1 != last) { runs[$1]++; len = 0 } len++; if (len > longest[$1]) longest[$1] = len; count[$1]++; last = $1 }
    END { for (s in count) printf "stream %s: %d packets in %d runs, longest %d; ", s, count[s], runs[s], longest[s]; print "" }'
}

row() {  # name, "wall user sys kib"
  read -r wall user sys kib <<< "$2"
  printf '%-8s wall %7.2f s  cpu %7.2f s  peak RSS %5d MiB\n' "$1" "$wall" "$(echo "$user + $sys" | bc -l)" $((kib / 1024))
}

ratio() { echo "$1 / $2" | bc -l | cut -c1-5; }

export_all() {  # codec name, engine options, ffmpeg video options, melt video options
  local codec=$1 options=$2 ffv=$3 meltv=$4
  local e s m f
  e=$(measure $run "$build/bin/te_render_export" "$media" "$build/bin/lib/libtalvo_host.so" "$out/engine.webm" "$options")
  s=$(measure $run "$build/bin/engine_render_job" "$media" "$out/session.webm" "$options")
  m=$(measure $run melt -silent -profile atsc_1080p_30 "$media/a.webm" out=299 "$media/b.webm" out=299 -mix 30 \
        -mixer luma -mixer mix:-1 -consumer "avformat:$out/melt.webm" f=webm $meltv acodec=libopus real_time=-2)
  f=$(measure $run ffmpeg -nostdin -v error -y -i "$media/a.webm" -i "$media/b.webm" -filter_complex \
        "[0:v][1:v]xfade=transition=fade:duration=1:offset=9[v];[0:a][1:a]acrossfade=d=1[a]" \
        -map "[v]" -map "[a]" $ffv -c:a libopus "$out/ffmpeg.webm")
  echo "== $codec + Opus, 19 s 1080p30, on cores 0 and 1"
  row engine "$e"
  row session "$s"
  row melt "$m"
  row ffmpeg "$f"
  read -r ew eu es _ <<< "$e"
  read -r mw _ _ _ <<< "$m"
  read -r _ fu fs _ <<< "$f"
  read -r sw su ss _ <<< "$s"
  echo "engine wall / melt wall $(ratio "$ew" "$mw"); engine cpu / ffmpeg cpu $(ratio "$(echo "$eu + $es" | bc -l)" "$(echo "$fu + $fs" | bc -l)")"
  echo "session wall / melt wall $(ratio "$sw" "$mw"); session cpu / ffmpeg cpu $(ratio "$(echo "$su + $ss" | bc -l)" "$(echo "$fu + $fs" | bc -l)")"
  for n in engine session melt ffmpeg; do
    printf '%-8s %s frames; ' "$n" "$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$out/$n.webm")"
    interleave "$out/$n.webm"
  done
}

export_all AV1 '{"container":"webm","video":{"codec":"av1","quality":30},"audio":{"codec":"opus"}}' \
  "-c:v libsvtav1 -crf 30" "vcodec=libsvtav1 crf=30"
if [ "${2:-}" = vp9 ]; then
  export_all VP9 '{"container":"webm","video":{"codec":"vp9","quality":30},"audio":{"codec":"opus"}}' \
    "-c:v libvpx-vp9 -crf 30 -b:v 0" "vcodec=libvpx-vp9 crf=30 vb=0"
fi
