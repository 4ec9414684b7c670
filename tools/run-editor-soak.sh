#!/usr/bin/env bash
# Soak run by hand (no test runs it): the plug-in processes audio in real time with its editor open
# in a window on a private Xvfb display, and the resident memory is sampled every 10 seconds.
# The last line sums up the growth once every view has been shown (after 4 minutes); flat memory
# shows as a growth near 0.
#
# Usage: tools/run-editor-soak.sh [build-folder] [seconds, default 600] [--no-editor]
# (--no-editor: the same audio and automation without the editor, the baseline for comparison)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
SECONDS_TO_RUN="${2:-600}"

cmake --build "$BUILD" --parallel "${VELMO_JOBS:-4}" --target editor-soak velmo_x11_atoms
soak="$(find "$BUILD/bench" -name editor-soak -type f -perm -u+x | head -n 1)"
atoms="$(find "$BUILD/tests" -name velmo_x11_atoms -type f -perm -u+x | head -n 1)"

# A home of its own, so the run neither reads nor writes the user's settings and presets.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    tests/support/x11/run-with-display.sh "$atoms" "$soak" "$SECONDS_TO_RUN" "${@:3}"
