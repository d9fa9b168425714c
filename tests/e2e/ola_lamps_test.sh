#!/usr/bin/env bash
# --lamps=ola against a real olad: F1 and F3 latched and released again reach universe 1 as
# 255 on slots 1 and 3 and then 0, one frame for every byte that stood: writes less than 1 ms
# apart (a running light's step, the old lamp off and the next one on) are one frame, so Auto
# gives one frame a step and never a dark one between. Without olad the
# controller refuses to start. Prints (does not assert) the latency from port write to frame
# and the frames per second of Auto at speed 100.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ola_lib.sh"

ola_require
e2e_start_display

# No olad yet: a clear message and exit status 1, before any window opens.
code=0
ola_in_namespace env DISPLAY="$DISPLAY" "$E2E_BINARY" --lamps=ola 2>"$E2E_DIR/no-olad" || code=$?
[ "$code" -eq 1 ] || e2e_fail "without olad: exit status $code, expected 1"
grep -q "cannot reach olad on 127.0.0.1:9010" "$E2E_DIR/no-olad" ||
    e2e_fail "without olad: $(cat "$E2E_DIR/no-olad")"

ola_start_olad
ola_spawn recorder "$E2E_DIR/recorder.log" ola_recorder --record "$E2E_DIR/show" --universes 1
recorder_pid=$OLA_PID
recorder_job=$OLA_JOB
e2e_wait_for "grep -q Recording '$E2E_DIR/recorder.log'" 10 || e2e_fail "ola_recorder did not start"
ola_watch_frames "$E2E_DIR/frames"

ola_start_controller --lamps=ola
e2e_wait_for "grep -q 'lamps: ola universe 1, slots 1-8' '$E2E_DIR/stderr'" ||
    e2e_fail "no lamp interface line"
ola_wait_outs 8 0 # the dark lamps of the power-off prompt
e2e_key Return
sleep 0.3
before=$(ola_out_count)
e2e_key F1
ola_wait_outs $((before + 1)) 1
e2e_key F3
ola_wait_outs $((before + 2)) 5
e2e_key F1
ola_wait_outs $((before + 3)) 4
e2e_key F3
ola_wait_outs $((before + 4)) 0

# Auto over all eight channels at speed 100 for about three seconds, for the figures below.
e2e_key 1 2 3 4 5 6 7 8
sleep 0.2
auto_from=$(ola_out_count)
e2e_key x
sleep 3
e2e_key x
sleep 0.3
auto_to=$(ola_out_count)
e2e_key Return Escape
e2e_expect_exit 0
sleep 0.5
ola_stop "$recorder_pid" "$recorder_job" INT
ola_stop "$OLA_WATCH_PID" "$OLA_WATCH_JOB"
grep -q "Saved" "$E2E_DIR/recorder.log" || e2e_fail "ola_recorder saved nothing: $(cat "$E2E_DIR/recorder.log")"

# The recorded frames, as slots 1-8, against the trace's port writes.
awk '$1 == 1 && NF == 2 { n = split($2, v, ","); s = "";
         for (i = 1; i <= 8; i++) s = s (i > 1 ? "," : "") (i <= n ? v[i] : 0); print s }' \
    "$E2E_DIR/show" >"$E2E_DIR/recorded"
# Every port write with how long it stood, as "<slots> <µs>" (the last one for ever).
awk '$2 == "out" { if (pending != "") print pending, $1 - at; at = $1; pending = $4 }
     END { if (pending != "") print pending, 1e12 }' "$E2E_TRACE" |
    while read -r byte stood; do echo "$(ola_slots_of "$byte") $stood"; done >"$E2E_DIR/written"
