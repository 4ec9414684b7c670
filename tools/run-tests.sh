#!/usr/bin/env bash
# Configures, builds and runs every test. Usage: tools/run-tests.sh [build-folder]
# Afterwards it names the tests that did not run and why: each skipped test with the reason it gave
# (a missing program, font or display), and the tests not built for want of a package.
# VELMO_JOBS sets how many compile jobs and tests run at once (the machine's cores by default);
# extra ctest arguments can be given in VELMO_CTEST_ARGS (e.g. "-R Render"), as for
# tools/run-sanitizer-tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
JOBS="${VELMO_JOBS:-$(nproc)}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --parallel "$JOBS"

# ctest shows only a failed test's output; a skipped test's reason is in its output: a test
# script's line "SKIPPED: …", or the line under GoogleTest's "…: Skipped". ctest writes every test's
# output into a JUnit file of this run's own (its Testing/Temporary/LastTest.log is shared: a test
# that runs ctest on the build folder, as PrivateHomeTest does, replaces it).
results="$(mktemp "$(cd "$BUILD" && pwd)/run-tests-XXXXXX.xml")"
trap 'rm -f "$results"' EXIT
status=0
# A passed test's output is kept whole (up to 1 MB, not ctest's first 1024 bytes): a test that runs
# several GoogleTest tests, as the window tests on the virtual display do, may have skipped one.
# shellcheck disable=SC2086
ctest --test-dir "$BUILD" --output-on-failure --parallel "$JOBS" --output-junit "$results" \
    --test-output-size-passed 1048576 ${VELMO_CTEST_ARGS:-} || status=$?

not_run=()
if [ -s "$results" ]; then
    while IFS= read -r line; do
        not_run+=("skipped: $line")
    done < <(awk '
        function text(s) { gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'\''", s); gsub(/&amp;/, "\\&", s); return s }
        # A test: <testcase name="…" …>, its output between <system-out> and </system-out>, then </testcase>.
        /^[ \t]*<testcase name="/ { name = $0; sub(/^[ \t]*<testcase name="/, "", name); sub(/".*$/, "", name); name = text(name)
                                    reason = ""; skipped = 0; under_skip_line = 0; next }
        /^[ \t]*<\/testcase>/      { if (skipped) print name ": " (reason != "" ? reason : "skipped"); skipped = 0; next }
        {
            line = $0
            if (sub(/^[ \t]*<system-out>/, "", line)) in_output = 1
            else if (!in_output) next
            if (sub(/<\/system-out>.*$/, "", line)) { in_output = 0; if (line == "") next }
            line = text(line)
            if (under_skip_line) { under_skip_line = 0; if (reason == "") reason = line }
            if (line ~ /: Skipped$/) { under_skip_line = 1; skipped = 1 }
            if (line ~ /^\[  SKIPPED \] /) skipped = 1
            if (line ~ /^(SKIPPED|skipped): /) { skipped = 1; if (reason == "") { reason = line; sub(/^(SKIPPED|skipped): /, "", reason) } }
        }
    ' "$results")
fi

# What decides at configure time whether a test is built at all.
if ! pkg-config --exists lilv-0 2>/dev/null; then
    not_run+=("not built: lv2_host_events_tests (what the LV2 plug-in tells its host): lilv is not installed (package liblilv-dev)")
fi
window_tests="the tests on a virtual display (the editors' and the Standalone's windows, the Standalone on JACK)"
if ! command -v Xvfb >/dev/null 2>&1; then
    not_run+=("not built: $window_tests: Xvfb is not installed (package xvfb)")
fi
if ! pkg-config --exists x11 2>/dev/null; then
    not_run+=("not built: $window_tests: Xlib's headers are not installed (package libx11-dev)")
fi

if [ "${#not_run[@]}" -gt 0 ]; then
    echo
    echo "Note: these tests did not run, each for the reason it gives (tools/install-dependencies.sh --test-tools installs the packages named; no package gives root, CAP_SYS_NICE or a processor with AVX2):"
    printf '    %s\n' "${not_run[@]}"
fi
exit $status
