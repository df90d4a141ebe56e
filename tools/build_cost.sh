#!/usr/bin/env bash
# What a cold build costs: a fresh build folder, no compiler cache, pinned to N processors.
#   tools/build_cost.sh [cores] [run|test|both]
# run: what tools/run.sh builds (the program and its libraries, no tests);
# test: what tools/test.sh builds (the dev build with tests, the sanitizer build, the fuzz targets).
# For each build it prints wall and processor time, then the job time by target and the slowest
# translation units, read from the build's .ninja_log. The folders are under build/cost/.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${1:-$(nproc)}
what=${2:-both}
cpus="0-$((cores - 1))"
root=build/cost
export CCACHE_DISABLE=1

engine=""
for d in engine/te_*/; do
  if [ -f "$d/CMakeLists.txt" ]; then engine="${engine}$(basename "$d");"; fi
done

summary() {
  python3 - "$1" <<'EOF'
import collections, re, sys
rows = []
for line in open(sys.argv[1] + "/.ninja_log"):
    if line.startswith("#"):
        continue
    start, end, _, out, _ = line.rstrip("\n").split("\t")
    rows.append(((int(end) - int(start)) / 1000.0, out))
by = collections.Counter()
count = collections.Counter()
for secs, out in rows:
    m = re.search(r"CMakeFiles/([^/]+)\.dir", out)
    key = m.group(1) if m else out.split("/")[-1]
    by[key] += secs
    count[key] += 1
print(f"  {len(rows)} jobs, {sum(by.values()) / 60:.1f} job-minutes")
print("  job time by target:")
for key, secs in by.most_common(20):
    print(f"    {secs / 60:7.1f} min {count[key]:5d} jobs  {key}")
print("  slowest translation units:")
for secs, out in sorted(rows, reverse=True)[:20]:
    print(f"    {secs:7.1f} s  {out}")
EOF
}

# measure <name> <configure arguments...>: configures a fresh folder, builds it pinned, prints the costs.
measure() {
  local name=$1
  shift
  local dir=$root/$name
  rm -rf "$dir"
  "$@" -B "$dir" >/dev/null
  local t0 t1
  t0=$(date +%s)
  /usr/bin/time -f "%U %S" -o "$dir/cpu.txt" taskset -c "$cpus" cmake --build "$dir" -j "$cores" >"$dir/build.log"
  t1=$(date +%s)
  read -r user sys <"$dir/cpu.txt"
  echo "$name on $cores cores: $((t1 - t0)) s wall, $(python3 -c "print(round(($user + $sys) / 60, 1))") CPU-minutes"
  summary "$dir"
}

if [ "$what" = run ] || [ "$what" = both ]; then
  measure run cmake --preset dev -DTALVO_TESTS=OFF
fi
if [ "$what" = test ] || [ "$what" = both ]; then
  measure dev cmake --preset dev
  measure asan cmake --preset asan -DTALVO_COMPONENTS="${engine}host"
  measure fuzz cmake --preset fuzz -DTALVO_COMPONENTS="${engine}host;fuzz"
fi
