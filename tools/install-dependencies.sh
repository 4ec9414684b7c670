#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    juce-modules-source libfftw3-dev libflac-dev cmake ninja-build g++ pkg-config \
    libgtest-dev libbenchmark-dev fonts-dejavu-core fonts-font-awesome fonts-roboto-unhinted \
    xvfb xauth libx11-dev clang libclang-rt-14-dev \
    lv2-dev sordi >/dev/null   # lv2_validate checks the LV2 description in the tests
