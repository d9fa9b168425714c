#!/usr/bin/env bash
# A sound server, a JACK server or an X server that stops answering (kill -STOP) costs what it
# serves, said once on standard error, and nothing else: with the sound server stopped before
# the start, `--no-window --remote=0` prints its "lamps:" line at once and the page's keys
# work; with the sound server stopped and beeps queued, the JACK server stopped under MIDI's
# keys and clock, or the X server stopped, SIGTERM ends the program within 0.6 s, the lamps
# written 0 first, with the line that says what it ended without.
source "$(dirname "$0")/../../scripts/private-shm.sh"
private_shm "$0" "$@"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/remote_lib.sh"
source "$(dirname "$0")/midi_lib.sh"
source "$(dirname "$0")/pulse_lib.sh"
STOPPED=
# A stopped server must not outlive a failed test.
trap '{ [ -n "$STOPPED" ] && kill -CONT "$STOPPED" 2>/dev/null; } || true; midi_stop; pulse_stop; e2e_remote_cleanup' EXIT

sound_line='sound: the sound device does not answer (a hung sound server?)'
midi_line='midi: the MIDI system does not answer (a stopped JACK server?)'
said() { grep -cF "$1" "$E2E_DIR/stderr" || true; }

# SIGTERM; the controller must end within 600 ms with status 0, its last port write 0.
expect_end_within_600ms() {
    local start code=0 watchdog
    start=$(date +%s%N)
    kill -TERM "$E2E_PID"
    (sleep 5 && kill -KILL "$E2E_PID" 2>/dev/null) &
    watchdog=$!
    wait "$E2E_PID" || code=$?
    local took=$(( ($(date +%s%N) - start) / 1000000 ))
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
    E2E_PID=
    echo "$1: ended $took ms after SIGTERM" >&2
    [ "$code" -eq 0 ] || e2e_fail "$1: exit status $code, expected 0"
    [ "$took" -le 600 ] || e2e_fail "$1: SIGTERM took $took ms"
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$1: last port write is '$(e2e_last_out)'"
}

pulse_start || e2e_fail "the sound server: $PULSE_PROBLEM"

echo "case: the sound server stopped before the start, no window" >&2
kill -STOP "$PULSE_PID"
STOPPED=$PULSE_PID
unset DISPLAY WAYLAND_DISPLAY SDL_AUDIODRIVER # SDL's own choice of sound driver, as a user has it
e2e_spawn_controller --no-window --remote=0 --lamps=none --trace="$E2E_TRACE"
e2e_wait_for 'grep -q "lamps: " "$E2E_DIR/stderr"' 3 || e2e_fail "no lamps line within 3 s of the start"
[ "$(said "$sound_line")" -eq 1 ] || e2e_fail "the stopped sound server is not said once"
e2e_open_page "http://127.0.0.1:$(e2e_remote_port)/"
e2e_page tap 30 55
e2e_page press F2
e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' 5 || e2e_fail "the page's F2 did not light channel 2"
for press in 1 2 3; do e2e_page press Equal; done # refused at speed 100: beeps
e2e_wait_for '[ "$(grep -c " beep$" "$E2E_TRACE")" -ge 3 ]' 5 || e2e_fail "the refusals did not beep"
expect_end_within_600ms "the sound server stopped before the start"
[ "$(said "$sound_line")" -eq 1 ] || e2e_fail "the stopped sound server is said more than once"
echo quit >&"${PAGE[1]}" 2>/dev/null || true
e2e_end_process "$E2E_PAGE_PID"
E2E_PAGE_PID=

echo "case: the sound server stopped with beeps queued" >&2
kill -CONT "$PULSE_PID"
STOPPED=
e2e_start_display
rm -f "$E2E_TRACE"
SDL_AUDIODRIVER=pulseaudio e2e_start_controller --lamps=none
e2e_key Return F2
e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' 5 || e2e_fail "F2 did not light channel 2"
e2e_key equal # the beep opens the sound device
e2e_wait_for '[ "$(grep -c " beep$" "$E2E_TRACE")" -ge 1 ]' 5 || e2e_fail "the refusal did not beep"
sleep 0.3
kill -STOP "$PULSE_PID"
STOPPED=$PULSE_PID
e2e_key equal equal equal
e2e_wait_for '[ "$(grep -c " beep$" "$E2E_TRACE")" -ge 4 ]' 5 || e2e_fail "the refusals did not beep"
expect_end_within_600ms "the sound server stopped with beeps queued"
[ "$(said "$sound_line")" -eq 1 ] || e2e_fail "the stopped sound server is not said once"
kill -CONT "$PULSE_PID"
STOPPED=

echo "case: the JACK server stopped under MIDI's keys and clock" >&2
midi_start_server
rm -f "$E2E_TRACE"
e2e_start_controller --lamps=none --midi --line=midi
midi_start_pads pads
e2e_wait_for "grep -q 'midi: keys and clock from pads:out' '$E2E_DIR/stderr'" 5 || e2e_fail "the controller is not taken"
e2e_wait_for "grep -q 'midi: pad lights to pads:in' '$E2E_DIR/stderr'" 5 || e2e_fail "its lights are not opened"
e2e_key Return F2
e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' 5 || e2e_fail "F2 did not light channel 2"
kill -STOP "$MIDI_JACKD_PID"
STOPPED=$MIDI_JACKD_PID
sleep 1.5 # the port thread's next look at the port list waits on the server
expect_end_within_600ms "the JACK server stopped"
[ "$(said "$midi_line")" -eq 1 ] || e2e_fail "the stopped JACK server is not said once"
kill -CONT "$MIDI_JACKD_PID"
STOPPED=
midi_stop

echo "case: the X server stopped" >&2
rm -f "$E2E_TRACE"
e2e_start_controller --lamps=none
e2e_key Return F2
e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' 5 || e2e_fail "F2 did not light channel 2"
kill -STOP "$XVFB_PID"
STOPPED=$XVFB_PID
expect_end_within_600ms "the X server stopped"
[ "$(said 'the display does not answer (a stopped X server?)')" -eq 1 ] || e2e_fail "the stopped X server is not said once"
kill -CONT "$XVFB_PID"
STOPPED=
echo PASS
