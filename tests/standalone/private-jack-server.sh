# Sourced by the Standalone's JACK tests: starts a dummy JACK server of the test's own (48 kHz,
# 1024-sample periods, no sound card), so a user's running server is neither used nor disturbed,
# and waits until it answers. Sets server_pid; exits with $skip and a message where no server can
# start. Needs $work (the test's folder) and $skip.
#
# Usage: start_private_jack_server <server-name>
start_private_jack_server()
{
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
        echo "SKIPPED: no JACK server could start here:"
        tail -5 "$work/jackd.log"
        exit "$skip"
    fi
}
