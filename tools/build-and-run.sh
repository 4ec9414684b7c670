#!/usr/bin/env bash
# Configures and builds everything, then dereverberates the shipped example clip.
# Usage: tools/build-and-run.sh [build-folder]
# VELMO_JOBS sets how many compile jobs run at once (the machine's cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --parallel "${VELMO_JOBS:-$(nproc)}"
echo "Built into $BUILD/"

PLUGINS="$BUILD/plugin/Nerova2_artefacts/Release"
if [ -d "$PLUGINS/VST3/Nerova2.vst3" ]; then
    echo
    echo "Plug-in bundles:"
    echo "  VST3:       $PLUGINS/VST3/Nerova2.vst3"
    echo "  LV2:        $PLUGINS/LV2/Nerova2.lv2"
    echo "  Standalone: $PLUGINS/Standalone/Nerova2"
    echo "To use them in your hosts, copy them into your plug-in folders:"
    echo "  mkdir -p ~/.vst3 ~/.lv2"
    echo "  cp -r \"$PLUGINS/VST3/Nerova2.vst3\" ~/.vst3/"
    echo "  cp -r \"$PLUGINS/LV2/Nerova2.lv2\" ~/.lv2/"
fi

INPUT="examples/reverberant-phrase.wav"
OUTPUT="$BUILD/examples/reverberant-phrase-dereverberated.wav"
mkdir -p "$BUILD/examples"
# The example runs in the build's own home, so that the set-up writes only inside the clone
# whatever the render tool may write into a home folder (today it writes nothing there).
home="$(cd "$BUILD" && pwd)/private-home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    "$BUILD/tools/nerova-render" "$INPUT" "$OUTPUT"
echo
echo "Dereverberated $INPUT into $OUTPUT"
