#!/usr/bin/env bash
# Checks that the set-up writes only inside the clone: runs the README's two commands after the
# install (tools/build-and-run.sh, then tools/run-tests.sh) in a fresh build folder with HOME set to
# an empty folder and the XDG folders left to their defaults below it, then lists what that home
# holds afterwards. Exits non-zero when anything is there (or when the build or a test failed).
#
# Usage: tools/check-home-untouched.sh [build-folder]
#   Without a folder it builds afresh in build-home-check (emptied first), so that every build step
#   runs; a given folder is used as it is.
#
# A program that finds HOME unset takes the home the user database names: the real one. Its first
# two levels (less the clone) are listed before and after as well, and what appeared there is
# reported too (another program running meanwhile may have made it).
#
# ccache, when installed, keeps its cache where it already is: that cache is ccache's, not the
# build's, and a cold one would only make the check slow.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-}"
if [ -z "$BUILD" ]; then
    BUILD=build-home-check
    rm -rf "$BUILD"
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

keep=()
if command -v ccache >/dev/null 2>&1; then
    keep+=("CCACHE_DIR=$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")")
fi

in_empty_home()
{
    env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
        HOME="$home" "${keep[@]}" "$@"
}

database_home="$(getent passwd "$(id -u)" | cut -d: -f6)"
list_database_home()
{
    if [ -n "$database_home" ] && [ -d "$database_home" ]; then
        find "$database_home" -mindepth 1 -maxdepth 2 -path "$PWD" -prune -o -print 2>/dev/null | sort   # the clone is the build's
    fi
}
before="$(list_database_home)"

status=0
in_empty_home tools/build-and-run.sh "$BUILD" || status=$?
in_empty_home tools/run-tests.sh "$BUILD" || status=$?

echo
appeared="$(comm -13 <(echo "$before") <(list_database_home))"
if [ -n "$appeared" ]; then
    echo "check-home-untouched: appeared in $database_home during the run:"
    echo "$appeared" | sed 's/^/    /'
    status=1
fi
left="$(cd "$home" && find . -mindepth 1 | sort)"
if [ -n "$left" ]; then
    echo "check-home-untouched: the build and the tests wrote into the home folder:"
    echo "$left" | sed 's/^\./    ~/'
    exit 1
fi
echo "check-home-untouched: the home folder is still empty after the build and the tests"
exit $status
