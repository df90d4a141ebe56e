#!/usr/bin/env bash
# Runs ai_plan_run twice over a lavfi clip with a silent gap: against the fake backend program
# with every job and the frame stream scripted (each frame acknowledged, with the analysis's end
# queued behind, which the client reads once it has sent "done"), and with the backend unreachable. Compares the (key, ok, args) lines
# with the expected ones and checks the progress ends, the final timeline and that no frame folder
# is left behind.
#   ai_plan_run_check.sh AI_PLAN_RUN FAKE_BACKEND_SERVER
set -euo pipefail
run=${1:?ai_plan_run}
server=${2:?talvo_fake_backend_server}
work=$(mktemp -d)
pid=
# The fake backend (once started) and the work folder go on every exit.
trap '[ -z "$pid" ] || { kill "$pid"; wait "$pid"; } 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/tmp" "$work/cache"
export TMPDIR="$work/tmp" XDG_CACHE_HOME="$work/cache"

# 6 s of picture and tone, silent from 2 s to 3.5 s.
ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=5:duration=6 \
  -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=6" \
  -af "volume=enable=between(t\,2\,3.5):volume=0" -c:v mjpeg -c:a pcm_s16le -shortest "$work/a.avi"
cat > "$work/snapshot.json" <<JSON
{"clips": [{"id": "c1", "trackId": "v1", "label": "A", "start": 0, "duration": 6, "path": "$work/a.avi"}]}
JSON
echo '{"tasks": ["montage", "silence", "transcribe", "highlights", "chapters"], "action": "cut", "threshold": 0.05}' \
  > "$work/plan.json"

cat > "$work/backend.json" <<'JSON'
{
  "POST /video/upload": [{"status": 200, "body": {"id": "v1"}}],
  "POST /ai/transcribe": [{"status": 200, "body": {"job_id": "t"}}],
  "GET /ai/jobs/t": [{"status": 200, "body": {"status": "completed", "data": {"language": "en", "segments": [
      {"start": 0.5, "end": 1.8, "text": "Hello there and welcome"},
      {"start": 4, "end": 5.5, "text": "The second line"}]}}}],
  "POST /ai/silence": [{"status": 200, "body": {"job_id": "s"}}],
  "GET /ai/jobs/s": [{"status": 200, "body": {"status": "running", "progress": 0.5}},
                     {"status": 200, "body": {"status": "completed", "data": {"ranges": [
                         {"start": 2.1, "end": 3.4, "action": "cut", "speed": 1}]}}}],
  "POST /ai/highlights": [{"status": 200, "body": {"job_id": "h"}}],
  "GET /ai/jobs/h": [{"status": 200, "body": {"status": "completed", "data": {"moments": [
      {"start": 0.5, "end": 1.8, "reason": "the greeting"}]}}}],
  "GET /ai/frames/sample-policy": [{"status": 200, "body": {"max_frames": 4, "probe_fps": 2, "scene_threshold": 0.3,
                                                           "min_gap_s": 0.5, "max_gap_s": 3}}],
  "SOCKET /ai/frames/stream": [{"after": 1, "send": [{"type": "session", "session_id": "fs-1"}]},
                               {"after": 1, "send": [{"type": "ack"}, {"type": "complete"}]},
                               {"after": 1, "send": [{"type": "ack"}, {"type": "complete"}]},
                               {"after": 1, "send": [{"type": "ack"}, {"type": "complete"}]},
                               {"after": 1, "send": [{"type": "ack"}, {"type": "complete"}]}],
  "POST /ai/cut-plan": [{"status": 200, "body": {"job_id": "m"}}],
  "GET /ai/jobs/m": [{"status": 200, "body": {"status": "completed", "result": {
      "decisions": [{"index": 1, "keep": false}, {"index": 9, "keep": false}], "drop_clips": ["nope"]}}}]
}
JSON
"$server" --port-file "$work/port" "$work/backend.json" > "$work/server.log" &
pid=$!
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the fake backend did not start"

