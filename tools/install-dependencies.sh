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
#   --print-packages  prints the package names instead of installing them: what to ask an
#                     administrator to install, or to remove again (see the README)
#
# Only missing packages are installed, as root or through sudo for another user; when every package
# is installed the script says so and needs no root. apt's own progress is shown.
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

# Only what is missing needs root: with every package installed there is nothing to do, and a user
# without sudo rights can build once an administrator has installed the packages.
missing=()
if command -v dpkg-query >/dev/null 2>&1; then
    for package in "${packages[@]}"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
            missing+=("$package")
        fi
    done
else
    missing=("${packages[@]}")
fi
if [ "${#missing[@]}" -eq 0 ]; then
    echo "==> All ${#packages[@]} packages are installed: nothing to do"
    exit 0
fi

# sudo clears the environment, so the setting that keeps debconf from asking questions (jackd2 asks
# about real-time priority) goes on sudo's command line.
if [ "$(id -u)" -eq 0 ]; then
    as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo DEBIAN_FRONTEND=noninteractive)
else
    echo "install-dependencies.sh: ${#missing[@]} of the packages are missing (${missing[*]}), and installing" \
         "them needs root: run as root, or install sudo, or ask an administrator to install them" >&2
    exit 1
fi

echo "==> Updating the package lists"
"${as_root[@]}" apt-get update
echo "==> Installing the missing packages (${#missing[@]} of ${#packages[@]}) and what they need; apt says how many"
echo "    and how large before it starts: ${missing[*]}"
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "==> Dependencies installed"
