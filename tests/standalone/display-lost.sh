#!/usr/bin/env bash
# When the graphical display goes away under the running Standalone (its X server ends), the program
# saves what it can (the plug-in's state and the audio set-up, as its quit would) and says so in one
# line of its own as it ends with exit code 1. It used to end with no line of its own, and what that
# run changed was lost.
#
# Usage: display-lost.sh <standalone-program>   (run through tests/support/x11/run-with-display.sh,
# whose Xvfb, a child of that script, is the display ended here)
set -uo pipefail
standalone="$1"
client="Velmo Nerova 2"
expected="the graphical display is gone: the Standalone saved its settings and ends"

server="$(pgrep -P "$PPID" -x Xvfb | head -n 1)"
if [ -z "$server" ]; then
    echo "FAILED: no Xvfb started by run-with-display.sh was found"
    exit 1
fi

work="$(mktemp -d)"
pid=""
cleanup()
{
    if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
home="$work/home"
settings="$home/.config/$client.settings"
mkdir -p "$home/.config"

# JACK is kept out of the way: no server is started for the program, and none is asked to start.
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" JACK_NO_START_SERVER=1 \
    "$standalone" >"$work/out.log" 2>"$work/err.log" </dev/null &
pid=$!

# Running once its set-up has been saved, a moment after the start.
for _ in $(seq 1 300); do
    if grep -qs '<PROPERTIES>' "$settings" || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
done
sleep 1
kill "$server"

# It ends by itself, within a generous deadline.
for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAILED: still running 30 seconds after its display went away"
    exit 1
fi
wait "$pid"
code=$?
pid=""

failed=0
if [ "$code" -ne 1 ]; then
    echo "FAILED: exit code $code, not 1"
    failed=1
fi
if [ "$(grep -cxF "$expected" "$work/err.log")" -ne 1 ] || [ "$(tail -n 1 "$work/err.log")" != "$expected" ]; then
    echo "FAILED: standard error does not end with the one line \"$expected\""
    failed=1
fi
if ! grep -q '<VALUE name="filterState"' "$settings" 2>/dev/null; then
    echo "FAILED: the plug-in's state was not saved in $client.settings"
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "standard error:"; sed 's/^/  /' "$work/err.log"
    echo "settings:"; sed 's/^/  /' "$settings" 2>/dev/null | cut -c1-200
    exit 1
fi
echo "With its display gone the Standalone said: $(tail -n 1 "$work/err.log") (exit code $code), and saved its state"
