# The MIDI tests' JACK server and controller. A jackd of the test's own (its dummy driver: no
# sound card, no root), the program connected to it through GLOWMASTERIAN_MIDI_API=jack, and
# tests/e2e/midi_pads.cpp as the MIDI controller, driven through a FIFO; what the controller
# sends and receives is in $MIDI_PADS_OUT, each line "<t> …" on the steady clock. Source it
# after lib.sh.

MIDI_JACKD_PID=
MIDI_PADS_PID=
MIDI_PADS_OUT="$E2E_DIR/pads.out"

midi_stop() {
    { exec 8>&-; } 2>/dev/null || true
    e2e_end_process "$MIDI_PADS_PID"
    e2e_end_process "$MIDI_JACKD_PID"
    MIDI_PADS_PID=
    MIDI_JACKD_PID=
}

# The server, in the test's own /dev/shm (midi_test.sh runs in scripts/private-shm.sh), so that
# no name another run left in JACK's registry can keep it from starting; its period is
# $MIDI_PERIOD frames at 48 kHz (default 256: 5.3 ms).
midi_start_server() {
    command -v jackd >/dev/null || e2e_fail "jackd is not installed (Debian's jackd2)"
    [ -n "${E2E_MIDI_PADS:-}" ] || e2e_fail "E2E_MIDI_PADS names no test controller (run through ctest)"
    export JACK_DEFAULT_SERVER=glowmasterian-e2e GLOWMASTERIAN_MIDI_API=jack
    jackd --no-realtime -d dummy -r 48000 -p "${MIDI_PERIOD:-256}" >"$E2E_DIR/jackd.log" 2>&1 &
    MIDI_JACKD_PID=$!
    jack_wait -w -t 10 >/dev/null 2>&1 || e2e_fail "the JACK server did not start: $(tail -n 5 "$E2E_DIR/jackd.log")"
}

# Plugs the test controller in as JACK client $1 (default "pads").
midi_start_pads() {
    rm -f "$E2E_DIR/pads.in"
    mkfifo "$E2E_DIR/pads.in"
    : >"$MIDI_PADS_OUT"
    "$E2E_MIDI_PADS" "${1:-pads}" <"$E2E_DIR/pads.in" >>"$MIDI_PADS_OUT" 2>&1 &
    MIDI_PADS_PID=$!
    exec 8>"$E2E_DIR/pads.in"
    e2e_wait_for 'grep -q " ready$" "$MIDI_PADS_OUT"' 10 || e2e_fail "the test controller did not start"
}

# One command to the test controller (see tests/e2e/midi_pads.cpp).
midi_pads() { echo "$*" >&8; }

# The pad lights the controller received after steady time $1: "<note> <on|off>" a line.
midi_lights_since() {
    awk -v from="$1" '$1 >= from && $2 == "in" { print $4, ($3 >= 144 && $3 < 160 && $5 > 0) ? "on" : "off" }' "$MIDI_PADS_OUT"
}

# Waits up to $3 seconds (default 3) for the pad light of note $1 to turn $2 (on or off)
# after steady time $4 (default 0).
midi_expect_light() {
    e2e_wait_for "midi_lights_since ${4:-0} | grep -qx '$1 $2'" "${3:-3}" ||
        e2e_fail "the pad light of note $1 did not turn $2 (lights: $(midi_lights_since "${4:-0}" | tr '\n' ',' ))"
}

# The test controller's time now (µs on the steady clock), from a mark it writes.
midi_mark() {
    local marks
    marks=$(grep -c ' mark$' "$MIDI_PADS_OUT" || true)
    midi_pads mark
    e2e_wait_for "[ \$(grep -c ' mark\$' '$MIDI_PADS_OUT') -gt $marks ]" 5 || e2e_fail "the test controller does not answer"
    grep ' mark$' "$MIDI_PADS_OUT" | tail -n1 | cut -d' ' -f1
}
