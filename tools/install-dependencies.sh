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
#                     without them the fuzzers cannot be built and those tests skip. Not included:
#                     ImageMagick (imagemagick), which only tools/screenshot-standalone.sh needs.
#   --print-packages  prints the package names instead of installing them: what to ask an
#                     administrator to install, or to remove again (see the README)
#
# Only missing packages are installed, as root or through sudo for another user; when every package
# is installed the script says so and needs no root. sudo is first asked without a prompt; where it
# wants a password from a user with sudo rights, it asks for it only when the script runs in a
# terminal. Where sudo gives no root (no rights, or no terminal to type the password in), the script
# names the missing packages for an administrator to install and stops. apt's own progress is shown.
set -euo pipefail

BUILD_PACKAGES=(
    juce-modules-source libfftw3-dev libflac-dev cmake ninja-build g++ pkg-config
    libgtest-dev libbenchmark-dev fonts-dejavu-core fonts-font-awesome fonts-roboto-unhinted
    libjack-jackd2-dev
    xvfb xauth libx11-dev
    patch   # JUCE's core is built from a patched copy (cmake/PatchedJuceCore.cmake)
)
TEST_TOOL_PACKAGES=(clang libclang-rt-14-dev jackd2 sox lv2-dev sordi liblilv-dev x11-utils x11-apps fonts-wqy-microhei)

# The comment at the top of this file, up to its first line of code, without the comment marks.
print_help()
{
    local line
    {
        read -r line   # #!
        while IFS= read -r line && [[ "$line" == "#"* ]]; do
            line="${line#\#}"
            echo "${line# }"
        done
    } < "$0"
}

packages=("${BUILD_PACKAGES[@]}")
print_only=0
for argument in "$@"; do
    case "$argument" in
        --test-tools) packages+=("${TEST_TOOL_PACKAGES[@]}") ;;
        --print-packages) print_only=1 ;;
        -h|--help) print_help; exit 0 ;;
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

# Names what is missing, for the user to ask an administrator, and stops.
refuse()
{
    echo "install-dependencies.sh: ${#missing[@]} of the packages are missing (${missing[*]}), and installing" \
         "them needs root: $*" >&2
    exit 1
}

# sudo clears the environment, so the setting that keeps debconf from asking questions (jackd2 asks
# about real-time priority) goes on sudo's command line.
if [ "$(id -u)" -eq 0 ]; then
    as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
    # sudo asks for a password before it says whether the user may use it at all, so it is asked
    # without a prompt first. When it wants a password, "sudo -n -v" (check the password, without a
    # prompt) tells a user without sudo rights "Sorry, user … may not run sudo on …" and still wants
    # the password from one with rights. Only a password of a user with rights, with a terminal to
    # type it in, is asked for (once: sudo remembers it for the commands below); any other refusal
    # stops here.
    if ! answer="$(LC_ALL=C sudo -n true 2>&1)"; then
        answer="${answer%%$'\n'*}"
        if [[ "$answer" == *"password is required"* ]]; then
            rights="$(LC_ALL=C sudo -n -v 2>&1)" || true
            rights="${rights%%$'\n'*}"
            if [[ "$rights" == *"may not run sudo"* ]]; then
                answer="$rights"
            fi
        fi
        if [[ "$answer" != *"password is required"* ]]; then
            refuse "sudo does not give it here ($answer): run as root, or ask an administrator to install them"
        elif ! { : </dev/tty; } 2>/dev/null; then
            # sudo reads the password from the controlling terminal, not from standard input: a
            # terminal on standard input (under setsid, say) is not one it can use.
            refuse "sudo wants a password and there is no terminal to type it in: run the script in a terminal" \
                   "or as root, or ask an administrator to install them"
        fi
        echo "==> Installing ${#missing[@]} missing packages needs root: sudo asks for your password"
        sudo -v || refuse "sudo did not give it: run as root, or ask an administrator to install them"
    fi
    as_root=(sudo DEBIAN_FRONTEND=noninteractive)
else
    refuse "run as root, or install sudo, or ask an administrator to install them"
fi

echo "==> Updating the package lists"
"${as_root[@]}" apt-get update
echo "==> Installing the missing packages (${#missing[@]} of ${#packages[@]}) and what they need; apt says how many"
echo "    and how large before it starts: ${missing[*]}"
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "==> Dependencies installed"
