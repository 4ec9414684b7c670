#!/usr/bin/env bash
# Configures, builds and runs every test. Usage: tools/run-tests.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --parallel "$(nproc)"
status=0
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)" || status=$?

missing=()
for program in jackd sox lv2_validate sord_validate xwininfo xwd; do
    command -v "$program" >/dev/null 2>&1 || missing+=("$program")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Note: ${missing[*]} not installed, so the tests that run them were skipped" \
         "(tools/install-dependencies.sh --test-tools installs them)."
fi
exit $status
