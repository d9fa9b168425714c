#!/usr/bin/env bash
# MIDI through a real MIDI system: a JACK server of the test's own and a controller on it
# (tests/e2e/midi_pads.cpp), plugged in after the program started. Its pads latch (the port
# writes of the trace) and flash, each pad lit while what it switches is on; a pad tapped within
# one step counts once; the fader moves the speed one press per step, at most 15 at a time, and
# the steps take the new length; the controller unplugged is reported once and taken again when
# it is back, and so is everything when the JACK server ends and starts again; a MIDI clock at 120 BPM steps Auto on the Line trigger once per quarter note. A bad
# mapping file and an unknown MIDI system exit with status 2.
source "$(dirname "$0")/../../scripts/private-shm.sh"
private_shm "$0" "$@"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/midi_lib.sh"
trap 'midi_stop; e2e_cleanup' EXIT

# A time just after the trace's last line.
now_us() { awk '{ t = $1 } END { print t + 1 }' "$E2E_TRACE"; }
# Lines of the trace from time $1 on that match the awk condition $2.
trace_count() { awk -v from="$1" "\$1 >= from && $2 { n++ } END { print n + 0 }" "$E2E_TRACE"; }
wait_trace() { e2e_wait_for "[ \$(trace_count $1 '$2') -ge ${3:-1} ]" "${4:-5}"; }
# The steady times of the pad light of note $1 turning on and, after it, off, after time $2.
light_times() {
    awk -v note="$1" -v from="$2" '$1 >= from && $2 == "in" && $4 == note {
        if ($3 >= 144 && $3 < 160 && $5 > 0) { if (on == "") on = $1 } else if (on != "" && off == "") off = $1 }
        END { print on, off }' "$MIDI_PADS_OUT"
}

echo "case: a bad line of the mapping file, an unknown MIDI system" >&2
printf '# pads\nnote 36 = q\npad 37 = w\n' >"$E2E_DIR/bad.map"
e2e_spawn_controller --midi --midi-map="$E2E_DIR/bad.map"
e2e_expect_exit_within 10 2
grep -qx "glowmasterian: $E2E_DIR/bad.map:3: 'pad' is no control: a line starts with note, cc or encoder" \
    "$E2E_DIR/stderr" || e2e_fail "the bad line is not named"
GLOWMASTERIAN_MIDI_API=coremidi e2e_spawn_controller --midi
e2e_expect_exit_within 10 2
grep -q "GLOWMASTERIAN_MIDI_API must be alsa or jack, not 'coremidi'" "$E2E_DIR/stderr" ||
    e2e_fail "the unknown MIDI system is not named"

e2e_start_display
midi_start_server

echo "case: a controller plugged in after the start is taken, its lights dark while the power is off" >&2
e2e_start_controller --lamps=none --midi
grep -q 'midi: keys from every MIDI input by the built-in map (JACK)' "$E2E_DIR/stderr" ||
    e2e_fail "the start-up line does not say where the keys come from"
midi_start_pads pads
e2e_wait_for "grep -q 'midi: keys from pads:out' '$E2E_DIR/stderr'" 5 || e2e_fail "the controller is not taken"
e2e_wait_for "grep -q 'midi: pad lights to pads:in' '$E2E_DIR/stderr'" 5 || e2e_fail "its lights are not opened"
midi_expect_light 44 off
midi_expect_light 64 off
e2e_key Return
midi_expect_light 64 on # the power on shows forward

echo "case: a latch pad latches and lights, once per tap" >&2
from=$(now_us)
midi_pads tap 44
wait_trace "$from" '$2 == "out" && $3 == 888 && $4 == 1' || e2e_fail "the latch pad did not latch channel 1"
midi_expect_light 44 on
mark=$(midi_mark)
midi_pads tap 44
wait_trace "$from" '$2 == "out" && $3 == 888 && $4 == 0' || e2e_fail "the latch pad did not unlatch channel 1"
midi_expect_light 44 off 3 "$mark"
[ "$(trace_count "$from" '$2 == "key" && $3 == 59 && $4 == "down"')" -eq 2 ] || e2e_fail "two taps are not two presses of F1"

