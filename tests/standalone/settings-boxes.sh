#!/usr/bin/env bash
# The Standalone tells of its own settings file while its window is there, each run in a home of its
# own on the current (virtual) display:
#   - with ~/.config read-only for the user it runs as, the audio set-up it stores at start cannot
#     be saved: a top-level window "Settings not saved" appears (it used to be saved only at
#     shutdown, when nothing could be shown any more, so the user never learnt of it);
#   - with a settings file that is not a settings file (the first half of a valid one), a window
#     "Settings file not readable" appears and the file is kept byte for byte as "….unreadable";
#   - with a writable home, the set-up is saved while it runs and neither window appears.
# A read-only folder does not refuse root: run as root, the program runs as the user "nobody" in a
# home that user owns, whose ~/.config is read-only as for anyone else.
#
# Usage: settings-boxes.sh <standalone-program>   (run through tests/support/x11/run-with-display.sh)
# Exit code 77 (skipped) when the X tools it needs are missing, or, run as root, when the program
# cannot run as "nobody" (no such user, no setpriv, or the program out of that user's reach).
set -uo pipefail
standalone="$1"
client="Velmo Nerova 2"
not_saved="Settings not saved"
not_readable="Settings file not readable"
deadline_seconds=60
skip=77

for tool in xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is missing (package x11-utils)"
        exit $skip
    fi
done

# The user the program runs as: this one, or "nobody" for root.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null 2>&1 || ! id nobody >/dev/null 2>&1; then
        echo "SKIPPED: run as root, the program must run as \"nobody\" (a read-only folder does not refuse root): setpriv or the user is missing"
        exit $skip
    fi
    as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
    if ! "${as_user[@]}" test -x "$standalone"; then
        echo "SKIPPED: run as root, the program must run as \"nobody\" (a read-only folder does not refuse root), who cannot reach $standalone"
        exit $skip
    fi
fi

work="$(mktemp -d)"
chmod 755 "$work"
pid=""
stop_standalone()
{
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    pid=""
}
cleanup()
{
    stop_standalone
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Makes a home for a run; give_home then hands it to the user the program runs as.
make_home()
{
    local home="$work/home-$1"
    mkdir -p "$home/.config"
    echo "$home"
}
give_home()
{
    if [ "${#as_user[@]}" -gt 0 ]; then
        chown -R nobody: "$1"
    fi
}

# Starts the Standalone in a home (JACK is not asked to start a server).
start_standalone()
{
    local home="$1" name="$2"
    # setpriv and env exec the program: the process started here is the program.
    "${as_user[@]}" env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" JACK_NO_START_SERVER=1 \
        "$standalone" >"$work/$name.log" 2>&1 </dev/null &
    pid=$!
}

# The ids of the mapped top-level windows (children of the root) titled exactly as given.
windows_titled()
{
    local title="$1" id
    for id in $(xwininfo -root -children 2>/dev/null | awk -v t="\"$title\"" 'index ($0, t) && $1 ~ /^0x/ { print $1 }'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$id"
        fi
    done
}

# Waits, within the deadline, for the condition command to succeed while the program runs.
# Returns 1 when the deadline passes or the program ends first.
wait_for()
{
    local what="$1" name="$2"
    shift 2
    local deadline=$((SECONDS + deadline_seconds))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if "$@"; then
            return 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "FAILED ($name): the Standalone ended before this was seen: $what"
            sed 's/^/  /' "$work/$name.log"
            return 1
        fi
        sleep 0.2
    done
    echo "FAILED ($name): not seen within $deadline_seconds seconds: $what. Top-level windows:"
    xwininfo -root -children 2>/dev/null | sed 's/^/  /'
    sed 's/^/  log: /' "$work/$name.log"
    return 1
}
has_window()   { [ -n "$(windows_titled "$1")" ]; }

status=0

# 1. ~/.config is read-only: the save a moment after the start fails while the window is there.
home="$(make_home read-only)"
give_home "$home"
chmod 555 "$home/.config"
start_standalone "$home" read-only
if wait_for "a window \"$not_saved\"" read-only has_window "$not_saved"; then
    echo "read-only ~/.config: \"$not_saved\" shown"
    if has_window "$not_readable"; then
        echo "FAILED (read-only): \"$not_readable\" shown too, though there was no settings file"
        status=1
    fi
else
    status=1
fi
stop_standalone

# 2. A settings file cut in the middle: set aside as "….unreadable", unchanged, and said.
home="$(make_home damaged)"
settings="$home/.config/$client.settings"
cat >"$work/whole.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Default ALSA Output (currently PulseAudio Sound Server)"
                 audioInputDeviceName="Default ALSA Input (currently PulseAudio Sound Server)"
                 audioDeviceRate="48000" audioDeviceBufferSize="512"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="1"/>
</PROPERTIES>
EOF
head -c "$(( $(stat -c %s "$work/whole.settings") / 2 ))" "$work/whole.settings" >"$settings"
cp "$settings" "$work/damaged.original"
give_home "$home"
start_standalone "$home" damaged
if wait_for "a window \"$not_readable\"" damaged has_window "$not_readable"; then
    echo "damaged settings file: \"$not_readable\" shown"
    if ! cmp -s "$work/damaged.original" "$settings.unreadable"; then
        echo "FAILED (damaged): \"$client.settings.unreadable\" is missing or not the damaged file byte for byte"
        ls -la "$home/.config" | sed 's/^/  /'
        status=1
    fi
else
    status=1
fi
stop_standalone

# 3. A writable home: the set-up is saved while the program runs, and that says nothing.
home="$(make_home writable)"
settings="$home/.config/$client.settings"
give_home "$home"
start_standalone "$home" writable
saved() { grep -q '<PROPERTIES>' "$settings" 2>/dev/null; }
if wait_for "its main window" writable has_window "$client" \
    && wait_for "its settings saved" writable saved; then
    echo "writable home: the settings were saved while it ran"
    for title in "$not_saved" "$not_readable"; do
        if has_window "$title"; then
            echo "FAILED (writable): \"$title\" shown on a normal start"
            status=1
        fi
    done
    if [ -e "$settings.unreadable" ]; then
        echo "FAILED (writable): a settings file was set aside on a normal start"
        status=1
    fi
else
    status=1
fi
stop_standalone

exit $status