# F1, F3 on, then off: 255 on slots 1 and 3, then 0.
# The frames before F1: the bytes that stood among the writes before it.
before_frames=$(awk -v before="$before" '$2 == "out" && ++n <= before { if (pending != "" && $1 - at >= 1000) c++; at = $1; pending = 1 }
    END { print c + 1 }' "$E2E_TRACE")
f_frames=$(awk -v from="$before_frames" 'NR > from && NR <= from + 4' "$E2E_DIR/recorded" | xargs)
[ "$f_frames" = "255,0,0,0,0,0,0,0 255,0,255,0,0,0,0,0 0,0,255,0,0,0,0,0 0,0,0,0,0,0,0,0" ] ||
    e2e_fail "frames of F1 F3 F1 F3: $f_frames"
# The frames are the bytes that stood, one to one, in order: a byte that stood 2 ms or more
# is a frame, one replaced within 0.5 ms never is. The device drops a byte replaced within
# 1 ms of its own clock, which the trace's times only come near: in between, either. Every
# way through the writes is followed, since in a run of equal bytes a frame can come from any.
awk 'FILENAME ~ /recorded$/ { frame[++frames] = $1; next }
     { byte[++writes] = $1; stood[writes] = $2 }
     END {
         at[0] = 1; last = 0
         for (w = 1; w <= writes; w++) {
             delete next_at; any = 0
             for (f in at) {
                 f += 0
                 if (stood[w] < 2000) { next_at[f] = 1; any = 1 }
                 if (stood[w] >= 500 && frame[f + 1] == byte[w]) { next_at[f + 1] = 1; any = 1 }
             }
             if (!any) { print "write " w " (" byte[w] ", stood " stood[w] " us) is no frame after frame " last; exit 1 }
             delete at; last = frames
             for (f in next_at) { at[f] = 1; if (f + 0 < last) last = f + 0 }
         }
         if (!(frames in at)) { print "frames " last + 1 " to " frames " were never written"; exit 1 }
     }' "$E2E_DIR/recorded" "$E2E_DIR/written" >&2 ||
    e2e_fail "the recorded frames are not the bytes that stood one to one ($(wc -l <"$E2E_DIR/written") writes, $(wc -l <"$E2E_DIR/recorded") frames)"

# Auto: one frame a step, each the next lamp lit, never a dark one between.
awk -v from="$auto_from" -v to="$auto_to" '$2 == "out" { n++ }
    $2 == "out" && n > from && n <= to { if (pending != "" && $1 - at >= 1000) print pending; at = $1; pending = $4 }
    END { print pending }' "$E2E_TRACE" >"$E2E_DIR/auto-stood"
lit_writes=$(awk -v from="$auto_from" -v to="$auto_to" '$2 == "out" && ++n > from && n <= to && $4 != 0' "$E2E_TRACE" | wc -l)
[ "$(grep -c -v '^0$' "$E2E_DIR/auto-stood")" -eq "$lit_writes" ] ||
    e2e_fail "Auto: $lit_writes steps but $(grep -c -v '^0$' "$E2E_DIR/auto-stood") lit frames"
[ "$(head -n -1 "$E2E_DIR/auto-stood" | grep -c '^0$')" -eq 0 ] || e2e_fail "Auto: a dark frame between two steps"
# The figures: ola_frames stamps each trace line and each frame on one clock, the bytes that
# stood paired with the frames.
awk '$1 == "out" { if (pending != "" && $2 - pending >= 1000) out[++outs] = pending; pending = $2 }
     $1 == "frame" { frame[++frames] = $2 }
     END { if (pending != "") out[++outs] = pending
           for (i = 1; i <= outs && i <= frames; i++) print frame[i] - out[i] }' \
    "$E2E_DIR/frames" | sort -n >"$E2E_DIR/latency"
awk '{ lat[NR] = $1 } END {
         printf "ola: latency from port write to frame over %d writes: p50 %d us, p99 %d us, max %d us\n",
                NR, lat[int(NR * 0.5) + 1], lat[int(NR * 0.99) + 1], lat[NR] }' "$E2E_DIR/latency"
awk -v from="$auto_from" -v to="$auto_to" '
    $1 == "out" { out[++outs] = $2 } $1 == "frame" { frame[++frames] = $2 }
    END {
        first = out[from + 1]; last = out[to]; seconds = (last - first) / 1e6
        for (i = 1; i <= frames; i++) if (frame[i] >= first && frame[i] <= last + 50000) got++
        printf "ola: Auto at speed 100: %d writes in %.2f s: %.1f writes/s sent, %.1f frames/s received\n",
               to - from, seconds, (to - from - 1) / seconds, (got - 1) / seconds
    }' "$E2E_DIR/frames"
echo PASS
