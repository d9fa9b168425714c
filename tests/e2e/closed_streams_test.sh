#!/usr/bin/env bash
# Started with standard input, output and error closed (as some launchers do), the program
# puts /dev/null on them before it opens anything: the trace and the X connections take other
# descriptors, and SIGTERM ends it at once with the lamps off.
source "$(dirname "$0")/lib.sh"

e2e_start_display
(cd "$E2E_DIR" && exec "$E2E_BINARY" --scale=1 --trace="$E2E_TRACE" <&- >&- 2>&-) &
E2E_PID=$!
e2e_await_panel || e2e_fail "no controller window"
for fd in 0 1 2; do
    [ "$(readlink "/proc/$E2E_PID/fd/$fd")" = /dev/null ] ||
        e2e_fail "descriptor $fd is $(readlink "/proc/$E2E_PID/fd/$fd"), not /dev/null"
done
e2e_key Return F3
e2e_wait_for 'grep -q " out 888 4$" "$E2E_TRACE"' 5 || e2e_fail "F3 did not latch channel 3"
kill -TERM "$E2E_PID"
e2e_expect_exit_within 3 0
[ "$(e2e_last_out)" = "out 888 0" ] || e2e_fail "last port write is '$(e2e_last_out)'"
echo PASS
