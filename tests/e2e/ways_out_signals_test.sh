#!/usr/bin/env bash
# Every catchable signal whose default would end the program takes the same way out as
# SIGTERM while a lamp is lit: the port ends at 0 and the exit status is 0, not death by the
# signal. A crash signal writes the lamps 0 through the open parallel port (a fake ppdev node,
# E2E_FAKE_PPDEV) and then ends the program as the signal would have.
source "$(dirname "$0")/lib.sh"

e2e_start_display
# SIGHUP and SIGQUIT in a chase program too.
for scenario in "HUP x" "QUIT x" "HUP Delete" "QUIT End" "USR1 x" "USR2 x" "ALRM x" "VTALRM x" \
    "PROF x" "PWR x" "STKFLT x" "IO x" "RTMIN x" "RTMIN+7 x" "RTMAX x" "XCPU x"; do
    read -r signal program <<<"$scenario"
    echo "case: $scenario" >&2
    rm -f "$E2E_TRACE"
    # With real time SIGXCPU is the kernel's word on a runaway loop, which goes on.
    if [ "$signal" = XCPU ]; then e2e_start_controller --no-realtime; else e2e_start_controller; fi
    e2e_key Return F3 1 2
    e2e_key "$program"
    e2e_wait_for 'grep -q " out 888 [4-7]$" "$E2E_TRACE"' 5 || e2e_fail "$scenario: channel 3 never latched"
    sleep "0.$((RANDOM % 3 + 2))"
    kill -"$signal" "$E2E_PID"
    e2e_expect_exit_within 3 0
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$scenario: last port write is '$(e2e_last_out)'"
done

[ -n "${E2E_FAKE_PPDEV:-}" ] || e2e_fail "E2E_FAKE_PPDEV does not name the fake ppdev library"
export FAKE_PPDEV_NODE="$E2E_DIR/parport0" FAKE_PPDEV_LOG="$E2E_DIR/port.log"
ulimit -c 0 # seven core dumps of the program are no use here
for signal in SEGV BUS FPE ILL ABRT TRAP SYS; do
    echo "case: $signal" >&2
    rm -f "$E2E_TRACE" "$FAKE_PPDEV_LOG"
    LD_PRELOAD=$E2E_FAKE_PPDEV e2e_start_controller --lamps=ppdev:"$FAKE_PPDEV_NODE"
    e2e_key Return F3 1 2 x
    e2e_wait_for 'grep -q " out 888 [4-7]$" "$E2E_TRACE"' 5 || e2e_fail "$signal: channel 3 never latched"
    sleep 0.3
    [ "$(tail -n1 "$FAKE_PPDEV_LOG")" != 0 ] || e2e_fail "$signal: the port is dark before the signal"
    kill -"$signal" "$E2E_PID"
    e2e_expect_exit_within 5 "$((128 + $(kill -l "$signal")))"
    [ "$(tail -n1 "$FAKE_PPDEV_LOG")" = 0 ] || e2e_fail "$signal: the port's last byte is $(tail -n1 "$FAKE_PPDEV_LOG")"
done
echo PASS
