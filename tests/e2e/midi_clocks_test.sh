#!/usr/bin/env bash
# Two MIDI clocks at 120 BPM, the second half a beat behind the first, on a JACK server of the
# test's own: the first gives every beat while it runs; when it stops, by Stop or by falling
# silent, the second takes over within a beat or so and gives the beats from then on, on its
# own quarter notes.
source "$(dirname "$0")/../../scripts/private-shm.sh"
private_shm "$0" "$@"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/midi_lib.sh"
SECOND_PID=
SECOND_OUT="$E2E_DIR/second.out"
stop_second() {
    { exec 9>&-; } 2>/dev/null || true
    e2e_end_process "$SECOND_PID"
    SECOND_PID=
}
trap 'stop_second; midi_stop; e2e_cleanup' EXIT

now_us() { awk '{ t = $1 } END { print t + 1 }' "$E2E_TRACE"; }
beats_from() { awk -v from="$1" '$1 >= from && $2 == "beat" { print $1 }' "$E2E_TRACE"; }
# The beats from $1 as "<gaps of about a beat before the hand-over> <the hand-over's gap, ms>
# <gaps of about a beat after it>"; any other gap counts as the hand-over.
handover() {
    beats_from "$1" | awk 'NR > 1 { gap = ($1 - last) / 1000; if (gap > 440 && gap < 560) { if (over == "") before++; else after++ } else if (over == "") over = gap; else bad++ }
                            { last = $1 } END { printf "%d %s %d %d\n", before, over == "" ? "none" : over, after, bad }'
}

e2e_start_display
midi_start_server
e2e_start_controller --lamps=none --line=midi
midi_start_pads first
mkfifo "$E2E_DIR/second.in"
"$E2E_MIDI_PADS" second <"$E2E_DIR/second.in" >"$SECOND_OUT" 2>&1 &
SECOND_PID=$!
exec 9>"$E2E_DIR/second.in"
e2e_wait_for "grep -q ' ready$' '$SECOND_OUT'" 10 || e2e_fail "the second controller did not start"
e2e_wait_for "[ \$(grep -c 'midi: clock from' '$E2E_DIR/stderr') -ge 2 ]" 5 || e2e_fail "the clocks' inputs are not taken"
e2e_key Return l 1 2 3 x
e2e_wait_for "[ \$(awk '\$2 == \"out\" && \$3 == 888 && \$4 == 1' '$E2E_TRACE' | wc -l) -ge 1 ]" 5 || e2e_fail "Auto did not start"

echo "case: the first clock falls silent: the second takes over" >&2
from=$(now_us)
midi_pads clock 120 8
sleep 0.25
echo "clock 120 20" >&9
e2e_wait_for "grep -q ' clock done$' '$SECOND_OUT'" 20 || e2e_fail "the second clock did not run through"
read -r before gap after bad <<<"$(handover "$from")"
echo "beats: $before of the first, a gap of $gap ms, $after of the second, $bad others" >&2
[ "$before" -ge 6 ] && [ "$before" -le 7 ] || e2e_fail "$before beats of the first clock's 8"
# The first's last tick 0.5 s after its last quarter, the hand-over a beat later, and the
# second's next quarter after that: about 1.25 beats, with room for the second's start.
[ "$gap" != none ] && awk -v g="$gap" 'BEGIN { exit !(g > 1000 && g < 1800) }' || e2e_fail "the hand-over took $gap ms"
[ "$after" -ge 10 ] || e2e_fail "only $after beats of the second clock"
[ "$bad" -eq 0 ] || e2e_fail "$bad beats off both clocks' quarter notes"

echo "case: Stop on the clock that gives the beats: the other takes over at once" >&2
# The second silent for more than a beat since its clock ended: the first, ticking again,
# takes the beats, and the second's new clock does not take them from it.
sleep 1
midi_pads clock 120 20
e2e_wait_for "[ \$(grep -c ' quarter 0$' '$MIDI_PADS_OUT') -ge 2 ]" 5 || e2e_fail "the first clock did not start again"
sleep 0.25
echo "clock 120 20" >&9
sleep 2
from=$(now_us)
sleep 1.3
midi_pads stop
e2e_wait_for "[ \$(grep -c ' clock done$' '$SECOND_OUT') -ge 2 ]" 20 || e2e_fail "the second clock did not run through again"
read -r before gap after bad <<<"$(handover "$from")"
echo "beats: $before of the first, a gap of $gap ms, $after of the second, $bad others" >&2
[ "$before" -ge 2 ] || e2e_fail "the first clock did not keep the beats while it ran"
# The second's next quarter after the Stop, within a beat of the first's last: the first
# goes on ticking after its Stop, so only the Stop hands over.
[ "$gap" != none ] && awk -v g="$gap" 'BEGIN { exit !(g > 0 && g < 1000) }' || e2e_fail "the hand-over at Stop took $gap ms"
[ "$after" -ge 8 ] || e2e_fail "only $after beats of the second clock after the Stop"
[ "$bad" -eq 0 ] || e2e_fail "$bad beats off both clocks' quarter notes"
e2e_key Return
e2e_key Escape
e2e_expect_exit 0
