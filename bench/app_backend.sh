#!/usr/bin/env bash
# The backend transfers beside the command-line tools, in one run:
# - a 1 GiB sparse file streamed to the loopback fake by the upload client beside
#   `curl -sS -T file <url>` to the same fake, and the client's peak memory growth;
# - the base64 frame body of 100 JPEG-sized files of 200 KB beside `base64 -w0` of the same bytes
#   (ours timed inside the program, without its start).
# Usage: bench/app_backend.sh <build dir configured with -DTALVO_BENCH=ON>
set -euo pipefail
build=${1:?build directory}
jobs="$build/bin/app_backend_jobs"
server="$build/tests/talvo_fake_backend_server"
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
seconds() { local begin; begin=$(date +%s.%N); "$@" >/dev/null 2>&1; echo "$(date +%s.%N) - $begin" | bc -l; }
best() {  # runs -> fastest of three
  local b= t
  for _ in 1 2 3; do t=$(seconds "$@"); b=$(python3 -c "print(min($t, ${b:-$t}))"); done
  echo "$b"
}

truncate -s 1G "$work/big.mp4"
cat > "$work/script.json" <<'JSON'
{"POST /video/upload": [{"status": 200, "body": {"id": "v"}}],
 "PUT /big.mp4": [{"status": 200, "body": {}}]}
JSON
"$server" --port-file "$work/port" "$work/script.json" >/dev/null &
pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")"
curl_s=$(best curl -sS -T "$work/big.mp4" "$url/")
ours_s=$(best "$jobs" upload "$work/big.mp4" "$url")
growth=$("$jobs" upload "$work/big.mp4" "$url" 2>/dev/null)
printf 'curl -T of 1 GiB: %.3f s\nupload client, 1 GiB: %.3f s\nthroughput ours/curl: %.3f\npeak memory growth of the client: %s kB\n' \
  "$curl_s" "$ours_s" "$(echo "$curl_s / $ours_s" | bc -l)" "$growth"

frames=()
for i in $(seq 100); do
  head -c 204800 /dev/urandom > "$work/f$i.jpg"
  frames+=("$work/f$i.jpg")
done
base64_s=$(best sh -c 'cat "$@" | base64 -w0' sh "${frames[@]}")
encode_s=
for _ in 1 2 3; do
  t=$("$jobs" encode "${frames[@]}" | cut -d' ' -f1)
  encode_s=$(python3 -c "print(min($t, ${encode_s:-$t}))")
done
printf 'base64 -w0 of 100 x 200 KB: %.4f s\nencodeBodyWithFrames of the same: %.4f s\nrate ours/base64: %.3f\n' \
  "$base64_s" "$encode_s" "$(echo "$base64_s / $encode_s" | bc -l)"
