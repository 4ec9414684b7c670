#!/usr/bin/env bash
# Starts the Standalone on the current (virtual) display, waits for its window, checks that the
# window comes to hold at least the editor's size and that the program keeps running, saves a screenshot
# of the screen into the given folder and stops the program.
# Usage: standalone-window-smoke.sh <Standalone program> <folder for the screenshot>
# Exit code 77 (skipped) when the X tools it needs are missing.
set -euo pipefail
program="$1"
folder="$2"

for tool in xwininfo xwd; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (x11-apps, x11-utils)"
        exit 77
    fi
done

home=$(mktemp -d)
log="$home/standalone.log"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    "$program" >"$log" 2>&1 &
pid=$!
cleanup()
{
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

window=""
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the Standalone ended before its window appeared:"
        cat "$log"
        exit 1
    fi
    window=$(xwininfo -root -tree | grep -i 'nerova' | grep -o '^ *0x[0-9a-f]*' | head -n 1 | tr -d ' ' || true)
    if [ -n "$window" ]; then
        break
    fi
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "no window of the Standalone appeared"
    exit 1
fi

# The window opens small and takes the editor's size once the Standalone has laid it out, which
# takes seconds on a loaded machine: its size is looked at until it holds the editor, within a deadline.
width=0
height=0
while :; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the Standalone ended after opening its window:"
        cat "$log"
        exit 1
    fi
    info=$(xwininfo -id "$window" 2>/dev/null || true)
    width=$(echo "$info" | awk '/Width:/ { print $2 }')
    height=$(echo "$info" | awk '/Height:/ { print $2 }')
    if [ "${width:-0}" -ge 716 ] && [ "${height:-0}" -ge 448 ]; then
        break
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "window $window: ${width:-?} x ${height:-?}"
        echo "the window is smaller than the editor (716 x 448)"
        exit 1
    fi
    sleep 0.1
done
echo "window $window: ${width} x ${height}"

# Let it paint, then check it is still running.
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the Standalone ended after opening its window:"
    cat "$log"
    exit 1
fi

mkdir -p "$folder"
xwd -root -silent >"$folder/standalone-window.xwd"
if command -v convert >/dev/null 2>&1; then
    convert "xwd:$folder/standalone-window.xwd" "$folder/standalone-window.png" && rm -f "$folder/standalone-window.xwd"
fi
echo "Standalone window smoke test passed"
