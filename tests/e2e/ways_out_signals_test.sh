#!/usr/bin/env bash
# SIGHUP and SIGQUIT while a lamp is lit, in Auto and in a chase program, take the same way out
# as SIGTERM: the port ends at 0 and the exit status is 0, not death by the signal.
source "$(dirname "$0")/lib.sh"

e2e_start_display
for scenario in "HUP x" "QUIT x" "HUP Delete" "QUIT End"; do
    read -r signal program <<<"$scenario"
    echo "case: $scenario" >&2
    rm -f "$E2E_TRACE"
    e2e_start_controller
    e2e_key Return F3 1 2
    e2e_key "$program"
    e2e_wait_for 'grep -q " out 888 [4-7]$" "$E2E_TRACE"' 5 || e2e_fail "$scenario: channel 3 never latched"
    sleep "0.$((RANDOM % 5 + 2))"
    kill -"$signal" "$E2E_PID"
    e2e_expect_exit 0
    [ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "$scenario: last port write is '$(e2e_last_out)'"
done
echo PASS
