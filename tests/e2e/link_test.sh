#!/usr/bin/env bash
# Ableton Link with the real binary: the program in one network namespace, a Link peer of the
# test's own (tests/e2e/link_peer.cpp, on the same library) in another, joined by a veth pair.
# With no peer the program says so and gives no beats; once the peer is there, Auto on the
# Line trigger steps once on each beat of the session at 120 BPM, each step on the session's
# beat time, and after the peer sets 128 BPM on the new beats from the next one. Without root
# or passwordless sudo no namespace can be made, and the test is skipped.
source "$(dirname "$0")/lib.sh"

LINK_PEER=${E2E_LINK_PEER:-}
LINK_ROOT=()
# The names hold the test run's mark, by which test.sh finds a namespace left behind.
LINK_NS=(glowmasterian-link-${GLOWMASTERIAN_TEST_RUN:-solo}-$$-a glowmasterian-link-${GLOWMASTERIAN_TEST_RUN:-solo}-$$-b)
LINK_VETH=(gml$$a gml$$b)
LINK_MADE=()
LINK_PIDS=()

link_cleanup() {
    local code=$? pid ns
    [ -n "$E2E_PID" ] && kill "$E2E_PID" 2>/dev/null || true
    exec 7>&- 2>/dev/null || true
    for pid in "${LINK_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for ns in "${LINK_MADE[@]}"; do
        e2e_wait_for '[ -z "$("${LINK_ROOT[@]}" ip netns pids "$ns" 2>/dev/null)" ]' 2 || true
        for pid in $("${LINK_ROOT[@]}" ip netns pids "$ns" 2>/dev/null); do "${LINK_ROOT[@]}" kill -9 "$pid" 2>/dev/null || true; done
        # The veth pair goes with its namespaces.
        "${LINK_ROOT[@]}" ip netns delete "$ns" 2>/dev/null || true
    done
    e2e_cleanup
    exit "$code"
}
trap link_cleanup EXIT

[ -n "$LINK_PEER" ] || e2e_skip "no Link peer built (E2E_LINK_PEER)"
command -v ip >/dev/null || e2e_skip "ip (iproute2) is not installed"
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || e2e_skip "not root and no passwordless sudo: no network namespace"
    LINK_ROOT=(sudo -n)
fi
for ns in "${LINK_NS[@]}"; do
    "${LINK_ROOT[@]}" ip netns add "$ns" 2>"$E2E_DIR/netns.log" || e2e_skip "cannot create a network namespace: $(cat "$E2E_DIR/netns.log")"
    LINK_MADE+=("$ns")
    "${LINK_ROOT[@]}" ip -n "$ns" link set lo up
done
"${LINK_ROOT[@]}" ip link add "${LINK_VETH[0]}" netns "${LINK_NS[0]}" type veth peer name "${LINK_VETH[1]}" netns "${LINK_NS[1]}"
for i in 0 1; do
    "${LINK_ROOT[@]}" ip -n "${LINK_NS[$i]}" addr add "10.252.0.$((i + 1))/24" dev "${LINK_VETH[$i]}"
    "${LINK_ROOT[@]}" ip -n "${LINK_NS[$i]}" link set "${LINK_VETH[$i]}" up
done

now_us() { awk '{ t = $1 } END { print t + 1 }' "$E2E_TRACE"; }
steps_from() { awk -v from="$1" '$1 >= from && $2 == "out" && $3 == 888 && ($4 == 1 || $4 == 2) { n++ } END { print n + 0 }' "$E2E_TRACE"; }

e2e_start_display
# The trace's lines stamped with CLOCK_MONOTONIC as they come: its clock set beside the peer's.
: >"$E2E_TRACE"
E2E_AS=("${LINK_ROOT[@]}" ip netns exec "${LINK_NS[0]}")
e2e_spawn_controller --lamps=none --line=link --trace="$E2E_TRACE"
exec 8< <(tail -n +1 -F --pid="$E2E_PID" "$E2E_TRACE" 2>/dev/null)
LINK_PIDS+=($!)
"$E2E_STAMP_LINES" <&8 >"$E2E_DIR/stamped" &
LINK_PIDS+=($!)
exec 8<&-
e2e_await_panel || e2e_fail "no controller window"

echo "case: alone in the session, it says so and gives no beats" >&2
e2e_wait_for "grep -q 'link: no peer in the session' '$E2E_DIR/stderr'" 5 || e2e_fail "no word of the missing peer"
grep -q 'Line signal: beats from the Ableton Link session on the network (quantum 4)' "$E2E_DIR/stderr" ||
    e2e_fail "the start-up line does not name the Link session"
