#!/usr/bin/env bash
# te-fx-tool end to end: the catalogue's first rows, and a LUT applied at half strength to a
# generated picture, with a refused parameter and a refused space key.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" catalogue >"$work/catalogue.txt"
grep -qx '`talvo.colour.grade`: version 2, video.' "$work/catalogue.txt"
grep -qx '| `amount` | scalar | 1 | 0 .. 1 | 0.01 |  | basic | yes |' "$work/catalogue.txt"
[ "$(grep -c '^`talvo\.' "$work/catalogue.txt")" -eq 34 ]
command -v ffmpeg >/dev/null || { echo "ffmpeg missing: apply not checked"; exit 0; }
ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x36 -frames:v 1 "$work/in.png"
python3 - "$work/x.cube" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("LUT_3D_SIZE 2\n")
    for b in range(2):
        for g in range(2):
            for r in range(2):
                f.write(f"{1 - r} {1 - g} {1 - b}\n")
PY
"$tool" apply --effect talvo.colour.lut3d --asset "$work/x.cube" --set amount=0.5 "$work/in.png" "$work/out.png"
[ -s "$work/out.png" ]
# Half of an inverting table is mid-grey everywhere.
ffmpeg -nostdin -v error -i "$work/out.png" -f rawvideo -pix_fmt rgb24 - | python3 -c "
import sys
data = sys.stdin.buffer.read()
assert data and all(abs(v - 128) <= 1 for v in data), 'not mid-grey'
"
! "$tool" apply --effect talvo.colour.lut3d --asset "$work/x.cube" --set strength=1 "$work/in.png" "$work/bad.png" 2>/dev/null
! "$tool" apply --effect talvo.colour.lut3d --asset "$work/x.cube" --set space=Rec709 "$work/in.png" "$work/bad.png" 2>/dev/null
echo ok
