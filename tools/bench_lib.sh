# Shared pieces of the scripts that time our benchmarks beside FFmpeg's filters. Sourced; the
# caller sets $json (our Google Benchmark results), $reps and $frames.

ours() {  # benchmark name [json] -> milliseconds per frame (fastest repetition)
  python3 - "${2:-$json}" "$1" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
times = [b["real_time"] * scale[b.get("time_unit", "ns")] for b in data["benchmarks"]
         if b.get("run_type") == "iteration" and b["run_name"] == sys.argv[2]]
print(min(times))
PY
}

ffmpeg_ms() {  # size, source format, filter [filter threads] -> ms per frame, fastest frame of $reps runs
  # FFmpeg's own bench filter times just the frames' way through the filter (and any conversion
  # inserted before it), so generating the test source does not count.
  local best= t
  for _ in $(seq "$reps"); do
    t=$(ffmpeg -nostdin -v info -filter_threads "${4:-0}" -f lavfi -i "testsrc2=s=$1:r=25" -frames:v $frames \
          -vf "format=$2,bench=start,$3,bench=stop" -f null - 2>&1 | grep -o 'min:[0-9.e-]*' | tail -1 | cut -d: -f2)
    best=$(python3 -c "print(min(float('$t'), float('${best:-$t}')))")
  done
  python3 -c "print($best * 1000)"
}

ratio() { python3 -c "print(f'{$1 / $2:8.2f}')"; }

fastest() {  # command... -> fastest wall time in seconds of ${runs:-3} runs
  local best= a b
  for _ in $(seq "${runs:-3}"); do
    a=$(date +%s.%N)
    "$@"
    b=$(date +%s.%N)
    best=$(python3 -c "print(min($b - $a, ${best:-$b - $a}))")
  done
  echo "$best"
}
