#!/usr/bin/env bash
# Configures, builds and runs every test. Usage: tools/run-tests.sh [build-folder]
# Afterwards it names the tests that did not run and why: each skipped test with the reason it gave
# (a missing program, font or display), and the tests not built for want of a package.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --parallel "$(nproc)"
status=0
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)" || status=$?

# ctest shows only a failed test's output; a skipped test's reason is in its log: a test script's
# line "SKIPPED: …", or the line under GoogleTest's "…: Skipped".
not_run=()
log="$BUILD/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
    while IFS= read -r line; do
        not_run+=("skipped: $line")
    done < <(awk '
        /^"[^"]*" start time:/ { name = $0; sub(/^"/, "", name); sub(/" start time:.*$/, "", name); reason = ""; skipped = 0; next }
        under_skip_line        { under_skip_line = 0; if (reason == "") reason = $0 }
        /: Skipped$/           { under_skip_line = 1; skipped = 1 }
        /^\[  SKIPPED \] /     { skipped = 1 }
        /^(SKIPPED|skipped): / { skipped = 1; if (reason == "") { reason = $0; sub(/^(SKIPPED|skipped): /, "", reason) } }
        /^"[^"]*" end time:/   { if (skipped) print name ": " (reason != "" ? reason : "skipped"); skipped = 0 }
    ' "$log")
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
    echo "Note: these tests did not run (tools/install-dependencies.sh --test-tools installs every package they name):"
    printf '    %s\n' "${not_run[@]}"
fi
exit $status
