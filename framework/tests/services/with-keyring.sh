#!/bin/sh
# Runs the command with an unlocked keyring on the session bus (started by dbus-run-session).
home=$(mktemp -d /tmp/pyrane-keyring-XXXXXX)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'talvo-test' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
"$@"
status=$?
[ -n "$GNOME_KEYRING_PID" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
rm -rf "$home"
exit $status
