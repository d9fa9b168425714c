#!/usr/bin/env bash
# The light steps when a kick is heard, not when the sound server hands the samples out: a
# monitor of an output has them as soon as they are mixed, the output's buffer (tens of ms)
# ahead of the sound. A recorded 120 BPM groove (tests/support/drum_tracks.py) is played into
# the private pulseaudio's null sink, whose monitor is the capture device, while Auto runs on
# the Line trigger. The null sink plays on the monotonic clock (while a stream plays into it,
# some 50 ppm fast: under 1 ms over this groove), so the groove's sample n is heard at
# paplay's "Stream started." + n / 48000 s; the trace comes through a FIFO and
# stamp_lines, which sets the program's clock beside it. From 6 s on (the beats that follow
# the lock have slewed onto the stream's clock by then) the steps lie within 10 ms of the beats
# at the median; taking the samples' arrival for their sound put them 15 ms early. The room
# is for a loaded machine; how close they lie is bench/sound_to_light's figure.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pulse_lib.sh"
READER=
trap '[ -n "$READER" ] && kill "$READER" 2>/dev/null; pulse_stop; e2e_cleanup' EXIT

e2e_start_display
pulse_start || e2e_fail "the sound server: $PULSE_PROBLEM"
export SDL_AUDIODRIVER=pulseaudio
"$(dirname "$0")/../support/drum_tracks.py" "$E2E_DIR" short-rock || e2e_fail "the groove cannot be made"

fifo=$E2E_DIR/trace.fifo
mkfifo "$fifo"
"$E2E_STAMP_LINES" <"$fifo" >"$E2E_DIR/stamped" &
READER=$!
e2e_spawn_controller --line=audio --trace="$fifo"
e2e_await_panel || e2e_fail "no controller window"
e2e_key Return l 1 2 3 x
e2e_wait_for 'grep -q " out 888 1$" "$E2E_DIR/stamped"' 5 || e2e_fail "Auto did not start"
sleep 0.3
paplay -v -d show "$E2E_DIR/short-rock.wav" 2>&1 | "$E2E_STAMP_LINES" >"$E2E_DIR/paplay" || e2e_fail "paplay failed"
sleep 0.5
e2e_key x
sleep 0.2
e2e_key Return Escape
e2e_expect_exit 0
wait "$READER" || true
READER=

# Stamped trace lines: "<monotonic us> <trace us> <event...>"; paplay's: "<monotonic us> <message>".
awk -v from=6 -v window=0.04 -v most=0.010 '
    FILENAME ~ /beats$/ { grid[++beats] = $1; next }
    FILENAME ~ /paplay$/ { if (/Stream started/ && started == "") started = $1; next }
    NF >= 3 && $2 ~ /^[0-9]+$/ {
        d = $1 - $2
        if (offset == "" || d < offset) offset = d
        if ($3 == "out" && $4 == 888 && $5 != 0) step[++steps] = $2
    }
    END {
        if (started == "") { print "paplay said no Stream started"; exit 1 }
        for (i = 1; i <= steps; i++) {
            t = (step[i] + offset - started) / 1e6
            best = ""
            for (b = 1; b <= beats; b++) if (best == "" || (t - grid[b]) ^ 2 < (t - grid[best]) ^ 2) best = b
            e = t - grid[best]
            if (grid[best] >= from && e * e <= window * window) err[++n] = e
        }
        if (n < 8) { print "only " n " steps on the beats from " from " s on"; exit 1 }
        for (i = 2; i <= n; i++) { v = err[i]; for (j = i - 1; j >= 1 && err[j] > v; j--) err[j + 1] = err[j]; err[j + 1] = v }
        median = n % 2 ? err[(n + 1) / 2] : (err[n / 2] + err[n / 2 + 1]) / 2
        printf "%d steps from %d s on, median %+.1f ms against the beats as heard\n", n, from, median * 1000
        exit median * median > most * most
    }' "$E2E_DIR/short-rock.beats" "$E2E_DIR/paplay" "$E2E_DIR/stamped" >&2 ||
    e2e_fail "the steps do not come when the beats are heard"
echo PASS
