#!/usr/bin/env bash
# Runs a command on a private virtual X display: starts Xvfb (without server resets, so that atoms made
# by one client stay), creates the window-manager atoms JUCE expects, runs the command, stops Xvfb.
# Usage: run-with-display.sh <atoms-program> <command> [arguments...]
#
# Xvfb listens only on Linux's abstract socket (@/tmp/.X11-unix/X<n>, which X clients try first): no
# TCP port, and no socket file, so it never makes the shared /tmp/.X11-unix folder, which would stay
# behind owned by whoever ran the tests first.
#
# A display number counts as ours only once our Xvfb reports (-displayfd) that it listens on it: a
# second server cannot bind the same abstract socket, so runs started at the same moment (ctest runs
# these tests in parallel) never share, and then kill, one server. Numbers start at 90, away from real
# displays and from the :0 that programs without DISPLAY try.
set -euo pipefail
atoms="$1"
shift

number_file="$(mktemp)"
server=""
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi; rm -f "$number_file"' EXIT

display=""
for n in $(seq 90 140); do
    if [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; then
        continue
    fi
    : > "$number_file"
    Xvfb ":${n}" -displayfd 3 -noreset -nolisten tcp -nolisten unix -screen 0 1280x800x24 3>"$number_file" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 1 100); do
        if [ -s "$number_file" ]; then
            display=":${n}"
            break
        fi
        if ! kill -0 "$server" 2>/dev/null; then
            break   # another run took this number first
        fi
        sleep 0.05
    done
    if [ -n "$display" ]; then
        break
    fi
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
done
if [ -z "$display" ]; then
    echo "no free X display number" >&2
    exit 1
fi

export DISPLAY="$display"
for _ in $(seq 1 50); do
    if "$atoms" 2>/dev/null; then
        break
    fi
    sleep 0.1
done

"$@"
