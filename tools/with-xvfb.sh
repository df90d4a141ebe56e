#!/usr/bin/env bash
# Runs the command under a virtual X server of its own. The server picks a free display number itself
# (-displayfd), so tests started side by side never pick the same number, as two picking from the lock
# files can. -noreset: by default the server resets whenever its last client leaves, and a client that
# connects during the reset (a window manager started just after a short-lived xprop) is refused.
set -u
dir=$(mktemp -d /tmp/talvo-xvfb-XXXXXX)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  # A server still there 5 s after its TERM is killed: once, among many side by side, one never went,
  # and its test, passed, ran into its time limit.
  for _ in $(seq 100); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
# The number is written once the server listens.
for _ in $(seq 600); do
  if [ -s "$dir/display" ] && grep -q '^[0-9][0-9]*$' "$dir/display"; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.05
done
if ! grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; then
  echo "with-xvfb: the X server did not start" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=":$(cat "$dir/display")"
"$@"
status=$?
exit $status