echo "case: a flash pad is lit as long as the flash" >&2
mark=$(midi_mark)
midi_pads tap 36
e2e_wait_for '[ "$(light_times 36 "$mark" | wc -w)" -eq 2 ]' 5 || e2e_fail "the flash pad was not lit and dark again"
read -r lit dark <<<"$(light_times 36 "$mark")"
# The default flash: 25,000 passes of 50 µs.
# The room is for a loaded machine: the light's messages wait for the next JACK period.
[ $((dark - lit)) -ge 1150000 ] && [ $((dark - lit)) -le 1600000 ] ||
    e2e_fail "the flash pad was lit for $((dark - lit)) µs, not the flash's 1.25 s"

echo "case: the fader moves the speed one press per step, and the steps take it" >&2
for note in 52 53 54; do midi_pads tap "$note"; done
midi_expect_light 54 on
from=$(now_us)
midi_pads cc 7 64 # where the fader stands
midi_pads cc 7 54
wait_trace "$from" '$2 == "key" && $3 == 12 && $4 == "up"' 10 || e2e_fail "the fader pressed - fewer than 10 times"
sleep 0.3
[ "$(trace_count "$from" '$2 == "key" && $3 == 12 && $4 == "down"')" -eq 10 ] || e2e_fail "the fader did not press - 10 times"
midi_pads tap 60
midi_expect_light 60 on
from=$(now_us)
# The steps from one lamp to the next: five of them, the first after the speed changed.
step_starts() {
    awk -v from="$from" '$1 >= from && $2 == "out" && $3 == 888 && $4 != 0 && $4 != byte { print $1; byte = $4 }' "$E2E_TRACE"
}
e2e_wait_for '[ "$(step_starts | wc -l)" -ge 6 ]' 10 || e2e_fail "Auto does not step at speed 90"
# Speed 90: 100 × (1020 − 900) passes of 50 µs; speeds 89 and 91 are 50 ms off. The median,
# so that a write a loaded machine made late does not count.
step_starts | awk 'NR > 1 && NR <= 6 { d[++n] = $1 - last } { last = $1 }
    END { for (i = 2; i <= n; i++) { v = d[i]; for (j = i - 1; j >= 1 && d[j] > v; j--) d[j + 1] = d[j]; d[j + 1] = v }
          median = d[(n + 1) / 2]
          if (median < 580000 || median > 620000) { print "the median step is " median " us"; exit 1 } }' >&2 ||
    e2e_fail "the steps are not 0.6 s long at speed 90"

echo "case: a pad tapped within one step counts once" >&2
from=$(now_us)
mark=$(midi_mark)
midi_pads tap 63 # Space: bounce, a hot key, in the middle of a step
midi_expect_light 63 on
midi_expect_light 64 off 3 "$mark"
[ "$(trace_count "$from" '$2 == "key" && $3 == 57 && $4 == "down"')" -eq 1 ] || e2e_fail "the tap was not one press of Space"

echo "case: a whole sweep of the fader is at most a bufferful of presses" >&2
from=$(now_us)
midi_pads cc 7 0
wait_trace "$from" '$2 == "key" && $3 == 12 && $4 == "up"' 15 10 || e2e_fail "the sweep pressed - fewer than 15 times"
sleep 0.5
[ "$(trace_count "$from" '$2 == "key" && $3 == 12 && $4 == "down"')" -eq 15 ] || e2e_fail "the sweep pressed - more than 15 times"
mark=$(midi_mark)
midi_pads tap 60
midi_expect_light 60 off 3 "$mark"

echo "case: the controller unplugged is reported once and taken again when it is back" >&2
midi_pads leave
e2e_wait_for "grep -q 'midi: lost pads:out' '$E2E_DIR/stderr'" 5 || e2e_fail "the lost controller is not reported"
sleep 2.5
[ "$(grep -c 'midi: lost' "$E2E_DIR/stderr")" -eq 1 ] || e2e_fail "the lost controller is reported more than once"
kill -0 "$E2E_PID" || e2e_fail "the program ended without its controller"
mark=$(midi_mark)
midi_pads return
e2e_wait_for "grep -q 'midi: pads:out is back' '$E2E_DIR/stderr'" 5 || e2e_fail "the controller is not taken again"
midi_expect_light 52 on 5 "$mark" # a controller back gets every light
from=$(now_us)
midi_pads tap 44
wait_trace "$from" '$2 == "out" && $3 == 888 && $4 == 1' || e2e_fail "the pads do nothing after the controller came back"
midi_expect_light 44 on 3 "$mark"

