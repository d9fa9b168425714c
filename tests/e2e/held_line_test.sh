#!/usr/bin/env bash
# A Line signal held at its release value (a fake parallel port whose status register reads
# 111, E2E_FAKE_PPDEV) runs the steps back to back; with real-time scheduling the controller's
# thread leaves real time after 200 ms of that, says so once, and goes back to it once a step
# waits again. It answers the keys all the while.
source "$(dirname "$0")/lib.sh"
[ -n "${E2E_FAKE_PPDEV:-}" ] || e2e_fail "E2E_FAKE_PPDEV does not name the fake ppdev library"
export FAKE_PPDEV_NODE="$E2E_DIR/parport0" FAKE_PPDEV_STATUS="$E2E_DIR/status" FAKE_PPDEV_LOG="$E2E_DIR/port.log"

# The scheduling policy of the controller's thread: 0 normal, 1 SCHED_FIFO.
policy() { awk '/^policy/ { print $3 }' "/proc/$E2E_PID/task/$E2E_PID/sched"; }
note='the steps ran back to back for 200 ms; normal priority until a step waits again'

e2e_start_display
echo 0 >"$FAKE_PPDEV_STATUS"
LD_PRELOAD=$E2E_FAKE_PPDEV e2e_start_controller --lamps=ppdev:"$FAKE_PPDEV_NODE"
grep -q 'real-time priority' "$E2E_DIR/stderr" || e2e_skip "no real-time scheduling here: $(cat "$E2E_DIR/stderr")"
e2e_key Return 1 2 l x
e2e_wait_for 'grep -q " key 45 up$" "$E2E_TRACE" && [ "$(policy)" = 1 ]' 5 ||
    e2e_fail "the controller's thread is not real-time while the Line step waits"

echo 111 >"$FAKE_PPDEV_STATUS"
e2e_wait_for '[ "$(policy)" = 0 ]' 3 || e2e_fail "back-to-back steps kept real-time priority"
e2e_wait_for "grep -q '$note' '$E2E_DIR/stderr'" 2 || e2e_fail "leaving real time was not said"
steps=$(wc -l <"$FAKE_PPDEV_LOG")
# Timed steps would take 10 s for these.
e2e_wait_for "[ \$(wc -l <'$FAKE_PPDEV_LOG') -gt $((steps + 100)) ]" 3 ||
    e2e_fail "the held signal did not run the steps back to back"

echo 0 >"$FAKE_PPDEV_STATUS"
e2e_wait_for '[ "$(policy)" = 1 ]' 3 || e2e_fail "a waiting step did not bring real time back"
echo 111 >"$FAKE_PPDEV_STATUS"
e2e_wait_for '[ "$(policy)" = 0 ]' 3 || e2e_fail "back-to-back steps kept real-time priority the second time"
sleep 0.3
[ "$(grep -c "$note" "$E2E_DIR/stderr")" = 1 ] || e2e_fail "leaving real time was said more than once"

# Still answering: Enter switches the power off, Escape ends the program, lamps off.
e2e_key Return Escape
e2e_expect_exit_within 3 0
[ "$(tail -n1 "$FAKE_PPDEV_LOG")" = 0 ] || e2e_fail "the port's last byte is $(tail -n1 "$FAKE_PPDEV_LOG")"
echo PASS
