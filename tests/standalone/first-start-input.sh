#!/usr/bin/env bash
# The Standalone's first start on JACK is not silent: with no "Mute audio input" choice stored, the
# clicks of a metronome wired into its inputs come out of its outputs. A stored choice holds: with
# the input muted, the same run records exact silence (which also shows that the recording would
# see the fault). A start with no device at all (no ALSA device, no JACK server), ended as the user
# ends it, stores no choice of its own: the start on JACK after it is not silent either. Runs on a private dummy JACK server and a virtual display, each run with a home of
# its own whose settings choose JACK, so that a machine's sound card does not decide the device.
# Skips (exit 77) with a message where no JACK server can start or a JACK tool is missing.
#
# Usage: first-start-input.sh <standalone-program> <run-with-display.sh> <x11-atoms-program>
set -uo pipefail
standalone="$1"
run_with_display="$2"
atoms="$3"
client="Velmo Nerova 2"
skip=77

for program in jackd jack_lsp jack_connect jack_metro jack_rec sox; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "SKIPPED: $program is missing (packages jackd2 and sox; tools/install-dependencies.sh --test-tools installs them)"
        exit $skip
    fi
done

work="$(mktemp -d)"
server_pid=""
display_pid=""
metro_pid=""
stop_standalone()
{
    # The Standalone first (its display's script then stops Xvfb and ends); SIGTERM unless a
    # signal is given.
    if [ -s "$work/standalone.pid" ]; then kill "-${1:-TERM}" "$(cat "$work/standalone.pid")" 2>/dev/null; fi
    if [ -n "$display_pid" ]; then wait "$display_pid" 2>/dev/null; fi
    rm -f "$work/standalone.pid"
    display_pid=""
}
cleanup()
{
    if [ -n "$metro_pid" ]; then kill "$metro_pid" 2>/dev/null; wait "$metro_pid" 2>/dev/null; fi
    stop_standalone
    stop_private_jack_server
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/private-jack-server.sh"
start_private_jack_server "velmo-test-input-$$"

# Clicks of 880 Hz, 50 ms long, four a second: sound with silence between, as the effect expects.
jack_metro --name metro --bpm 240 --frequency 880 --duration 50 --amplitude 0.5 >"$work/metro.log" 2>&1 &
metro_pid=$!

# Writes the settings of a home that choose JACK and hold the given extra lines.
write_settings()
{
    local home="$1" extra="$2"
    mkdir -p "$home/.config"
    cat >"$home/.config/$client.settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="1024"/>
  </VALUE>
$extra
</PROPERTIES>
EOF
}

# Starts the Standalone on a display of its own in a home (further environment assignments after
# its name).
start_standalone()
{
    local home="$1" name="$2"
    shift 2
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" "$@" \
        "$run_with_display" "$atoms" /bin/sh -c 'echo $$ > "$1"; shift; exec "$@"' sh "$work/standalone.pid" "$standalone" \
        >"$work/standalone-$name.log" 2>&1 &
    display_pid=$!
}

# Starts the Standalone in a home whose settings choose JACK and hold the given extra lines (a home
# that has its settings already keeps them), waits for its ports, wires the metronome into its
# inputs and records its first output for 3 seconds. Prints the largest absolute sample of the
# recording.
record_run()
{
    local name="$1" extra="$2"
    local home="$work/home-$name"
    if [ ! -e "$home/.config/$client.settings" ]; then
        write_settings "$home" "$extra"
    fi

    start_standalone "$home" "$name"

    local ready=0
    for _ in $(seq 1 300); do
        ports="$(jack_lsp 2>/dev/null)"
        if grep -qxF "$client:in_1" <<<"$ports" && grep -qxF "$client:out_1" <<<"$ports" \
            && grep -q '_bpm$' <<<"$ports"; then
            ready=1
            break
        fi
        if ! kill -0 "$display_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if [ "$ready" -ne 1 ]; then
        echo "FAILED ($name): the Standalone's or the metronome's ports did not appear. Ports seen:" >&2
        jack_lsp 2>/dev/null | sed 's/^/  /' >&2
        tail -20 "$work/standalone-$name.log" >&2
        return 1
    fi

    local metro_port
    metro_port="$(jack_lsp 2>/dev/null | grep '^metro:.*_bpm$' | head -n 1)"
    jack_connect "$metro_port" "$client:in_1" || return 1
    jack_connect "$metro_port" "$client:in_2" || return 1
    # Past the plug-in's start and its latency, then 3 seconds of its output.
    sleep 1
    jack_rec -f "$work/$name.wav" -d 3 "$client:out_1" >"$work/rec-$name.log" 2>&1 || { cat "$work/rec-$name.log" >&2; return 1; }
    stop_standalone

    sox "$work/$name.wav" -n stat 2>&1 | awk -F: '/^Maximum amplitude/ { gsub (/ /, "", $2); print $2 }'
}

status=0

# Records a run (record_run's arguments after the description) and checks that it passed sound.
expect_sound()
{
    local what="$1" peak
    shift
    peak="$(record_run "$@")" || exit 1
    echo "$what: largest output sample $peak"
    if ! awk -v peak="$peak" 'BEGIN { exit !(peak > 0.01) }'; then
        echo "FAILED: $what: the output is silent: its input was muted"
        status=1
    fi
}

expect_sound "first start on JACK, no stored choice" first-start ""

muted="$(record_run muted '  <VALUE name="shouldMuteInput" val="1"/>')" || exit 1
echo "input muted by a stored choice: largest output sample $muted"
if ! awk -v peak="$muted" 'BEGIN { exit !(peak == 0) }'; then
    echo "FAILED: a stored choice to mute the input did not hold"
    status=1
fi

# A start with no ALSA device and no JACK server (another server name, none started for it), ended
# by Ctrl-C as a user ends it, in the home of the next run.
home="$work/home-after-no-device"
write_settings "$home" ""
: >"$work/no-alsa.conf"
start_standalone "$home" no-device JACK_DEFAULT_SERVER="velmo-test-none-$$" JACK_NO_START_SERVER=1 \
    ALSA_CONFIG_PATH="$work/no-alsa.conf"
sleep 5
stop_standalone INT
if grep -q 'shouldMuteInput' "$home/.config/$client.settings"; then
    echo "FAILED: a start without a device stored \"Mute audio input\" as if the user had chosen it:"
    sed 's/^/  /' "$home/.config/$client.settings"
    status=1
fi

expect_sound "start on JACK after a start without a device" after-no-device ""

exit $status