echo "case: the JACK server ends and starts again" >&2
midi_stop
e2e_wait_for "grep -q 'midi: lost pads:out with the MIDI system' '$E2E_DIR/stderr'" 5 ||
    e2e_fail "the ports lost with the server are not reported"
e2e_wait_for "grep -q 'midi: no JACK server to connect to' '$E2E_DIR/stderr'" 5 || e2e_fail "the missing server is not reported"
sleep 2.2
kill -0 "$E2E_PID" || e2e_fail "the program ended with the JACK server"
[ "$(grep -c 'midi: no JACK server' "$E2E_DIR/stderr")" -eq 1 ] || e2e_fail "the missing server is reported more than once"
midi_start_server
midi_start_pads pads
e2e_wait_for "[ \$(grep -c 'midi: pads:out is back' '$E2E_DIR/stderr') -ge 2 ]" 5 || e2e_fail "the controller is not taken on the new server"
from=$(now_us)
midi_pads tap 45
wait_trace "$from" '$2 == "out" && $3 == 888 && $4 == 3' || e2e_fail "the pads do nothing on the new server"

echo "case: at the end the pads go dark" >&2
e2e_key Return
sleep 0.3
e2e_key Escape
e2e_expect_exit 0
awk '$2 == "in" { lit[$4] = ($3 >= 144 && $3 < 160 && $5 > 0) } END { for (n in lit) if (lit[n]) { print "note " n " is still lit"; bad = 1 }; exit bad }' \
    "$MIDI_PADS_OUT" >&2 || e2e_fail "pads stay lit after the end"

echo "case: a MIDI clock at 120 BPM steps Auto on the Line trigger once per quarter note" >&2
: >"$E2E_TRACE" # the new process's clock starts again
e2e_start_controller --lamps=none --line=midi
grep -q 'Line signal: beats from the MIDI clock of every MIDI input (JACK)' "$E2E_DIR/stderr" ||
    e2e_fail "the start-up line does not name the MIDI clock"
e2e_wait_for "grep -q 'midi: clock from pads:out' '$E2E_DIR/stderr'" 5 || e2e_fail "the clock's input is not taken"
e2e_key Return l 1 2 3 x
wait_trace 0 '$2 == "out" && $3 == 888 && $4 == 1' || e2e_fail "Auto did not start"
sleep 0.5
from=$(now_us)
midi_pads clock 120 16
e2e_wait_for "grep -q ' clock done$' '$MIDI_PADS_OUT'" 15 || e2e_fail "the clock did not run through"
wait_trace "$from" '$2 == "beat"' 16 5 || e2e_fail "$(trace_count "$from" '$2 == "beat"') beats for 16 quarter notes"
wait_trace "$from" '$2 == "out" && $3 == 888 && $4 != 0' 16 5 || e2e_fail "fewer than 16 steps for 16 quarter notes"
awk -v from="$from" '$1 >= from && $2 == "beat" { print $1, "beat" }
                     $1 >= from && $2 == "out" && $3 == 888 && $4 != 0 { print $1, "on" }' "$E2E_TRACE" |
    sort -s -n -k1,1 >"$E2E_DIR/steps"
[ "$(grep -c ' beat$' "$E2E_DIR/steps")" -eq 16 ] || e2e_fail "$(grep -c ' beat$' "$E2E_DIR/steps") beats for 16 quarter notes"
# One step after each beat, before the next: this counts steps against quarter notes; how
# exactly they fall on time is bench/midi's to measure, not a test's on a loaded machine.
awk '$2 == "beat" { if (beat != "") { print "a beat at " beat " without a step"; bad = 1 }
                    beat = $1; next }
     $2 == "on" { if (beat == "") { print "a step at " $1 " without a beat"; bad = 1 }
                  beat = "" }
     END { if (beat != "") { print "the last beat has no step"; bad = 1 }; exit bad }' "$E2E_DIR/steps" >&2 ||
    e2e_fail "the light does not step once per quarter note"
e2e_key x
sleep 0.2
e2e_key Return Escape
e2e_expect_exit 0
echo PASS