# Compares the log lines of one run with the expected ones and checks what every run must show.
check() {
  local name=$1 out=$2 expected=$3
  diff <(grep '^log ' "$out") <(printf '%s\n' "$expected") > "$work/$name.diff" ||
    { cat "$work/$name.diff" >&2; fail "$name: the log lines differ"; }
  [ "$(grep -c '^progress 1\.000 $' "$out")" = 1 ] || fail "$name: (1.0, \"\") not reported exactly once"
  [ "$(grep '^progress ' "$out" | tail -1)" = "progress 1.000 " ] || fail "$name: the last progress is not the end"
  local goal
  for goal in "0.000 ai_goal_transcribe" "0.200 ai_goal_silence" "0.400 ai_goal_highlights" \
              "0.600 ai_goal_chapters" "0.800 ai_goal_montage"; do
    grep -qx "progress $goal" "$out" || fail "$name: no step start \"$goal\""
  done
  grep -q '^timeline {' "$out" || fail "$name: no final timeline"
  grep -q '^transcript \[' "$out" || fail "$name: no final transcript"
  if compgen -G "$TMPDIR/talvo_frames_*" > /dev/null; then fail "$name: frame folders left in TMPDIR"; fi
}

TALVO_BACKEND_URL="http://127.0.0.1:$(cat "$work/port")" "$run" "$work/snapshot.json" "$work/plan.json" > "$work/fake.out" ||
  { cat "$work/fake.out" >&2; fail "the run against the fake backend exited with $?"; }
check fake "$work/fake.out" 'log ai_step_transcribe_running ok []
log ai_step_transcribe_done ok []
log ai_step_silence_done ok []
log ai_step_transcribe_cached ok []
log ai_step_highlights_done ok []
log ai_step_chapters_done ok []
log ai_step_transcribe_cached ok []
log ai_step_montage_backend ok []
log ai_montage_applied ok ["1","2","1"]'
# The silence cut 1.3 s and the plan the second line's 1.5 s: 3.2 s of picture remain, and the
# greeting is the one segment left.
python3 - "$work/fake.out" <<'PY' || fail "fake: the final timeline or transcript is not the expected one"
import json, sys
lines = open(sys.argv[1]).read().splitlines()
timeline = json.loads(next(l for l in lines if l.startswith("timeline "))[9:])
transcript = json.loads(next(l for l in lines if l.startswith("transcript "))[11:])
total = sum(c["duration"] for c in timeline["clips"])
assert abs(total - 3.2) < 0.01, total
assert [s["text"] for s in transcript] == ["Hello there and welcome"], transcript
assert [m["label"] for m in timeline["rangeMarkers"]] == ["the greeting"], timeline["rangeMarkers"]
assert timeline["guides"], timeline
assert timeline["undoDepth"] == 2, timeline["undoDepth"]
PY
grep -q '^GET /ai/frames/sample-policy' "$work/server.log" || fail "fake: no sample policy asked"
# Both the highlights and the cut plan name the streamed session instead of sending frames.
[ "$(grep -c '"type":"start"' "$work/server.log")" = 2 ] || fail "fake: the frames were not streamed twice"

TALVO_BACKEND_URL="http://127.0.0.1:1" "$run" "$work/snapshot.json" "$work/plan.json" > "$work/offline.out" ||
  { cat "$work/offline.out" >&2; fail "the run with the backend unreachable exited with $?"; }
# Local silence and highlight detection on the envelope; the rest has nothing to work on.
check offline "$work/offline.out" 'log ai_step_transcribe_running ok []
log ai_upload_offline failed ["a.avi"]
log ai_upload_offline failed ["a.avi"]
log ai_step_silence_done ok []
log ai_step_transcribe_running ok []
log ai_upload_offline failed ["a.avi"]
log ai_step_highlights_done ok []
log ai_step_transcribe_running ok []
log ai_upload_offline failed ["a.avi"]
log ai_step_transcribe_running ok []
log ai_upload_offline failed ["a.avi"]
log ai_montage_nothing ok []'
echo "ai_plan_run: both runs as expected"
