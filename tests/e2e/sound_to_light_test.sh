#!/usr/bin/env bash
# Sound to light through a real sound server (a private pulseaudio with a null sink, whose
# monitor is the default capture device). A recorded 120 BPM rock groove (kick, snare, eighth
# hi-hats; tests/support/drum_tracks.py) played into the sink while Auto runs on the Line
# trigger: once the beat is locked (the trace says at 120 BPM), one beat per quarter note in
# the trace, 500 ms apart, and the light steps at each beat and at no other time; when the
# music ends the trace says the tempo is lost. The sound server going away is reported
# once and the light waits; once it is back the beats step the light again. With
# --beats=hits a click track steps the light on every click. An unknown device name lists the
# devices there are, and no capture device at all says so; both exit 1.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pulse_lib.sh"
trap 'pulse_stop; e2e_cleanup' EXIT

# Beat and lamp-on lines of the trace from time $1 on, in time order (a beat's line may be
# written after the step it released): "<t> beat" and "<t> on <byte>".
beats_and_steps() {
    awk -v from="$1" '$1 >= from && $2 == "beat" { print $1, "beat" }
                      $1 >= from && $2 == "out" && $3 == 888 && $4 != 0 { print $1, "on", $4 }' "$E2E_TRACE" |
        sort -s -n -k1,1
}
# Checks the beats and steps after time $1: $2 beats (or from $2 to $4) about 500 ms apart,
# each followed by one step before the next beat, and no step without its beat. The bounds
# hold on a loaded machine; how exactly the steps fall on the beats is bench/sound_to_light's.
expect_beats_stepping() {
    beats_and_steps "$1" >"$E2E_DIR/steps"
    local got
    got=$(grep -c ' beat$' "$E2E_DIR/steps" || true)
    [ "$got" -ge "$2" ] && [ "$got" -le "${4:-$2}" ] || e2e_fail "$3: $got beats, not ${4:+$2 to }${4:-$2}"
    awk -v what="$3" '
        $2 == "beat" { if (beat != "") { print what ": a beat at " beat " without a step"; bad = 1 }
                       if (last != "" && ($1 - last < 400000 || $1 - last > 600000)) {
                           print what ": beats " last " and " $1 " are not 500 ms apart"; bad = 1 }
                       beat = $1; last = $1; next }
        $2 == "on" { if (beat == "") { print what ": a step at " $1 " without a beat"; bad = 1 }
                     beat = "" }
        END { if (beat != "") { print what ": the last beat has no step"; bad = 1 }; exit bad }' "$E2E_DIR/steps" >&2 ||
        e2e_fail "$3: the light does not follow the beats"
}
# A time just after the trace's last line.
now_us() { awk '{ t = $1 } END { print t + 1 }' "$E2E_TRACE"; }
# Waits until the follower has let go of the beat after time $1 (the music ended), and checks
# that it had locked on $2 BPM (within 1 %) after $1 and let go only once.
expect_tempo_then_lost() {
    e2e_wait_for "awk -v from=$1 '\$1 >= from && \$2 == \"tempo\" && \$3 == \"lost\"' '$E2E_TRACE' | grep -q ." 10 ||
        e2e_fail "$3: the follower did not let go when the music ended"
    awk -v from="$1" -v bpm="$2" '$1 >= from && $2 == "tempo" && $4 == "locked" && $3 >= 0.99 * bpm && $3 <= 1.01 * bpm { found = 1 }
                                  $1 >= from && $2 == "tempo" && $3 == "lost" { lost++ }
                                  END { exit !(found && lost == 1) }' "$E2E_TRACE" ||
        e2e_fail "$3: the trace does not say the follower locked on $2 BPM and let go once"
}

e2e_start_display
pulse_start || e2e_fail "the sound server: $PULSE_PROBLEM"
export SDL_AUDIODRIVER=pulseaudio
pulse_click_track "$E2E_DIR/clicks.wav" 16
"$(dirname "$0")/../support/drum_tracks.py" "$E2E_DIR" short-rock || e2e_fail "the groove cannot be made"
# 24 beats in 12 s; the first step comes within eight beats.
groove_beats=24

echo "case: an unknown capture device" >&2
e2e_spawn_controller --line=audio:nothing
e2e_expect_exit_within 10 1
grep -q "there is no capture device 'nothing'; the capture devices are:" "$E2E_DIR/stderr" ||
    e2e_fail "the unknown device is not named"
