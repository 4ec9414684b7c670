#!/usr/bin/env bash
# Without a graphical display (as over SSH or on a console) the Standalone says in one line that it
# needs one and ends with exit code 1, before it opens its settings or its audio device; it used to
# die of a segmentation fault. The test names a display that no X server can answer to (no ":"):
# with DISPLAY unset, JUCE would try :0, which on a desktop, or beside another program's Xvfb, is
# a display after all.
#
# Usage: without-display.sh <standalone-program>
set -uo pipefail
standalone="$1"
expected="no graphical display: the Standalone needs one; \`nerova-render\` works without"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"

# JACK is kept out of the way: no server is started for the program, and none is asked to start.
env -u WAYLAND_DISPLAY DISPLAY=velmo-no-display HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" JACK_NO_START_SERVER=1 \
    timeout 60 "$standalone" >"$work/out.log" 2>"$work/err.log" </dev/null
code=$?

failed=0
if [ "$code" -ne 1 ]; then
    echo "FAILED: exit code $code, not 1"
    failed=1
fi
if [ "$(cat "$work/err.log")" != "$expected" ]; then
    echo "FAILED: standard error is not the one line \"$expected\""
    failed=1
fi
if [ -s "$work/out.log" ]; then
    echo "FAILED: standard output is not empty"
    failed=1
fi
if [ -e "$work/home/.config/Velmo Nerova 2.settings" ]; then
    echo "FAILED: the settings file was written"
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "standard output:"; sed 's/^/  /' "$work/out.log"
    echo "standard error:"; sed 's/^/  /' "$work/err.log"
    exit 1
fi
echo "Without a display the Standalone said: $(cat "$work/err.log") (exit code $code)"
