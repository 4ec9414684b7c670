#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
#
# Usage: tools/install-dependencies.sh [--test-tools] [--print-packages]
#   --test-tools      also installs the programs some checks run: clang and its runtime for the
#                     fuzzers (tools/run-fuzzers.sh), a JACK server (jackd2) for the Standalone's
#                     audio test, sox for the check of the render tool's WAV headers and Debian's
#                     LV2 validator (lv2-dev, sordi) for the LV2 description, lilv (liblilv-dev) for
#                     the small LV2 host that reads the plug-in's messages, the X tools that
#                     look at the Standalone's window (x11-utils, x11-apps) and a CJK font
#                     (fonts-wqy-microhei) for the Chinese and Japanese text check. CI installs them;
#                     without them the fuzzers cannot be built and those tests skip.
#   --print-packages  prints the package names instead of installing them (see the README on
#                     removing them again)
#
# Packages are installed as root, or through sudo for another user. apt's own progress is shown.
set -euo pipefail

BUILD_PACKAGES=(
    juce-modules-source libfftw3-dev libflac-dev cmake ninja-build g++ pkg-config
    libgtest-dev libbenchmark-dev fonts-dejavu-core fonts-font-awesome fonts-roboto-unhinted
    libjack-jackd2-dev
    xvfb xauth libx11-dev
)
TEST_TOOL_PACKAGES=(clang libclang-rt-14-dev jackd2 sox lv2-dev sordi liblilv-dev x11-utils x11-apps fonts-wqy-microhei)

packages=("${BUILD_PACKAGES[@]}")
print_only=0
for argument in "$@"; do
    case "$argument" in
        --test-tools) packages+=("${TEST_TOOL_PACKAGES[@]}") ;;
        --print-packages) print_only=1 ;;
        -h|--help) sed -n '2,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "install-dependencies.sh: unknown argument $argument (see --help)" >&2; exit 2 ;;
    esac
done

if [ "$print_only" -eq 1 ]; then
    echo "${packages[@]}"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "install-dependencies.sh: installing Debian packages needs root: run as root, or install sudo" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "==> Updating the package lists"
"${as_root[@]}" apt-get update
echo "==> Installing ${#packages[@]} packages and what they need (on a fresh Debian 12 some 450 packages:"
echo "    about 330 MB to download and 1.2 GB installed; a few minutes)"
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
echo "==> Dependencies installed"
