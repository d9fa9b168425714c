#!/usr/bin/env bash
# olad stopped in the middle of a run: the controller keeps running on the panel and says so
# once (and in the window's title while it lasts), retries without spinning, and once olad is
# back the next frame carries the current latched set, although the controller writes nothing
# after olad comes back.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ola_lib.sh"

ola_require
e2e_start_display
ola_start_olad
ola_start_controller --lamps=ola
ola_wait_outs 8 0
e2e_key Return
sleep 0.3
before=$(ola_out_count)
e2e_key F1 F3
ola_wait_outs $((before + 2)) 5

ola_stop_olad
# Latched while olad is away: F5 on, F7 on and off again, so channels 1, 3 and 5 stay lit.
e2e_key F5
ola_wait_outs $((before + 3)) 21
e2e_wait_for "grep -q 'lamps: lost ola universe 1' '$E2E_DIR/stderr'" 5 ||
    e2e_fail "the loss of olad was not reported"
title() { xprop -id "$E2E_WINDOW" _NET_WM_NAME; }
e2e_wait_for 'title | grep -q "(olad on 127.0.0.1:9010) lost, retrying · Line: "' 5 ||
    e2e_fail "the window's title does not say the lamps are lost: $(title)"
e2e_key F7
ola_wait_outs $((before + 4)) 85
e2e_key F7
ola_wait_outs $((before + 5)) 21

# Three seconds away: a retry every second, each refused, said nothing more, and the controller
# sleeps between them.
ticks() { awk '{ print $14 + $15 }' "/proc/$OLA_CONTROLLER_PID/stat"; }
cpu_from=$(ticks)
sleep 3
cpu_used=$(( $(ticks) - cpu_from ))
kill -0 "$OLA_CONTROLLER_PID" 2>/dev/null || e2e_fail "the controller ended while olad was away"
[ "$(grep -c 'lamps: lost' "$E2E_DIR/stderr")" -eq 1 ] ||
    e2e_fail "the loss was not said exactly once: $(cat "$E2E_DIR/stderr")"
grep -q "is back" "$E2E_DIR/stderr" && e2e_fail "olad reported back while it was away"
echo "ola: CPU while olad was away: $cpu_used ticks of $(getconf CLK_TCK) per second in 3 s"
[ "$cpu_used" -lt 30 ] || e2e_fail "the controller spins while olad is away ($cpu_used ticks in 3 s)"

# olad back (its universe patched as before), no key pressed: the retry sends the current byte.
writes_while_away=$(ola_out_count)
ola_start_olad again
ola_watch_frames "$E2E_DIR/frames"
e2e_wait_for "grep -q 'lamps: ola universe 1, slots 1-8 (olad on 127.0.0.1:9010) is back' '$E2E_DIR/stderr'" 5 ||
    e2e_fail "the controller did not reconnect: $(cat "$E2E_DIR/stderr")"
e2e_wait_for '! title | grep -q "lost, retrying"' 5 || e2e_fail "the window's title still says lost: $(title)"
e2e_wait_for "grep -E -q '^(fetch|frame)( [0-9]+)? [0-9]+,' '$E2E_DIR/frames'" 5 || e2e_fail "no frame after olad came back"
first=$(grep -E '^(fetch|frame)( [0-9]+)? [0-9]+,' "$E2E_DIR/frames" | head -n1 | awk '{ print $NF }')
[ "$first" = "$(ola_slots_of 21)" ] || e2e_fail "the first frame after olad came back is $first"
[ "$(ola_out_count)" -eq "$writes_while_away" ] || e2e_fail "the controller wrote meanwhile"

# And on it goes: F1 off is the next frame.
e2e_key F1
ola_wait_outs $((before + 6)) 20
e2e_wait_for "grep -q '^frame .* $(ola_slots_of 20)\$' '$E2E_DIR/frames'" 5 || e2e_fail "no frame for F1 off"
e2e_key Return Escape
e2e_expect_exit 0
echo PASS
