#!/usr/bin/env bash
# Runs a command on a private virtual X display: starts Xvfb (without server resets, so that atoms made
# by one client stay), creates the window-manager atoms JUCE expects, runs the command, stops Xvfb.
# Usage: run-with-display.sh <atoms-program> <command> [arguments...]
set -euo pipefail
atoms="$1"
shift

display=""
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
        display=":${n}"
        break
    fi
done
if [ -z "$display" ]; then
    echo "no free X display number" >&2
    exit 1
fi

Xvfb "$display" -noreset -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

export DISPLAY="$display"
for _ in $(seq 1 50); do
    if "$atoms" 2>/dev/null; then
        break
    fi
    sleep 0.1
done

"$@"
