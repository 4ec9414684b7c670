#!/usr/bin/env bash
# Opens the Standalone program on a private Xvfb display, waits until its window shows the editor,
# and saves a screenshot of the whole screen (needs ImageMagick's import). Used to check that the
# real program lays the editor out as the editor tests' pictures show it.
#
# Usage: tools/screenshot-standalone.sh [build-folder] [output.png] [seconds to wait, default 6]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
OUTPUT="$(realpath -m "${2:-$BUILD/standalone-editor.png}")"
WAIT="${3:-6}"

cmake --build "$BUILD" --parallel "${VELMO_JOBS:-4}" --target Nerova2_Standalone velmo_x11_atoms
standalone="$BUILD/plugin/Nerova2_artefacts/Release/Standalone/Nerova2"
atoms="$(find "$BUILD/tests" -name velmo_x11_atoms -type f -perm -u+x | head -n 1)"
command -v import >/dev/null || { echo "ImageMagick's import is needed (apt-get install imagemagick)" >&2; exit 1; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"

# shellcheck disable=SC2016
tests/support/x11/run-with-display.sh "$atoms" bash -c '
    "$1" >/dev/null 2>&1 &
    program=$!
    sleep "$3"
    import -window root "$2"
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
' screenshot "$standalone" "$OUTPUT" "$WAIT"
echo "$OUTPUT"