grep -qx '  Monitor of Show' "$E2E_DIR/stderr" || e2e_fail "the capture devices are not listed"

echo "case: a recorded 120 BPM groove steps Auto on the Line trigger once per beat" >&2
e2e_start_controller --line=audio
grep -q 'Line signal: beats from the default capture device at [0-9]* Hz' "$E2E_DIR/stderr" ||
    e2e_fail "the start-up line does not name the sound input"
e2e_key Return l 1 2 3 x
e2e_wait_for 'grep -q " out 888 1$" "$E2E_TRACE"' 5 || e2e_fail "Auto did not start"
sleep 0.3
from=$(now_us)
paplay -d show "$E2E_DIR/short-rock.wav" || e2e_fail "paplay failed"
expect_tempo_then_lost "$from" 120 "the groove"
expect_beats_stepping "$from" $((groove_beats - 8)) "the groove" "$groove_beats"
# The running light went round channels 1-3 once per three beats.
[ "$(awk '$2 == "on" { print $3 }' "$E2E_DIR/steps" | head -n 6 | xargs)" = "2 4 1 2 4 1" ] ||
    e2e_fail "the steps are not the running light over channels 1-3"
# The panel shows each step while the next one waits: a picture within half a beat of each
# lamp write (a present is due within a few ms; the room is for a loaded machine).
awk -v from="$from" '$1 >= from && $2 == "out" && pending == "" { pending = $1 }
                     $2 == "present" && pending != "" { if ($1 - pending > 250000) { print "the picture of " pending " came late"; bad = 1 }
                                                        pending = "" }
                     END { if (pending != "") { print "no picture for the last write at " pending; bad = 1 }; exit bad }' \
    "$E2E_TRACE" >&2 || e2e_fail "the panel runs behind the lamps"

echo "case: the sound server goes away and comes back" >&2
pulse_kill
e2e_wait_for "grep -q 'sound: lost the default capture device' '$E2E_DIR/stderr'" 5 ||
    e2e_fail "the lost device is not reported"
sleep 3
[ "$(grep -c 'sound: lost' "$E2E_DIR/stderr")" -eq 1 ] || e2e_fail "the lost device is reported more than once"
kill -0 "$E2E_PID" || e2e_fail "the controller ended without its sound input"
pulse_restart || e2e_fail "the sound server does not start again: $PULSE_PROBLEM"
e2e_wait_for "grep -q 'sound: the default capture device is back' '$E2E_DIR/stderr'" 5 ||
    e2e_fail "the device is not reported back"
sleep 0.3
from=$(now_us)
paplay -d show "$E2E_DIR/short-rock.wav" || e2e_fail "paplay failed after the restart"
expect_tempo_then_lost "$from" 120 "the groove after the restart"
expect_beats_stepping "$from" $((groove_beats - 8)) "the groove after the restart" "$groove_beats"
e2e_key x
sleep 0.2
e2e_key Return Escape
e2e_expect_exit 0

echo "case: --beats=hits steps on every click of a click track" >&2
: >"$E2E_TRACE" # the new process's clock starts again
e2e_start_controller --line=audio --beats=hits
e2e_key Return l 1 2 3 x
e2e_wait_for 'grep -q " out 888 1$" "$E2E_TRACE"' 5 || e2e_fail "Auto did not start"
sleep 0.3
from=$(now_us)
paplay -d show "$E2E_DIR/clicks.wav" || e2e_fail "paplay failed"
sleep 0.3
expect_beats_stepping "$from" 16 "clicks"
e2e_key x
sleep 0.2
e2e_key Return Escape
e2e_expect_exit 0

# SDL 2.26 crashes on a pulseaudio server without a sink, and one with a sink has its monitor:
# no device at all is ALSA with no configuration, the same on any machine.
echo "case: no capture device at all" >&2
pulse_stop
: >"$E2E_DIR/alsa.conf"
SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=$E2E_DIR/alsa.conf e2e_spawn_controller --line=audio
e2e_expect_exit_within 10 1
grep -q 'no audio capture device found (SDL audio driver alsa)' "$E2E_DIR/stderr" ||
    e2e_fail "no capture device is not reported"
grep -q 'ALSA lib' "$E2E_DIR/stderr" && e2e_fail "the sound library's own messages reach standard error"
echo PASS
