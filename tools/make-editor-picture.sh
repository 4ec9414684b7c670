#!/usr/bin/env bash
# Regenerates the README's picture of the editor, docs/nerova-editor.png: the editor test that paints
# the editor on the real engine (48 kHz stereo, fed decaying noise bursts, early reflections learned,
# emphasis bands on) writes it into the build's test gallery, and it is copied from there.
#
# Usage: tools/make-editor-picture.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"

cmake --build "$BUILD" --parallel "${VELMO_JOBS:-4}" --target editor_tests
tests="$(find "$BUILD/tests" -name editor_tests -type f -perm -u+x | head -n 1)"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    "$tests" --gtest_filter='NerovaUITest.PictureEarlyReflectionCurveAfterLearning'

mkdir -p docs
cp "$BUILD/tests/gallery/nerova_ui_early_reflections.png" docs/nerova-editor.png
echo "docs/nerova-editor.png"
