#!/bin/sh
# Runs the command with an unlocked keyring on the session bus (started by dbus-run-session).
home=$(mktemp -d /tmp/pyrane-keyring-XXXXXX)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'talvo-test' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
# The daemon claims its bus name after it has answered; a call before that would have the bus
# start a second daemon in the real home, which asks for a password on a display there is none of.
tries=0
while [ $tries -lt 200 ] && ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  sleep 0.05
done
"$@"
status=$?
[ -n "$GNOME_KEYRING_PID" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
rm -rf "$home"
exit $status
