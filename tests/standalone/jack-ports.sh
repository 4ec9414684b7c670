#!/usr/bin/env bash
# The Standalone plays through JACK: with a JACK server running (here a private dummy server, no
# sound card needed) it registers its input and output ports under its own client name.
# Skips (exit 77) with a message where no JACK server can start; fails when the ports never appear.
#
# Usage: jack-ports.sh <standalone-program> <run-with-display.sh> <x11-atoms-program> <channels>
set -uo pipefail
standalone="$1"
run_with_display="$2"
atoms="$3"
channels="${4:-2}"
client="Velmo Nerova 2"
skip=77

for program in jackd jack_lsp; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "SKIPPED: $program is missing (package jackd2; tools/install-dependencies.sh --test-tools installs it)"
        exit $skip
    fi
done

work="$(mktemp -d)"
server_pid=""
display_pid=""
cleanup()
{
    # The Standalone first (its display's script then stops Xvfb and ends), then the server.
    if [ -s "$work/standalone.pid" ]; then kill "$(cat "$work/standalone.pid")" 2>/dev/null; fi
    if [ -n "$display_pid" ]; then wait "$display_pid" 2>/dev/null; fi
    stop_private_jack_server
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/private-jack-server.sh"
start_private_jack_server "velmo-test-$$"

# The Standalone with a home of its own (it keeps its audio settings there), on a virtual display.
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    "$run_with_display" "$atoms" /bin/sh -c 'echo $$ > "$1"; shift; exec "$@"' sh "$work/standalone.pid" "$standalone" \
    >"$work/standalone.log" 2>&1 &
display_pid=$!

expected=()
for n in $(seq 1 "$channels"); do expected+=("$client:in_$n" "$client:out_$n"); done

for _ in $(seq 1 300); do
    ports="$(jack_lsp 2>/dev/null)"
    missing=0
    for port in "${expected[@]}"; do
        grep -qxF "$port" <<<"$ports" || missing=1
    done
    if [ "$missing" -eq 0 ]; then
        echo "The Standalone registered its JACK ports:"
        jack_lsp -c 2>/dev/null | sed 's/^/  /'
        exit 0
    fi
    if ! kill -0 "$display_pid" 2>/dev/null; then break; fi
    sleep 0.1
done

echo "FAILED: the Standalone's JACK ports (${expected[*]}) did not appear. Ports seen:"
jack_lsp 2>/dev/null | sed 's/^/  /'
echo "Standalone output:"
tail -20 "$work/standalone.log"
exit 1
