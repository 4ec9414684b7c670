# Sourced by the Standalone's JACK tests: starts a dummy JACK server of the test's own (48 kHz,
# 1024-sample periods, no sound card), so a user's running server is neither used nor disturbed,
# and waits until it answers. Sets server_pid; exits with $skip and a message where no server can
# start. Needs $work (the test's folder) and $skip.
#
# Usage: start_private_jack_server <server-name>
#        stop_private_jack_server   (after the test's JACK clients have ended)

# JACK's metadata database: every JACK server and client of a user opens it, in a folder of
# JACK's choosing that no setting moves. jackd removes it when it ends cleanly, but a client that
# starts while no server runs (jack_lsp waiting for ours) makes it again and leaves it.
jack_db_folder="${VELMO_JACK_DB_FOLDER:-/dev/shm/jack_db-$(id -u)}"
# JACK's registry of shared memory: the first server since the machine started makes it, and no
# server removes it. It goes with the private server when that server's start made it.
jack_registry="${VELMO_JACK_REGISTRY:-/dev/shm/jack-shm-registry}"
start_private_jack_server()
{
    jack_registry_made=1
    if [ -e "$jack_registry" ]; then jack_registry_made=0; fi
    export JACK_DEFAULT_SERVER="$1"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --name "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 100); do
        if jack_lsp >/dev/null 2>&1; then break; fi
        if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if ! jack_lsp >/dev/null 2>&1; then
        # jackd's banner ("jackdmp 1.9.21", "Copyright …") comes last, as its standard output is
        # written out when it ends; what went wrong is in its error lines ("Cannot create shm
        # registry segment (Permission denied)" where /dev/shm is not writable), or else in what
        # is not the banner. The first of them goes on the SKIPPED line, which the test runner's
        # note shows.
        local cause
        cause="$(grep -i -E 'cannot|can.t|error|fail|denied|no access|unable' "$work/jackd.log" | head -10)"
        if [ -z "$cause" ]; then
            cause="$(grep -v -E '^(jackdmp |Copyright |jackdmp comes with|This is free software|under certain conditions)' \
                         "$work/jackd.log" | grep -v '^[[:space:]]*$' | head -10)"
        fi
        if [ -z "$cause" ]; then
            cause="$(tail -5 "$work/jackd.log")"
        fi
        if [ -z "$cause" ]; then
            cause="(jackd printed nothing)"
        fi
        echo "SKIPPED: no JACK server could start here: $(head -1 <<<"$cause")"
        echo "jackd's output says:"
        sed 's/^/    /' <<<"$cause"
        exit "$skip"
    fi
}

# Whether a process of this user still has a file whose path starts with $1 open or mapped (a JACK
# server or client of the user's own, or of a test running beside this one).
jack_file_in_use()
{
    if grep -qsF "$1" /proc/[0-9]*/maps; then return 0; fi
    [ -n "$(find /proc/[0-9]*/fd -maxdepth 1 -lname "$1*" -print -quit 2>/dev/null)" ]
}

# Stops the server and then removes the metadata folder, as jackd does when it ends cleanly, and
# the registry if the server's start made it, unless a JACK program still uses them.
stop_private_jack_server()
{
    if [ -n "${server_pid:-}" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
        server_pid=""
    fi
    if [ -d "$jack_db_folder" ] && ! jack_file_in_use "$jack_db_folder/"; then
        rm -rf "$jack_db_folder"
    fi
    if [ "${jack_registry_made:-0}" -eq 1 ] && [ -f "$jack_registry" ] && ! jack_file_in_use "$jack_registry"; then
        rm -f "$jack_registry"
    fi
}
