#!/bin/sh
# te-text-tool's generator commands end to end: each writes a PNG; a bad parameter is refused.
set -eu
tool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '1\n00:00:01,000 --> 00:00:04,000\nZażółć gęślą jaźń\n' > "$dir/x.srt"
"$tool" title --frame 320x180 --set text="Zażółć" --set outline_width=0.004 --time 1 "$dir/t.png"
"$tool" timecode --frame 320x180 --rate 30000/1001 --index 1800 --set drop_frame=true "$dir/tc.png"
"$tool" subtitles --frame 320x180 --asset "$dir/x.srt" --time 2.5 "$dir/s.png"
for f in t tc s; do
  test "$(head -c 4 "$dir/$f.png" | tail -c 3)" = "PNG"
done
if "$tool" title --set nonsense=1 "$dir/n.png" 2>/dev/null; then
  echo "an unknown parameter was accepted" >&2
  exit 1
fi
