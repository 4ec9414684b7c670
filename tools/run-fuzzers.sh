#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for a given time, starting from the valid inputs it writes itself plus what earlier
# runs kept in its corpus. A crash, a failed check, a hang (an input that runs past the fuzzer's
# timeout) or an allocation past its limit stops that fuzzer, leaves the input under
# <fuzz-build>/crashes/ and makes the script exit non-zero. The JUCE library of a normal build is
# reused (uninstrumented) when one exists.
#
# Usage: tools/run-fuzzers.sh [seconds-per-fuzzer] [normal-build-folder] [fuzz-build-folder] [fuzzer-name ...]
#        e.g. tools/run-fuzzers.sh 600 build build-fuzz PresetXmlFuzzer
# Each fuzzer prints one line: "fuzz <name>: <seconds> s, <inputs> inputs, <result>".
set -uo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-30}"
NORMAL="${2:-build}"
BUILD="${3:-build-fuzz}"
shift $(( $# < 3 ? $# : 3 ))
ONLY=("$@")

if ! command -v clang++ >/dev/null 2>&1; then
    echo "run-fuzzers.sh: the fuzzers need clang and its runtime: run tools/install-dependencies.sh --test-tools" >&2
    exit 1
fi

juce=()
if [ -f "$NORMAL/libvelmo_juce.a" ]; then
    juce=(-DVELMO_PREBUILT_JUCE="$(cd "$NORMAL" && pwd)/libvelmo_juce.a")
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-gline-tables-only" \
    -DVELMO_SANITIZE=address,undefined,fuzzer-no-link -DVELMO_BUILD_FUZZERS=ON \
    -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF -DVELMO_BUILD_PLUGIN=OFF "${juce[@]}" || exit 1
cmake --build "$BUILD" --target fuzzers --parallel "${VELMO_JOBS:-$(nproc)}" || exit 1

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$BUILD/crashes" "$BUILD/corpus" "$BUILD/logs" "$BUILD/private-home"
# The fuzzers load the plug-in's code, which makes its folders in the home folder: they get one
# inside the fuzz build.
HOME="$(cd "$BUILD" && pwd)/private-home"
export HOME XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
status=0
summary=()
for binary in "$BUILD"/tests/fuzz/fuzz_*; do
    [ -x "$binary" ] || continue
    name="$(basename "$binary")"
    name="${name#fuzz_}"
    if [ "${#ONLY[@]}" -gt 0 ] && [[ ! " ${ONLY[*]} " =~ " $name " ]]; then continue; fi

    corpus="$BUILD/corpus/$name"
    mkdir -p "$corpus"
    VELMO_FUZZ_SEEDS="$corpus" "$binary" >/dev/null 2>&1 || { echo "$name: writing its seeds failed"; status=1; }
    log="$BUILD/logs/$name.log"
    # The seconds one input may take before it counts as a hang, and the largest allocation it may
    # make. The render input fuzzer reads a file of at most 64 KB in a few milliseconds, through
    # buffers of a few MB at most: an input that takes 10 s hangs, and is found within a short run;
    # an allocation of 512 MB or more comes from a size in a header taken on trust.
    limits=(-timeout=30)
    case "$name" in
        RenderInputFuzzer) limits=(-timeout=10 -malloc_limit_mb=512) ;;
    esac
    echo "--- $name: ${SECONDS_EACH} s from $(ls "$corpus" | wc -l) inputs in $corpus"
    started=$(date +%s)
    "$binary" "$corpus" -max_total_time="$SECONDS_EACH" "${limits[@]}" -rss_limit_mb=4096 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$BUILD/crashes/$name-" >"$log" 2>&1
    rc=$?
    elapsed=$(( $(date +%s) - started ))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ "$rc" -eq 0 ]; then
        result="no crash, $(ls "$corpus" | wc -l) inputs in the corpus"
    else
        status=1
        artefact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
        result="FAILED (exit $rc): ${artefact:-see $log}"
        grep -m 5 -E 'ERROR|runtime error|Fuzz check failed|SUMMARY' "$log" || true
    fi
    summary+=("fuzz $name: ${elapsed} s, ${runs:-?} inputs, $result")
done
printf '%s\n' "${summary[@]}"
exit $status
