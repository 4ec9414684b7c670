#!/usr/bin/env bash
# Builds the project's own code with sanitizers and runs every test in that build; any sanitizer
# report fails the test that caused it (UndefinedBehaviorSanitizer is fatal, see VelmoTargets.cmake).
# JUCE itself stays uninstrumented: the JUCE library of a normal build is reused when one exists.
#
# Usage: tools/run-sanitizer-tests.sh [normal-build-folder] [sanitizer-build-folder] [sanitizers]
#        e.g. tools/run-sanitizer-tests.sh build build-asan address,undefined
#             tools/run-sanitizer-tests.sh build build-tsan thread
# Extra ctest arguments can be given in VELMO_CTEST_ARGS (e.g. "-R Stress").
set -euo pipefail
cd "$(dirname "$0")/.."
NORMAL="${1:-build}"
BUILD="${2:-build-asan}"
SANITIZE="${3:-address,undefined}"

juce=()
if [ -f "$NORMAL/libvelmo_juce.a" ]; then
    juce=(-DVELMO_PREBUILT_JUCE="$(cd "$NORMAL" && pwd)/libvelmo_juce.a")
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_SANITIZE="$SANITIZE" \
    -DVELMO_BUILD_PLUGIN=OFF -DVELMO_BUILD_BENCH=OFF "${juce[@]}"
cmake --build "$BUILD" --parallel "${VELMO_JOBS:-$(nproc)}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/tools/tsan-suppressions.txt}"
# shellcheck disable=SC2086
ctest --test-dir "$BUILD" --output-on-failure --parallel "${VELMO_JOBS:-$(nproc)}" ${VELMO_CTEST_ARGS:-}
