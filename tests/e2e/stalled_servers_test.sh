#!/usr/bin/env bash
# A sound server or an X server that stops answering (kill -STOP) must not freeze the
# controller or keep it from ending with the lamps off. With the sound server stopped, a beep
# (refused "=" at speed 100) leaves Auto stepping and SIGTERM ends the program within a second,
# with and without sound to light; with the X server stopped, SIGTERM writes the lamps 0 at
# once and the program ends without waiting for the server. With the sound server stopped
# before the start, --line=audio starts without sound and takes it once the server answers.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pulse_lib.sh"
STOPPED=
# A stopped server must not outlive a failed test.
trap '[ -n "$STOPPED" ] && kill -CONT "$STOPPED" 2>/dev/null; pulse_stop; e2e_cleanup' EXIT

lamp_writes() { grep -c ' out 888 ' "$E2E_TRACE" || true; }
# Checks that the lamps keep stepping: five more port writes (half a second of Auto) come.
expect_stepping() {
    local before
    before=$(lamp_writes)
    e2e_wait_for "[ \$(lamp_writes) -gt $((before + 4)) ]" 5 || e2e_fail "$1: the lamps stopped stepping"
}
# SIGTERM ends the controller within 2 s, status 0, the last port write 0.
expect_quick_end() {
    kill -TERM "$E2E_PID"
    e2e_expect_exit_within 2 0
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$1: last port write is '$(e2e_last_out)'"
}

e2e_start_display
pulse_start || e2e_fail "the sound server: $PULSE_PROBLEM"
export SDL_AUDIODRIVER=pulseaudio

for line in port audio; do
    echo "case: the sound server stopped, --line=$line" >&2
    rm -f "$E2E_TRACE"
    e2e_start_controller --line="$line"
    # Auto on Normal timing, whatever the Line signal's source.
    e2e_key Return 1 2 j x
    e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' 5 || e2e_fail "--line=$line: Auto did not start"
    e2e_key equal # a beep opens the sound device; it closes two quiet seconds later
    sleep 0.5
    kill -STOP "$PULSE_PID"
    STOPPED=$PULSE_PID
    sleep 2.5 # the beeper now closes its device, which the stopped server holds
    e2e_key equal equal
    expect_stepping "--line=$line, after beeps with the sound server stopped"
    expect_quick_end "--line=$line, sound server stopped"
    kill -CONT "$PULSE_PID"
    STOPPED=
done

echo "case: --line=audio with the sound server stopped before the start" >&2
rm -f "$E2E_TRACE"
kill -STOP "$PULSE_PID"
STOPPED=$PULSE_PID
# The program starts without sound (lamps, panel and keys at work), says so once, and takes
# the sound once the server answers again.
e2e_start_controller --line=audio
e2e_key Return 1 2 j x
e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' 5 || e2e_fail "stopped at the start: Auto did not start"
expect_stepping "--line=audio, the sound server stopped at the start"
e2e_wait_for "grep -q 'sound: the default capture device is not available: the sound server does not answer' '$E2E_DIR/stderr'" 5 ||
    e2e_fail "stopped at the start: the missing sound is not reported"
grep -q 'Line signal: beats from the default capture device at [0-9]* Hz (not open yet: the sound server does not answer)' \
    "$E2E_DIR/stderr" || e2e_fail "stopped at the start: the start-up line says the capture is open: $(cat "$E2E_DIR/stderr")"
kill -CONT "$PULSE_PID"
STOPPED=
e2e_wait_for "grep -q 'sound: the default capture device is back' '$E2E_DIR/stderr'" 20 ||
    e2e_fail "stopped at the start: the sound is not taken when the server answers again"
[ "$(grep -c 'sound: .*capture device' "$E2E_DIR/stderr")" -eq 2 ] ||
    e2e_fail "stopped at the start: the sound's state is not said once each way"
expect_quick_end "--line=audio, the sound server stopped at the start"

echo "case: --line=audio:DEVICE of no such device, the sound server stopped before the start" >&2
rm -f "$E2E_TRACE"
kill -STOP "$PULSE_PID"
STOPPED=$PULSE_PID
# Once the server answers again, why the device still does not open is said, once.
e2e_start_controller --line=audio:no-such-source
e2e_wait_for "grep -q 'no-such-source.* is not available: the sound server does not answer' '$E2E_DIR/stderr'" 5 ||
    e2e_fail "no such device, stopped at the start: the missing sound is not reported: $(cat "$E2E_DIR/stderr")"
kill -CONT "$PULSE_PID"
STOPPED=
e2e_wait_for "[ \"\$(grep -c 'sound: .*no-such-source' '$E2E_DIR/stderr')\" -ge 2 ]" 10 ||
    e2e_fail "no such device: why it does not open is not said once the server answers: $(cat "$E2E_DIR/stderr")"
sleep 3
[ "$(grep -c 'sound: .*no-such-source' "$E2E_DIR/stderr")" -eq 2 ] ||
    e2e_fail "no such device: said more than once: $(cat "$E2E_DIR/stderr")"
expect_quick_end "--line=audio:DEVICE of no such device"

echo "case: the X server stopped" >&2
rm -f "$E2E_TRACE"
e2e_start_controller
e2e_key Return 1 2 x
e2e_wait_for 'grep -q " out 888 2$" "$E2E_TRACE"' 5 || e2e_fail "Auto did not start"
kill -STOP "$XVFB_PID"
STOPPED=$XVFB_PID
sleep 0.5
kill -TERM "$E2E_PID"
e2e_wait_for '[ "$(e2e_last_out)" = "out 888 0" ]' 1 || e2e_fail "X stopped: the lamps stay lit after SIGTERM ('$(e2e_last_out)')"
e2e_wait_for '! kill -0 "$E2E_PID" 2>/dev/null' 2 || e2e_fail "X stopped: the controller did not end"
code=0
wait "$E2E_PID" || code=$?
E2E_PID=
[ "$code" -eq 0 ] || e2e_fail "X stopped: exit code $code, expected 0"
kill -CONT "$XVFB_PID"
STOPPED=
echo PASS
