#!/usr/bin/env bash
# X ends Auto while a Line step waits for a beat that does not come: the port's status never
# 111 (panel only), the MIDI clock stopped after a few quarter notes, the music silent. The
# step's lamp goes dark at once (the trace's "out 888 0" after X), Auto is over, and the next
# key reaches the main key loop ("k" selects Sync: a second X starts Auto again, which
# writes nothing to the port while Sync is on).
source "$(dirname "$0")/../../scripts/private-shm.sh"
private_shm "$0" "$@"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/midi_lib.sh"
source "$(dirname "$0")/pulse_lib.sh"
trap 'midi_stop; pulse_stop; e2e_cleanup' EXIT

# A time just after the trace's last line.
now_us() { awk '{ t = $1 } END { print t + 1 }' "$E2E_TRACE"; }
writes_since() { awk -v from="$1" -v byte="$2" '$1 >= from && $2 == "out" && $3 == 888 && $4 == byte { n++ } END { print n + 0 }' "$E2E_TRACE"; }

# With the controller started and its Line source silent: Auto on Line over channel 1, X.
expect_x_ends_auto() {
    e2e_key Return l 1 x
    e2e_wait_for '[ "$(writes_since 0 1)" -ge 1 ]' 5 || e2e_fail "$1: Auto did not light channel 1"
    sleep 0.5 # the step waits for its beat
    local from
    from=$(now_us)
    [ "$(writes_since "$from" 0)" -eq 0 ] || e2e_fail "$1: the step ended by itself"
    e2e_key x
    e2e_wait_for '[ "$(writes_since "$from" 0)" -ge 1 ]' 2 || e2e_fail "$1: X did not end Auto while its step waited"
    e2e_key k x
    sleep 0.3
    e2e_key x
    sleep 0.2
    [ "$(writes_since "$from" 1)" -eq 0 ] || e2e_fail "$1: k did not reach the main key loop (Auto lit the port again)"
    e2e_key Return
    sleep 0.3
    e2e_key Escape
    e2e_expect_exit 0
}

e2e_start_display

echo "case: the port's status register never reads 111" >&2
e2e_start_controller --lamps=none
expect_x_ends_auto "the port"

echo "case: the MIDI clock stopped" >&2
midi_start_server
: >"$E2E_TRACE"
e2e_start_controller --lamps=none --line=midi
midi_start_pads pads
e2e_wait_for "grep -q 'midi: clock from pads:out' '$E2E_DIR/stderr'" 5 || e2e_fail "the clock's input is not taken"
midi_pads clock 120 2
midi_pads wait
e2e_wait_for "grep -q ' clock done$' '$MIDI_PADS_OUT'" 10 || e2e_fail "the clock did not run through"
midi_pads stop
expect_x_ends_auto "the MIDI clock stopped"
midi_stop

echo "case: the music silent" >&2
pulse_start || e2e_fail "the sound server: $PULSE_PROBLEM"
: >"$E2E_TRACE"
SDL_AUDIODRIVER=pulseaudio e2e_start_controller --lamps=none --line=audio
expect_x_ends_auto "the music silent"
echo PASS