e2e_key Return l 1 2 x
e2e_wait_for "[ \$(awk '\$2 == \"out\" && \$3 == 888 && \$4 == 1' '$E2E_TRACE' | wc -l) -ge 1 ]" 5 || e2e_fail "Auto did not start"
sleep 1.5 # no beat may come: nothing to wait for
[ "$(steps_from 0)" -eq 1 ] || e2e_fail "steps came with no peer in the session"
[ "$(grep -c ' beat$' "$E2E_TRACE")" -eq 0 ] || e2e_fail "beats came with no peer in the session"

echo "case: a peer at 120 BPM: one step on each beat of the session" >&2
mkfifo "$E2E_DIR/peer.in"
"${LINK_ROOT[@]}" ip netns exec "${LINK_NS[1]}" "$LINK_PEER" 120 <"$E2E_DIR/peer.in" >"$E2E_DIR/peer.log" &
LINK_PIDS+=($!)
exec 7>"$E2E_DIR/peer.in"
e2e_wait_for "grep -q 'link: 1 peer at 120.0 BPM' '$E2E_DIR/stderr'" 10 || e2e_fail "the peer is not seen"
from=$(now_us)
e2e_wait_for "[ \$(steps_from $from) -ge 10 ]" 10 || e2e_fail "fewer than 10 steps in 10 s at 120 BPM"

echo "case: the peer sets 128 BPM: the steps follow from the next beat" >&2
echo "tempo 128" >&7
e2e_wait_for "grep -q ' 128.00$' '$E2E_DIR/peer.log'" 5 || e2e_fail "the peer did not take 128 BPM"
changed=$(now_us)
e2e_wait_for "[ \$(steps_from $changed) -ge 10 ]" 10 || e2e_fail "fewer than 10 steps in 10 s at 128 BPM"
e2e_key Return
e2e_key n
e2e_expect_exit 0
echo quit >&7

# Each step against the session's beats: the trace's clock put on CLOCK_MONOTONIC by its
# earliest stamps, each beat of the session from the first step on matched by one step.
report=$(awk -v from="$from" '
    BEGIN { nb = 0; ns = 0 }
    FNR == 1 { file++ }
    file == 1 && $1 == "beat" { beat[nb] = $2; bpm[nb++] = $4 }
    file == 2 && NF >= 2 && $2 ~ /^[0-9]+$/ { d = $1 - $2; if (offset == "" || d < offset) offset = d }
    file == 3 && $1 >= from && $2 == "out" && $3 == 888 && ($4 == 1 || $4 == 2) { step[ns++] = $1 }
    END {
        worst = 0; missed = 0; extra = 0
        # Only the steps within the beats the peer said (it says those after its start).
        m = 0
        for (i = 0; i < ns; i++) {
            t = step[i] + offset
            if (t >= beat[0] - 100000 && t <= beat[nb - 1] + 100000) step[m++] = t
        }
        ns = m
        j = 0
        for (b = 0; b < nb; b++) {
            if (beat[b] < step[0] - 100000 || beat[b] > step[ns - 1] + 100000) continue
            hits = 0
            for (i = 0; i < ns; i++) {
                off = step[i] - beat[b]; if (off < 0) off = -off
                if (off < 150000) { hits++; if (off > worst) worst = off }
            }
            if (hits == 0) missed++; if (hits > 1) extra++; matched += hits
            counted++
            if (bpm[b] == 128 && first128 == "") first128 = beat[b]
        }
        # The spacing of the steps after the change: the new beat from the first one at 128.
        for (i = 1; i < ns; i++) if (step[i - 1] >= first128 - 5000) { gap = step[i] - step[i - 1]; if (gap < 438750 || gap > 498750) slow++ }
        printf "%d %d %d %d %.0f %d %d\n", counted, missed, extra, slow + 0, worst, ns, ns - matched
    }' "$E2E_DIR/peer.log" "$E2E_DIR/stamped" "$E2E_TRACE")
read -r counted missed extra slow worst steps unmatched <<<"$report"
echo "$steps steps against $counted beats of the session: $missed missed, $extra twice, $unmatched on no beat, worst $worst us off its beat, $slow gaps off 468.75 ms after the change" >&2
[ "$counted" -ge 18 ] || e2e_fail "only $counted beats of the session to compare"
[ "$missed" -eq 0 ] || e2e_fail "$missed beats of the session gave no step"
[ "$extra" -eq 0 ] || e2e_fail "$extra beats of the session gave two steps"
[ "$unmatched" -eq 0 ] || e2e_fail "$unmatched steps came on no beat of the session"
[ "$slow" -eq 0 ] || e2e_fail "$slow steps after the change are not 468.75 ms apart"
# A loaded machine may hold a step back (another test run beside this one), and the gaps with
# it; the benchmark has the tight figures.
[ "$worst" -le 50000 ] || e2e_fail "a step came $worst us off its beat of the session"
