#!/usr/bin/env bash
# The Standalone starts, and keeps running, with names that are not UTF-8 (Latin-1 "à", "À" and
# "ð", a lone 80 byte, an overlong C0 80 and an overlong ".." C0 AE C0 AE, each short and followed
# by 200 more bytes) in ~/.config, in ~/.config/Velmo, where the start-up sweeps leftover
# temporaries, and among the user presets, which it lists at start; none of those files is changed
# or removed, also where a name is that of a leftover temporary but for such a byte.
#
# Usage: non-utf8-names.sh <standalone-program>   (run through tests/support/x11/run-with-display.sh)
# Exit code 77 (skipped) when xwininfo (x11-utils) is missing.
set -uo pipefail
standalone="$1"
client="Velmo Nerova 2"
deadline_seconds=60
skip=77

if ! command -v xwininfo >/dev/null 2>&1; then
    echo "SKIPPED: xwininfo is missing (package x11-utils)"
    exit $skip
fi

work="$(mktemp -d)"
pid=""
cleanup()
{
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

home="$work/home"
presets="$home/.config/Velmo/Nerova 2/Presets"
mkdir -p "$presets"
preset="$(find "$(dirname "$standalone")/Presets" -name '*.xml' | head -1)"
if [ -z "$preset" ]; then
    echo "FAILED: no factory preset beside $standalone to copy"
    exit 1
fi

# The names, as printf escapes.
short_names=('Voix \xe0 la radio' '\xc0 garder' 'Gar\xf0ur' 'x\x80y' 'a\xc0\x80z' '\xc0\xae\xc0\xae')
tail200="$(printf 'm%.0s' $(seq 200))"
names=()
for name in "${short_names[@]}"; do
    names+=("$name" "$name$tail200")
done

# Each planted file holds its own name; all are two minutes old, past the sweep's wait.
planted=()
plant()
{
    local path
    path="$(printf "$1")"
    mkdir -p "$(dirname "$path")"
    printf '%s' "$2" >"$path"
    touch -d '-2 minutes' "$path"
    planted+=("$path")
}
plant "$home/.config/r\xe9glages \xe0 garder - copie de sauvegarde.txt" "settings backup"
for name in "${names[@]}"; do
    plant "$home/.config/$name" "$name"
    plant "$home/.config/.$client${name}_temp0a1b2c3d.settings" "$name"
    plant "$home/.config/Velmo/$name.prop" "$name"
    plant "$home/.config/Velmo/.Nerova2_temp0a1b2c3d$name.prop" "$name"
    plant "$presets/$name.xml" "$(cat "$preset")"
done
# A leftover temporary of the Standalone's settings beside them: the sweep takes it.
leftover="$home/.config/.${client}_temp0a1b2c3d.settings"
printf 'x' >"$leftover"
touch -d '-2 minutes' "$leftover"
( cd "$work" && for path in "${planted[@]}"; do cksum "$path"; done ) >"$work/before"

env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" JACK_NO_START_SERVER=1 \
    "$standalone" >"$work/standalone.log" 2>&1 </dev/null &
pid=$!

# The ids of the mapped top-level windows titled exactly as given.
windows_titled()
{
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk -v t="\"$1\"" 'index ($0, t) && $1 ~ /^0x/ { print $1 }'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$id"
        fi
    done
}

status=0
deadline=$((SECONDS + deadline_seconds))
until [ -n "$(windows_titled "$client")" ]; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
        wait "$pid" 2>/dev/null
        echo "FAILED: the Standalone's window never appeared (exit code $?)"
        sed 's/^/  log: /' "$work/standalone.log"
        exit 1
    fi
    sleep 0.2
done
sleep 2
if kill -0 "$pid" 2>/dev/null; then
    echo "the Standalone runs with ${#planted[@]} names that are not UTF-8 in its folders"
else
    wait "$pid" 2>/dev/null
    echo "FAILED: the Standalone ended after its window appeared (exit code $?)"
    sed 's/^/  log: /' "$work/standalone.log"
    status=1
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""

( cd "$work" && for path in "${planted[@]}"; do cksum "$path"; done ) >"$work/after" 2>&1
if ! cmp -s "$work/before" "$work/after"; then
    echo "FAILED: planted files changed or went:"
    diff "$work/before" "$work/after" | sed 's/^/  /'
    status=1
fi
if [ -e "$leftover" ]; then
    echo "FAILED: the leftover temporary beside them was not swept, so the sweep did not run"
    status=1
fi
exit $status
